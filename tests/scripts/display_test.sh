#!/usr/bin/env bash
# display_test.sh XVFB_SH: the X servers that the tests start, both ways
# XVFB_SH gives them, keep their state when their only client disconnects.
# A server that resets there drops a client connecting at that moment; the
# reset shows as a root window property gone with it.
set -uo pipefail
xvfb_sh="$1"
for tool in xvfb-run Xvfb xprop; do
  command -v "$tool" >/dev/null || { echo "SKIP: missing $tool"; exit 77; }
done
failures=0

# One client sets a property and disconnects; the next one reads it.
probe() {
  xprop -root -f KRV_MARK 8s -set KRV_MARK kept || return 1
  sleep 0.5
  xprop -root KRV_MARK
}
expect_kept() {
  local how="$1" out="$2"
  if [ "$out" = 'KRV_MARK(STRING) = "kept"' ]; then echo "ok: $how"; return; fi
  echo "FAIL $how: the server lost its state once its client had gone: '$out'"
  failures=$((failures + 1))
}

expect_kept "a command run on a display of its own" "$("$xvfb_sh" bash -c "$(declare -f probe); probe" 2>&1)"

(
  . "$xvfb_sh"
  work="$(mktemp -d)"
  trap 'kill $xpid 2>/dev/null; wait $xpid 2>/dev/null; rm -rf "$work"' EXIT
  mkfifo "$work/displayfd"
  krv_xvfb "$work/displayfd" 2>/dev/null
  xpid=$!
  read -r -t 60 number <"$work/displayfd" || { echo "Xvfb did not start"; exit 1; }
  expect_kept "an Xvfb started with the shared arguments" "$(DISPLAY=":$number" probe 2>&1)"
  exit $failures
) || failures=$((failures + 1))

[ "$failures" = 0 ] && echo PASS || exit 1
