#!/usr/bin/env bash
# fuzz.sh [SECONDS] [TARGET...]: open-ended fuzzing, apart from the test
# command. Each target (all, or those named: png, xfile, ...) runs SECONDS
# (600 by default) from a random seed over a copy of its committed corpus,
# one per core. Every finding (crash, leak, time-out, out-of-memory) is kept
# with a file that says how to replay it, in one folder for the whole run,
# printed at the end. Exits 1 when anything was found.
# docs/fuzzing.md says how a finding becomes a corpus entry and a test.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-600}"
[ $# -gt 0 ] && shift
case "$seconds" in '' | *[!0-9]*) echo "usage: $0 [SECONDS] [TARGET...]" >&2; exit 2 ;; esac
jobs="$(nproc)"
"$root/scripts/install-deps.sh" all
"$root/scripts/fuzz-build.sh" "$jobs"

bin="$root/build/fuzz/fuzz"
targets=()
if [ $# -gt 0 ]; then
  for t in "$@"; do
    [ -x "$bin/fuzz_${t#fuzz_}" ] || { echo "no fuzz target '$t' in $bin" >&2; exit 2; }
    targets+=("$bin/fuzz_${t#fuzz_}")
  done
else
  targets=("$bin"/fuzz_*)
fi
out="$root/build/fuzz-findings/$(date +%Y%m%d-%H%M%S)"
mkdir -p "$out"

fuzz_open() {
  local f="$1" name dir work rc
  name="$(basename "$f")"
  dir="$out/$name"
  work="$(mktemp -d)"
  mkdir -p "$dir" "$work/corpus" "$work/run"
  cp -r "$root/tests/fuzz/corpus/${name#fuzz_}/." "$work/corpus/" 2>/dev/null || true
  # -seed=0 takes a random seed; the log keeps the one taken. A finding ends
  # the run (it is written under the artifact prefix); the rest of the time
  # is not spent on the same fault.
  set +e
  # The target's scratch files go to the working folder, not the corpus.
  (cd "$work/run" && "$f" -seed=0 -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$dir/" "$work/corpus" >"$dir/log.txt" 2>&1)
  rc=$?
  set -e
  rm -rf "$work"
  local found=("$dir"/crash-* "$dir"/leak-* "$dir"/timeout-* "$dir"/oom-* "$dir"/slow-unit-*)
  local n=0 a
  for a in "${found[@]}"; do
    [ -e "$a" ] || continue
    n=$((n + 1))
    printf '%s\n' "$f -rss_limit_mb=2048 $a" >>"$dir/replay.txt"
  done
  if [ "$n" -gt 0 ] || [ "$rc" != 0 ]; then
    echo "-- $name: FOUND $n input(s), exit code $rc: $dir (replay.txt has the commands)"
    return 1
  fi
  echo "-- $name: nothing found in $seconds s ($(grep -oE 'Seed: [0-9]+' "$dir/log.txt" | head -1))"
  # Nothing to keep but the log.
}
export -f fuzz_open
export root seconds out
status=0
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'fuzz_open "$1"' _ {} || status=1
echo "fuzzing logs and findings: $out"
exit "$status"
