#!/usr/bin/env bash
# Starts the real game binary on a display of its own and ends it the ways a
# player does. Usage: smoke.sh <kestrival> <close_window> <case>
#   esc      Esc ends the program with exit code 0
#   close    closing the window ends it with exit code 0
#   nodisplay  without a display it says so and exits non-zero, without a crash
set -u
game="$1"; closer="$2"; case_="$3"

if [ "$case_" = nodisplay ]; then
  out=$(cd "$(mktemp -d)" && env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 "$game" 2>&1); code=$?
  echo "$out"
  [ $code -ne 0 ] && [ $code -lt 128 ] || { echo "FAIL: exit code $code"; exit 1; }
  echo "$out" | grep -qi "display" || { echo "FAIL: no word of the display"; exit 1; }
  echo "PASS"; exit 0
fi

# Key events go to whichever window has the focus: a display of our own keeps
# tests that run in parallel apart.
if [ -z "${KRV_SMOKE_INNER:-}" ]; then
  KRV_SMOKE_INNER=1 exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$0" "$@"
fi

work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
# The content beside the binary: a missing sound file stops start-up with a
# message box until someone answers it.
for d in Visuals sounds; do [ -d "$(dirname "$game")/$d" ] && ln -s "$(dirname "$game")/$d" "$work/$d"; done
cd "$work"
# No sound hardware is needed: OpenAL Soft's own null output.
ALSOFT_DRIVERS=null LD_PRELOAD="$("$(dirname "$0")/../support/asan_gl_preload.sh" "$game")" "$game" >game.out 2>&1 &
pid=$!
wid=$(timeout 20 xdotool search --sync --name '^Kestrival' 2>/dev/null | head -1)
if [ -z "$wid" ]; then
  echo "FAIL: no window titled Kestrival"; cat game.out; kill -9 $pid 2>/dev/null; exit 1
fi
sleep 1
case "$case_" in
  esc) xdotool key Escape ;;
  close) "$closer" "$wid" ;;
  *) echo "unknown case $case_"; kill -9 $pid; exit 2 ;;
esac
for _ in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
if kill -0 $pid 2>/dev/null; then
  echo "FAIL: still running 10 s after $case_"; cat game.out; kill -9 $pid; exit 1
fi
wait $pid; code=$?
cat game.out
[ $code -eq 0 ] || { echo "FAIL: exit code $code"; exit 1; }
echo "PASS"
