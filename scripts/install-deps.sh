#!/usr/bin/env bash
# Installs the Debian packages listed in scripts/packages.d that are missing.
# Usage: install-deps.sh [runtime|all]   (runtime skips the test-only list)
set -euo pipefail
cd "$(dirname "$0")/packages.d"
want=()
for f in *.txt; do
  [ "${1:-all}" = runtime ] && [ "$f" = test.txt ] && continue
  while read -r p _; do
    [ -z "$p" ] || [ "${p#\#}" != "$p" ] || want+=("$p")
  done < "$f"
done
missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
