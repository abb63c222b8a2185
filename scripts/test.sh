#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the normal build, the
# same suite under AddressSanitizer + UndefinedBehaviorSanitizer, the threaded
# tests under ThreadSanitizer, and every fuzz target over its corpus and a
# fixed set of inputs.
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
  "$root/tests/support/xvfb.sh" ctest --test-dir "$dir" --output-on-failure -j"$j" --timeout "$hang_guard" "$@"
}
# LeakSanitizer's own stop-the-world tracer can crash at a process's exit
# ("Tracer caught signal 11 ... LeakSanitizer has encountered a fatal error"),
# a fault of the runtime, not a leak. The one seen here: GCC 12's runtime
# takes a dynamic TLS block that glibc allocated 16 bytes past a page
# boundary for one with a pre-2.25 glibc header, reads the allocator's chunk
# header before it as the block's start and size, and the tracer scans from
# address 0x1100 (google/sanitizers#1322). Whether a block lands there
# depends on every allocation before it, so a GL device test (Mesa is loaded
# with dlopen and has such blocks) crashed on one machine every time and
# never on another. The sanitizer passes therefore do not follow dynamic TLS
# (intercept_tls_get_addr=0): what Mesa and LLVM keep there is theirs, and
# the loader's own allocations stay reachable to the leak check. They also
# run without Mesa's shader cache: with it, four GL device tests pinned to two
# cores crashed the tracer every time.
# Should the tracer still crash, a pass whose every failed test shows that
# crash in its own output, and no failed check, runs those tests once more,
# and that run decides (a run that matches no test fails); a test that failed
# otherwise fails the pass as it is.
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
  run_ctest "$dir" "$j" -R "$again" --no-tests=error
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
sanitized_ctest() {
  ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0 LSAN_OPTIONS=suppressions="$root/tests/lsan.supp" \
    MESA_SHADER_CACHE_DISABLE=true UBSAN_OPTIONS=print_stacktrace=1 run_ctest_lsan "$@"
}
sanitized_ctest "$root/build/asan" "$jobs" -LE "no_asan|$realtime"
sanitized_ctest "$root/build/asan" "$rt_jobs" -L "$realtime" -LE no_asan

stage "ThreadSanitizer (threaded tests)"
cmake -S "$root" -B "$root/build/tsan" -DCMAKE_BUILD_TYPE=Debug "${lines_only[@]}" -DKRV_TSAN=ON -DKRV_BENCH=OFF \
  >/dev/null
# Only what the threaded tests run: the rest of the suite is not run here.
cmake --build "$root/build/tsan" -j"$jobs" --target krv_threaded_tests
if ctest --test-dir "$root/build/tsan" -L threads -N | grep -q "Total Tests: [1-9]"; then
  TSAN_OPTIONS=halt_on_error=1 run_ctest "$root/build/tsan" "$jobs" -L threads -LE "$realtime"
  TSAN_OPTIONS=halt_on_error=1 run_ctest "$root/build/tsan" "$rt_jobs" -L threads -L "$realtime"
fi

stage "fuzz targets (fixed seed and runs)"
"$root/scripts/fuzz-build.sh" "$jobs"
# Each target replays its committed corpus, then runs a fixed number of
# mutated inputs from a fixed seed, so that the same commit runs the same
# inputs on every machine and gives the same answer. Open-ended fuzzing from
# random seeds is scripts/fuzz.sh, apart from this command.
fuzz_seed=1
fuzz_runs=200000
fuzz_results="$(mktemp -d)"
fuzz_fixed="setarch -R"
if ! setarch -R true 2>/dev/null; then
  fuzz_fixed="env"
  echo "-- setarch -R is refused here: addresses are random, and the network targets' figures may differ between runs"
fi
fuzz_one() {
  local f="$1" name runs work stats
  name="$(basename "$f")"
  runs="$(awk -v n="${name#fuzz_}" '$1 == n { print $2 }' "$root/tests/fuzz/runs.txt")"
  work="$(mktemp -d)"
  mkdir "$work/corpus" "$work/run"
  cp -r "$root/tests/fuzz/corpus/${name#fuzz_}/." "$work/corpus/" 2>/dev/null || true
  # Nothing may steer the inputs but the seed and the corpus. The target runs
  # in an empty folder: the data readers look up the files an input names in
  # the working folder, and the corpus growing there changed their paths. No
  # reload: the corpus is read once, not on a timer. No mutations from the
  # values the code compares: some are addresses. Without address
  # randomisation: the coverage of the network targets depended on it.
  if (cd "$work/run" && $fuzz_fixed "$f" -seed="$fuzz_seed" -runs="${runs:-$fuzz_runs}" -reload=0 \
    -use_cmp=0 -use_memmem=0 -rss_limit_mb=2048 -print_final_stats=1 "$work/corpus" >"$work.log" 2>&1); then
    # The run's own figures that do not depend on the machine's speed.
    stats="$(awk '/^stat::number_of_executed_units:/ { n = $2 }
      /DONE +cov: / { for (i = 1; i < NF; i++) if ($i == "cov:" || $i == "ft:" || $i == "corp:") d = d " " $i " " $(i + 1) }
      END { print n " inputs," d }' "$work.log")"
    echo "-- $name: no crash; $stats" >"$fuzz_results/$name"
    rm -rf "$work" "$work.log"
  else
    { echo "-- $name: FAILED (seed $fuzz_seed, ${runs:-$fuzz_runs} runs)"; tail -50 "$work.log"; } >"$fuzz_results/$name"
    return 1
  fi
}
export -f fuzz_one; export root fuzz_seed fuzz_runs fuzz_results fuzz_fixed
# Each run is one thread: one run per core. The results are printed in the
# targets' order once all have ended, so that two runs can be compared.
fuzz_rc=0
ls "$root"/build/fuzz/fuzz/fuzz_* | xargs -P "$jobs" -I{} bash -c 'fuzz_one "$1"' _ {} || fuzz_rc=1
cat "$fuzz_results"/*
rm -rf "$fuzz_results"
[ "$fuzz_rc" = 0 ]
echo "all test stages passed in $((SECONDS - started)) s"
