#!/usr/bin/env bash
# stations.sh GAME RUN_DIR SHOTS_DIR [lobby|round]
# Two game binaries on two virtual displays, inside a network namespace of
# their own with only the loopback interface up, driven like two players:
# splash, main menu, lobby; the first station hosts and the second joins;
# each picks a fighter. With "round" (the default) both press Play, walk
# into range, take the stance and fight with drawn attacks until one falls,
# watch the victory display and the battle end, come back to the lobby, save
# their profiles from the profile screen and leave with Esc. Checks each
# window title on the way, each station's network log and profile file (one
# win on one side, one loss on the other) and the exit codes; keeps a
# screenshot of every step of both stations under SHOTS_DIR/host and
# SHOTS_DIR/client.
#
# The game's discovery probes 127.0.0.1 and every up interface's broadcast
# address; in the namespace that is loopback alone, so nothing leaves the
# machine. Without a namespace the test fails: it never runs the games
# outside one.
set -uo pipefail
game="$1" run_dir="$2" shots="$3" scope="${4:-round}"

if [ -z "${KRV_STATIONS_NETNS:-}" ]; then
  for tool in unshare ip Xvfb xdotool import; do
    command -v "$tool" >/dev/null || { echo "FAIL: missing $tool"; exit 1; }
  done
  export KRV_STATIONS_NETNS=1
  # As root a plain new network namespace; otherwise one inside a new user
  # namespace that maps this user to root.
  if [ "$(id -u)" = 0 ]; then
    unshare -n true 2>/dev/null && exec unshare -n "$0" "$@"
  fi
  unshare -rn true 2>/dev/null && exec unshare -rn "$0" "$@"
  echo "FAIL: no network namespace can be made here (unshare -n and unshare -rn both refused);" \
       "the two stations are not started outside one"
  exit 1
fi

# Inside the namespace: loopback up, and nothing else there.
ip link set lo up || { echo "FAIL: cannot bring lo up in the namespace"; exit 1; }
links="$(ip -o link show | awk -F': ' '{print $2}' | tr '\n' ' ')"
[ "$links" = "lo " ] || { echo "FAIL: the namespace has more than loopback: $links"; exit 1; }

names=(host client)
declare -a xpid gpid work disp wid
cleanup() {
  for s in 0 1; do
    [ -n "${gpid[$s]:-}" ] && kill "${gpid[$s]}" 2>/dev/null
    [ -n "${xpid[$s]:-}" ] && kill "${xpid[$s]}" 2>/dev/null
    [ -n "${work[$s]:-}" ] && rm -rf "${work[$s]}"
  done
}
trap cleanup EXIT
rm -rf "$shots"
mkdir -p "$shots/host" "$shots/client"

fail() {
  echo "FAIL: $*"
  for s in 0 1; do
    [ -n "${disp[$s]:-}" ] && DISPLAY="${disp[$s]}" import -window root "$shots/${names[$s]}/failure.png" 2>/dev/null
    if [ -n "${work[$s]:-}" ]; then
      [ -f "${work[$s]}/game.log" ] && { echo "--- ${names[$s]} output"; tail -30 "${work[$s]}/game.log"; }
      [ -f "${work[$s]}/NetLog.txt" ] && { echo "--- ${names[$s]} NetLog.txt"; tail -30 "${work[$s]}/NetLog.txt"; }
    fi
  done
  exit 1
}

# One virtual display per station; Xvfb picks a free display number itself.
for s in 0 1; do
  fifo="$(mktemp -u /tmp/krv_stations_fd_XXXXXX)"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" 2>/dev/null &
  xpid[$s]=$!
  read -r -t 20 number <"$fifo" || { rm -f "$fifo"; fail "Xvfb for the ${names[$s]} did not start"; }
  rm -f "$fifo"
  disp[$s]=":$number"
done

