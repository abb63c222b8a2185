#!/usr/bin/env bash
# tracer_crashes_test.sh SCRIPT: the pattern of tests to run again that
# SCRIPT finds in ctest logs, case by case.
set -uo pipefail
script="$1"
crash="==4711==LeakSanitizer has encountered a fatal error."
tracer="Tracer caught signal 11: addr=0x0 pc=0x0 sp=0x0"
failures=0

# check NAME EXPECTED LOG: EXPECTED is the printed pattern, or "no" for none
# (exit code 1).
check() {
  local name="$1" want="$2" log got rc
  log="$(mktemp)"
  printf '%s\n' "$3" >"$log"
  got="$("$script" "$log")"
  rc=$?
  rm -f "$log"
  if [ "$want" = no ]; then
    [ "$rc" = 1 ] && [ -z "$got" ] && return
    echo "FAIL $name: expected no tests to run again, got exit code $rc and '$got'"
  else
    [ "$rc" = 0 ] && [ "$got" = "$want" ] && return
    echo "FAIL $name: expected '$want', got exit code $rc and '$got'"
  fi
  failures=$((failures + 1))
}

# A test with two processes prints the crash twice while another test fails
# for a reason of its own: the counts match, the tests do not.
check "crash printed twice beside a real failure" no "    Start 1: Netplay.TwoProcesses
    Start 2: Combat.Hits
1/2 Test #1: Netplay.TwoProcesses ........***Failed    3.10 sec
$tracer
$crash
$tracer
$crash
2/2 Test #2: Combat.Hits .................***Failed    0.20 sec
Expected: 3, actual: 4

0% tests passed, 2 tests failed out of 2"

check "every failed test shows the crash" '^(Gfx\.Clear|Gfx\.Present)$' "    Start 7: Gfx.Clear
1/3 Test #7: Gfx.Clear ...................***Failed    1.00 sec
$crash
    Start 8: Gfx.Present
    Start 9: Gfx.Ok
2/3 Test #9: Gfx.Ok ......................   Passed    0.50 sec
3/3 Test #8: Gfx.Present .................***Exception: SegFault  1.10 sec
$crash

33% tests passed, 2 tests failed out of 3"

# The crash belongs to the test whose output holds it, not to the next one.
check "crash in one test, a timeout after it" no "1/2 Test #1: A.Crash .......................***Failed    1.00 sec
$crash
2/2 Test #2: B.Hangs .......................***Timeout 1800.00 sec

0% tests passed, 2 tests failed out of 2"

check "a test that did not run beside a crash" no "1/2 Test #1: A.Crash .......................***Failed    1.00 sec
$crash
Unable to find executable: /nowhere/test_c
2/2 Test #3: C.Missing .....................***Not Run   0.00 sec"

check "no failed test" no "1/1 Test #1: A.Ok ..........................   Passed    0.01 sec
2/2 Test #2: A.Skip ........................***Skipped   0.01 sec

100% tests passed, 0 tests failed out of 2"

check "names are matched as they stand" '^(Bad/Files\.Case/0|x\[1\]\+\(y\)\|z\$)$' "1/2 Test #1: Bad/Files.Case/0 ..............***Failed    1.00 sec
$crash
2/2 Test #2: x[1]+(y)|z\$ ..................***Failed    1.00 sec
$crash"

# A failed check is the test's own failure even when its process then
# crashed the tracer at its exit: a second run could pass by chance.
check "a failed GoogleTest check beside the crash" no "1/1 Test #1: Gfx.Clear ...................***Failed    1.00 sec
Running main() from gtest_main.cc
/src/tests/gfx/clear_test.cpp:42: Failure
Expected equality of these values:
[  FAILED  ] Gfx.Clear (12 ms)
$tracer
$crash"

check "a script test's FAIL line beside the crash" no "1/1 Test #1: realwindow.battle_exit .......***Failed   30.00 sec
FAIL (battle-int): the host ended with exit code 1, expected 0
$crash"

[ "$failures" = 0 ] && echo "all cases passed"
exit $((failures > 0))
