#!/usr/bin/env bash
# battle_exit.sh GAME RUN_DIR SHOTS_DIR [CASE...]
# Two game binaries on two virtual displays, inside a network namespace of
# their own with only the loopback interface up, brought into a battle like
# two players (the first hosts, the second joins). Then the host is ended in
# one of the ways a game ends without its player, in a battle frame or in the
# twelve-second victory display after its fighter fell (L held):
#   battle-int          SIGINT, display alive: exit code 0 within 10 s
#   battle-lost-term    the X server ends, then SIGTERM: exit code 3 within
#                       10 s with the game's display-lost line
#   victory-term        SIGTERM, display alive: exit code 0 within 10 s
#   victory-lost-term   the X server ends, then SIGTERM: exit code 3 within
#                       10 s with the game's display-lost line
# (10 s for the game's own way out, until its window is gone or its
# display-lost line is written: less than what is left of the victory
# display, which must not hold the game, and room for a busy machine's slow
# shutdown; the other station is held still meanwhile. In a sanitizer build
# the way out only has a hang guard: there the signal, a second after the
# host has logged its battle's health created, can still come during the
# battle's load, whose rest (up to 1.5 s of CPU, 5 s on a core shared with
# two busy loops) then comes first, so that 10 s judged the machine. The
# process's end after the way out, with a sanitizer build's leak check, only
# has a hang guard.)
# Each time the other station must see the host gone and go on (back to its
# lobby, where no pause holds it). One battle per case; the cases given, or
# all. A failure keeps screenshots in SHOTS_DIR.
set -uo pipefail
game="$(realpath "$1")" run_dir="$(realpath "$2")" shots="$3"
shift 3
all_cases=(battle-int battle-lost-term victory-term victory-lost-term)
[ $# -gt 0 ] && cases=("$@") || cases=("${all_cases[@]}")

. "$(dirname "$0")/two_stations.sh"
env --default-signal=INT true 2>/dev/null || { echo "env cannot restore SIGINT"; exit 77; }
enter_namespace KRV_BATTLE_EXIT_NETNS 77 "$0" "$game" "$run_dir" "$shots" "${cases[@]}"
loopback_only
# The limit on the host's way out, in seconds (see above).
way_out_limit=10
case "$(ldd "$game" 2>/dev/null)" in *libasan*) way_out_limit=$hang_guard ;; esac