preload="$("$(dirname "$0")/../support/asan_gl_preload.sh" "$game")"
for s in 0 1; do
  work[$s]="$(mktemp -d /tmp/krv_station_${names[$s]}_XXXXXX)"
  for d in Visuals sounds; do [ -d "$run_dir/$d" ] && ln -s "$run_dir/$d" "${work[$s]}/$d"; done
  (cd "${work[$s]}" && DISPLAY="${disp[$s]}" LD_PRELOAD="$preload" exec "$game") >"${work[$s]}/game.log" 2>&1 &
  gpid[$s]=$!
done

on() { DISPLAY="${disp[$1]}" "${@:2}"; }
for s in 0 1; do
  for _ in $(seq 200); do
    wid[$s]="$(on "$s" xdotool search --name '^Kestrival' 2>/dev/null | head -1)"
    [ -n "${wid[$s]}" ] && break
    kill -0 "${gpid[$s]}" 2>/dev/null || fail "the ${names[$s]} ended before its window appeared"
    sleep 0.05
  done
  [ -n "${wid[$s]}" ] || fail "no window for the ${names[$s]}"
done

title() { on "$1" xdotool getwindowname "${wid[$1]}" 2>/dev/null; }
# wait_title STATION TITLE [SECONDS]
wait_title() {
  local tries=$(( ${3:-10} * 20 ))
  for _ in $(seq "$tries"); do
    [ "$(title "$1")" = "$2" ] && return 0
    kill -0 "${gpid[$1]}" 2>/dev/null || fail "the ${names[$1]} ended waiting for '$2'"
    sleep 0.05
  done
  fail "${names[$1]}: title '$(title "$1")', expected '$2'"
}
# The game moves its own cursor two back-buffer pixels per mouse unit and
# stops it at the edges: a long move up and left puts it at (0, 0), and from
# there every target is exact.
cursor_to() {
  on "$1" xdotool mousemove_relative -- -1500 -1500
  sleep 0.15
  on "$1" xdotool mousemove_relative -- "$(($2 / 2))" "$(($3 / 2))"
  sleep 0.15
}
click_at() {
  cursor_to "$@"
  on "$1" xdotool mousedown 1
  sleep 0.15
  on "$1" xdotool mouseup 1
  sleep 0.15
}
key() { on "$1" xdotool key --window "${wid[$1]}" "$2"; sleep 0.1; }
step=0
# shot NAME: both stations, numbered in the order taken.
shot() {
  step=$((step + 1))
  sleep 0.3
  for s in 0 1; do
    on "$s" import -window root "$shots/${names[$s]}/$(printf %02d "$step")-$1.png" || fail "no screenshot $1"
  done
}
both() { "$1" 0 "${@:2}"; "$1" 1 "${@:2}"; }

# Splash, main menu, lobby.
both wait_title "Kestrival - Splash Screen"
shot splash
both click_at 20 20
both wait_title "Kestrival - Main Menu"
shot main-menu
both click_at 600 400
both wait_title "Kestrival - LOBBY... 1 to HOST, 2 to CLIENT"
shot lobby

# One hosts, then the other finds it and joins.
click_at 0 160 110
wait_title 0 "Kestrival - Game Running as HOST"
click_at 1 160 270
wait_title 1 "Kestrival - Game Running as CLIENT" 20
shot host-and-join
grep -q "H: You have just successfully initialized the server." "${work[0]}/NetLog.txt" ||
  fail "the host's network log has no session start"
grep -q "C: Successfully joined the session." "${work[1]}/NetLog.txt" ||
  fail "the client's network log has no join"

# Sarn for the host, Kelv for the client.
click_at 0 150 620
click_at 1 370 620
shot fighters-picked

if [ "$scope" = lobby ]; then
  both key Escape
else
  echo "the round is not driven yet"
  exit 1
fi

for s in 0 1; do
  for _ in $(seq 200); do
    kill -0 "${gpid[$s]}" 2>/dev/null || break
    sleep 0.05
  done
  kill -0 "${gpid[$s]}" 2>/dev/null && fail "Esc did not end the ${names[$s]}"
  wait "${gpid[$s]}"
  code=$?
  gpid[$s]=""
  [ "$code" = 0 ] || fail "the ${names[$s]} ended with exit code $code"
done
echo "two stations done; screenshots in $shots"
