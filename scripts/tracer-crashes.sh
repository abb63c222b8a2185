#!/usr/bin/env bash
# tracer-crashes.sh LOG: reads the output of a ctest run (--output-on-failure)
# and, when each of its failed tests shows LeakSanitizer's tracer crashing in
# its own output and no failed check, prints a ctest -R pattern that matches
# exactly those tests; exits 1 and prints nothing when a failed test's output
# lacks that crash or shows a check of its own failing, or when none failed.
# (A test whose check failed and whose process then crashed the tracer at its
# exit failed for its own reason: a second run could pass by chance.)
# A test that starts two processes can print the crash twice, so the crashes
# are matched to the tests that printed them, never counted.
set -euo pipefail
awk '
  # A test that started: not part of the output before it.
  /^ +Start +[0-9]+: / { cur = ""; next }
  /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / {
    cur = ""
    if ($0 ~ /\*\*\*(Failed|Exception|Timeout|Not Run)/) {
      name = $0
      sub(/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: /, "", name)
      sub(/ .*/, "", name)
      order[++n] = name
      cur = name
    }
    next
  }
  # The summary ends the last test output.
  /^[0-9]+% tests passed/ { cur = ""; next }
  cur != "" && /LeakSanitizer has encountered a fatal error/ { crashed[cur] = 1 }
  # A failed check: GoogleTest marks, and the FAIL lines of the script tests.
  cur != "" && (/^\[  FAILED  \] / || /: Failure$/ || /^FAIL[ :(]/) { checked[cur] = 1 }
  END {
    if (n == 0) exit 1
    for (i = 1; i <= n; i++) if (!(order[i] in crashed) || order[i] in checked) exit 1
    for (i = 1; i <= n; i++) {
      # Names are matched as they stand, not as patterns.
      gsub(/[][\\.^$*+?(){}|]/, "\\\\&", order[i])
      pattern = pattern (i > 1 ? "|" : "") order[i]
    }
    print "^(" pattern ")$"
  }
' "$1"
