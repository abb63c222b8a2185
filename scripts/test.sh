#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the normal build, the
# same suite under AddressSanitizer + UndefinedBehaviorSanitizer, the threaded
# tests under ThreadSanitizer, and short runs of every fuzz target.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="$(nproc)"
"$root/scripts/install-deps.sh" all

# Tests that open windows get their own virtual display. No test waits on a
# time limit of its own that a busy machine could exceed; the one limit here
# only ends a test that hangs, far above what any takes pinned to two cores
# beside another full run.
hang_guard=1800
run_ctest() {
  local dir="$1" j="$2"; shift 2
  xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
    ctest --test-dir "$dir" --output-on-failure -j"$j" --timeout "$hang_guard" "$@"
}
# LeakSanitizer's stop-the-world tracer itself can crash at a process's exit
# while other threads come and go ("Tracer caught signal 11", a known fault
# of the runtime, not a leak). Mesa's shader-cache writer was such a thread:
# pinned to two cores, four GL device tests crashed it every time; the
# sanitizer passes run without that cache. A pass whose every failed test
# shows that crash in its own output runs those tests once more, and that run
# decides; a test that failed otherwise fails the pass as it is.
run_ctest_lsan() {
  local dir="$1" j="$2" log rc again
  log="$(mktemp)"
  set +e
  run_ctest "$@" 2>&1 | tee "$log"
  rc=${PIPESTATUS[0]}
  set -e
  [ "$rc" = 0 ] && { rm -f "$log"; return 0; }
  again="$("$root/scripts/tracer-crashes.sh" "$log" || true)"
  rm -f "$log"
  [ -n "$again" ] || return "$rc"
  echo "== every failed test above shows LeakSanitizer's tracer crashing: those tests once more"
  run_ctest "$dir" "$j" -R "$again"
}
# Tests that run against the wall clock (the sound mixer's thread, real
# windows) get a quiet machine: they run after the rest, two at a time.
realtime="realtime|realwindow"
rt_jobs=2
# Debug information as line tables only: enough for the sanitizers' and
# debuggers' stack traces, and a fifth less compile time than full.
lines_only=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
  -DCMAKE_C_FLAGS_DEBUG="-g1" -DCMAKE_CXX_FLAGS_DEBUG="-g1")
# Each stage's time, for the notes of whoever makes the run slower.
started=$SECONDS
stage() { echo "== $* ($((SECONDS - started)) s in)"; }

stage "normal build"
cmake -S "$root" -B "$root/build/test" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${lines_only[@]}" >/dev/null
cmake --build "$root/build/test" -j"$jobs"
run_ctest "$root/build/test" "$jobs" -LE "$realtime"
run_ctest "$root/build/test" "$rt_jobs" -L "$realtime"

stage "AddressSanitizer + UndefinedBehaviorSanitizer"
cmake -S "$root" -B "$root/build/asan" -DCMAKE_BUILD_TYPE=Debug "${lines_only[@]}" -DKRV_SANITIZE=ON -DKRV_BENCH=OFF \
  >/dev/null
cmake --build "$root/build/asan" -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions="$root/tests/lsan.supp" MESA_SHADER_CACHE_DISABLE=true \
  UBSAN_OPTIONS=print_stacktrace=1 run_ctest_lsan "$root/build/asan" "$jobs" -LE "no_asan|$realtime"
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions="$root/tests/lsan.supp" MESA_SHADER_CACHE_DISABLE=true \
  UBSAN_OPTIONS=print_stacktrace=1 run_ctest_lsan "$root/build/asan" "$rt_jobs" -L "$realtime" -LE no_asan

stage "ThreadSanitizer (threaded tests)"
cmake -S "$root" -B "$root/build/tsan" -DCMAKE_BUILD_TYPE=Debug "${lines_only[@]}" -DKRV_TSAN=ON -DKRV_BENCH=OFF \
  >/dev/null
# Only what the threaded tests run: the rest of the suite is not run here.
cmake --build "$root/build/tsan" -j"$jobs" --target krv_threaded_tests
if ctest --test-dir "$root/build/tsan" -L threads -N | grep -q "Total Tests: [1-9]"; then
  TSAN_OPTIONS=halt_on_error=1 run_ctest "$root/build/tsan" "$jobs" -L threads -LE "$realtime"
  TSAN_OPTIONS=halt_on_error=1 run_ctest "$root/build/tsan" "$rt_jobs" -L threads -L "$realtime"
fi

stage "fuzz targets (short runs)"
CC=clang CXX=clang++ cmake -S "$root" -B "$root/build/fuzz" -DCMAKE_BUILD_TYPE=Debug "${lines_only[@]}" -DKRV_FUZZ=ON \
  -DKRV_TESTS=OFF -DKRV_BENCH=OFF -DKRV_CONTENT=OFF >/dev/null
cmake --build "$root/build/fuzz" -j"$jobs"
# Each target runs over a copy of its committed corpus; several at once. A
# small machine gives each half the time, so that the stage stays short.
fuzz_seconds=20
[ "$jobs" -lt 8 ] && fuzz_seconds=10
fuzz_one() {
  local f="$1" name corpus work
  name="$(basename "$f")"
  corpus="$root/tests/fuzz/corpus/${name#fuzz_}"
  work="$(mktemp -d)"
  [ -d "$corpus" ] && cp -r "$corpus/." "$work/"
  if (cd "$work" && "$f" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 -print_final_stats=0 "$work" >"$work.log" 2>&1); then
    echo "-- $name: no crash"
    rm -rf "$work" "$work.log"
  else
    echo "-- $name: FAILED"; tail -50 "$work.log"; return 1
  fi
}
export -f fuzz_one; export root fuzz_seconds
# Each run is one thread and ends on its own time, so the stage takes the
# same time on a loaded machine: one run per core.
ls "$root"/build/fuzz/fuzz/fuzz_* | xargs -P "$jobs" -I{} bash -c 'fuzz_one "$1"' _ {}
echo "all test stages passed in $((SECONDS - started)) s"
