#!/usr/bin/env bash
# Installs the Debian packages listed in scripts/packages.d that are missing.
# Usage: install-deps.sh [runtime|all]   (runtime skips the test-only list)
# While another package manager runs (a new machine's upgrades at boot, a
# second install-deps.sh) it waits for apt's locks, up to
# INSTALL_DEPS_LOCK_WAIT seconds in all (default 1800), then gives up.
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

wait_limit=${INSTALL_DEPS_LOCK_WAIT:-1800}
if ! [[ $wait_limit =~ ^[0-9]+$ ]]; then
  echo "install-deps: INSTALL_DEPS_LOCK_WAIT is a number of seconds, not '$wait_limit'" >&2
  exit 2
fi
deadline=$((SECONDS + wait_limit))

# Prints the first of the given lock files that a process holds, and that
# process, as "FILE PID". apt locks with fcntl, which flock(1) does not see;
# /proc/locks lists those locks by device and inode to anyone, root or not.
held_lock() {
  local f key line
  local -a fields
  for f in "$@"; do
    key=$(stat -c '%Hd %Ld %i' "$f" 2>/dev/null) || continue
    # shellcheck disable=SC2086  # three numbers, split on purpose
    key=$(printf '%02x:%02x:%s' $key)
    while read -r line; do
      read -ra fields <<< "$line"
      # "1: POSIX ADVISORY WRITE pid maj:min:inode start end"; a waiter's
      # line has "->" after the number and holds nothing.
      if [ "${fields[1]}" != "->" ] && [ "${fields[5]:-}" = "$key" ]; then
        echo "$f ${fields[4]}"
        return 0
      fi
    done < /proc/locks
  done
  return 1
}

# Waits while any of the given locks is held, saying so once, and fails
# with a clear line once the wait has taken the whole allowance.
wait_for_locks() {
  local held file pid name said=""
  while held=$(held_lock "$@"); do
    read -r file pid <<< "$held"
    name=$(cat "/proc/$pid/comm" 2>/dev/null) || name="?"
    if [ $SECONDS -ge $deadline ]; then
      echo "install-deps: gave up after ${wait_limit}s: $file is still held by process $pid ($name)" >&2
      exit 1
    fi
    if [ -z "$said" ]; then
      echo "install-deps: another package manager holds $file (process $pid, $name); waiting for it, up to ${wait_limit}s in all"
      said=1
    fi
    sleep 2
  done
}

# Runs apt-get once its locks are free: apt_get LOCK... -- ARG...
# DPkg::Lock::Timeout makes apt wait for the dpkg locks but not for the
# lists and cache locks, which it fails on at once, so those are waited for
# here. Another package manager may take a lock between the check and
# apt-get's start: a failure while one is held waits and runs apt-get again;
# any other failure stands.
apt_get() {
  local -a locks=()
  while [ "$1" != -- ]; do locks+=("$1"); shift; done
  shift
  local status
  while :; do
    wait_for_locks "${locks[@]}"
    status=0
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get \
      -o DPkg::Lock::Timeout=$((deadline > SECONDS ? deadline - SECONDS : 1)) "$@" || status=$?
    [ $status -eq 0 ] && return 0
    held_lock "${locks[@]}" > /dev/null || return $status
  done
}

# apt-get update takes only the lists lock; install takes the dpkg locks and,
# to download, the cache lock.
apt_get /var/lib/apt/lists/lock -- update -qq
apt_get /var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/cache/apt/archives/lock -- \
  install -y -qq --no-install-recommends "${missing[@]}"