names=(host client)
tmp="$(mktemp -d /tmp/krv_battle_exit_XXXXXX)"
stop_stations() {
  for s in 0 1; do
    [ -n "${gpid[$s]:-}" ] && kill -9 "${gpid[$s]}" 2>/dev/null && wait "${gpid[$s]}" 2>/dev/null
    [ -n "${xpid[$s]:-}" ] && kill "${xpid[$s]}" 2>/dev/null && wait "${xpid[$s]}" 2>/dev/null
    [ -n "${work[$s]:-}" ] && rm -rf "${work[$s]}"
    gpid[$s]="" xpid[$s]="" work[$s]="" disp[$s]=""
  done
}
cleanup() {
  stop_stations
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
rm -rf "$shots" && mkdir -p "$shots"

current=""
fail() {
  echo "FAIL ($current): $*"
  for s in 0 1; do
    [ -n "${disp[$s]:-}" ] && [ -n "${xpid[$s]:-}" ] &&
      DISPLAY="${disp[$s]}" import -window root "$shots/$current-${names[$s]}.png" 2>/dev/null
    if [ -n "${work[$s]:-}" ]; then
      echo "--- ${names[$s]} output"; tail -20 "${work[$s]}/game.log" 2>/dev/null
      echo "--- ${names[$s]} NetLog.txt"; tail -20 "${work[$s]}/NetLog.txt" 2>/dev/null
    fi
  done
  exit 1
}

to_lobby() {
  has_title "$1" "Kestrival - Splash Screen" "$hang_guard" || { echo "${names[$1]}: no splash screen"; return 1; }
  click_to "$1" 20 20 "Kestrival - Main Menu" &&
    click_to "$1" 600 400 "Kestrival - LOBBY... 1 to HOST, 2 to CLIENT"
}

# Both stations from their start into a battle: the host as Sarn, the client
# as Kelv.
into_battle() {
  for s in 0 1; do start_station "$s"; done
  # The two stations' menus are driven side by side.
  to_lobby 0 >"$tmp/lobby0" 2>&1 &
  local first=$!
  to_lobby 1 >"$tmp/lobby1" 2>&1 || fail "$(cat "$tmp/lobby1")"
  wait "$first" || fail "$(cat "$tmp/lobby0")"
  click_to 0 160 110 "Kestrival - Game Running as HOST" || fail "the host does not host"
  join 1 >"$tmp/join" || fail "the client did not join: $(cat "$tmp/join")"
  click_at 0 150 620
  click_at 1 370 620
  # Both press Play, once: the game takes every click, and Play toggles, so
  # a second press could only undo the first.
  click_at 0 720 620
  click_at 1 720 620
  has_log 0 "H: Health created." "$hang_guard" || fail "no battle on the host"
  has_log 1 "C: States created." "$hang_guard" || fail "no battle on the client"
  sleep 1
}

# The host's fighter loses head health while L is held, a little every frame;
# its fall saves the profile file and starts the victory display. The wait
# only ends a hang: a sanitizer build on two busy cores draws a few frames a
# second.
host_falls() {
  on 0 xdotool keydown l
  for _ in $(seq 1200); do
    [ -f "${work[0]}/PlayerProfiles.pfl" ] && break
    sleep 0.1
  done
  on 0 xdotool keyup l
  [ -f "${work[0]}/PlayerProfiles.pfl" ] || fail "the host's fighter did not fall"
  # Well inside the twelve seconds.
  sleep 1
}

lose_display() {
  kill "${xpid[0]}"
  wait "${xpid[0]}" 2>/dev/null
  xpid[0]=""
}

lost_line="kestrival: the connection to the display was lost; the game has ended."
# The os layer's line for a game stuck in the window system after the loss.
stuck_line="the display was lost and the program did not end by itself"

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# way_out LINE: succeeds once the host's way out is over: LINE in its log, or,
# with no LINE, its window gone. Otherwise says what was seen. A failed call
# (a timeout, a display that cannot be opened) is not a window gone: only the
# X server's BadWindow answer is.
way_out() {
  if [ -n "$1" ]; then
    grep -qF "$1" "${work[0]}/game.log" && return 0
    echo "no display-lost line"
    return 1
  fi
  local err rc
  err="$(on 0 xdotool getwindowname "${wid[0]}" 2>&1 >/dev/null)"
  rc=$?
  [ "$rc" != 0 ] && grep -q BadWindow <<<"$err" && return 0
  if [ "$rc" = 0 ]; then
    echo "its window still there"
  else
    echo "its window could not be asked for (exit code $rc: ${err//$'\n'/ })"
  fi
  return 1
}

run_case() {
  current="$1"
  local where="${1%%-*}" how="${1#*-}" code=0 seconds=$way_out_limit line=""
  case "$how" in
    int|term) ;;
    lost-term) code=3 line="$lost_line" ;;
    *) echo "unknown case $1"; exit 2 ;;
  esac
  into_battle
  [ "$where" = victory ] && host_falls
  # The host's way out is timed alone: the other station's game, which draws
  # its battle on the same processors, is held still (SIGSTOP) meanwhile.
  # Nothing of the way out waits for it; afterwards it goes on and sees the
  # host gone.
  kill -STOP "${gpid[1]}"
  case "$how" in
    int) kill -INT "${gpid[0]}" ;;
    term) kill -TERM "${gpid[0]}" ;;
    lost-term) lose_display; kill -TERM "${gpid[0]}" ;;
  esac
  # The game's own way out is what is timed, by the clock: it has ended once
  # its window is gone (display alive) or it has said the display was lost.
  # After that a sanitizer build's leak check runs at the process's end,
  # which a busy machine can stretch past the limit; it only has a hang guard.
  local start end out took
  start=$(now_ms) end=$((start + seconds * 1000))
  while :; do
    kill -0 "${gpid[0]}" 2>/dev/null || break
    way_out "$line" >/dev/null && break
    [ "$(now_ms)" -lt "$end" ] || break
    sleep 0.1
  done
  took=$(($(now_ms) - start))
  kill -CONT "${gpid[1]}"
  if kill -0 "${gpid[0]}" 2>/dev/null && ! out="$(way_out "$line")"; then
    fail "the host still runs $seconds seconds later: $out"
  fi
  for _ in $(seq 1200); do
    kill -0 "${gpid[0]}" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "${gpid[0]}" 2>/dev/null && fail "the host's process did not end 120 seconds after its way out"
  wait "${gpid[0]}"
  local got=$?
  gpid[0]=""
  [ "$got" = "$code" ] || fail "the host ended with exit code $got, expected $code"
  for l in "$lost_line" "$stuck_line"; do
    if grep -qF "$l" "${work[0]}/game.log"; then
      [ "$l" = "$line" ] || fail "the host said '$l'"
    else
      [ "$l" != "$line" ] || fail "the host did not say '$l'"
    fi
  done
  # The other station goes on: the host is gone, and out of a battle frame
  # its battle end leads back to the lobby. How soon is not asked here: a
  # host that could not say goodbye counts as gone after the game's own
  # silence limit.
  has_log 1 "C: The host is gone." "$hang_guard" || fail "the client did not see the host gone"
  if [ "$where" = battle ]; then
    has_title 1 "Kestrival - FAILED to find a Session" "$hang_guard" ||
      fail "the client is not back in its lobby: '$(title 1)'"
  fi
  kill -0 "${gpid[1]}" 2>/dev/null || fail "the client ended"
  echo "$current: exit code $got, way out within $took ms"
  stop_stations
}

for c in "${cases[@]}"; do run_case "$c"; done
echo "battle exits done: ${cases[*]}"
