#!/usr/bin/env bash
# asan_gl_preload.sh GAME
# Prints what LD_PRELOAD needs for the game binary so that, under
# AddressSanitizer, Mesa's software driver stays loaded to the end: its caches
# (suppressed as system-library caches) would otherwise be reported from a
# module that is already gone, where no suppression can name them. Prints
# nothing for a build without AddressSanitizer.
asan_lib="$(ldd "$1" 2>/dev/null | awk '/libasan/ {print $3}')"
swrast="$(ls /usr/lib/*/dri/swrast_dri.so 2>/dev/null | head -1)"
[ -n "$asan_lib" ] && [ -n "$swrast" ] && echo "$asan_lib $swrast"
exit 0
