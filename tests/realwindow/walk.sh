#!/usr/bin/env bash
# walk.sh GAME RUN_DIR SHOTS_DIR
# Starts the game in a scratch folder that sees the run directory's content,
# walks splash -> main menu -> profiles -> main menu -> credits -> main menu
# -> lobby -> main menu -> exit screen -> end, checks each window title, keeps
# a screenshot of each screen and expects exit code 0 and a 33-byte profile
# file. One click goes to the game while it is stopped (SIGSTOP), as into one
# long frame. Without a display it starts a virtual one for itself.
set -uo pipefail
game="$1" run_dir="$2" shots="$3"

if [ -z "${DISPLAY:-}" ]; then
  command -v xvfb-run >/dev/null || { echo "no display and no xvfb-run"; exit 77; }
  exec "$(dirname "$0")/../support/xvfb.sh" "$0" "$@"
fi
for tool in xdotool import; do
  command -v "$tool" >/dev/null || { echo "missing $tool"; exit 77; }
done

work="$(mktemp -d /tmp/krv_realwindow_XXXXXX)"
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && kill -CONT "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
for d in Visuals sounds; do [ -d "$run_dir/$d" ] && ln -s "$run_dir/$d" "$work/$d"; done
rm -rf "$shots" && mkdir -p "$shots"

fail() {
  echo "FAIL: $*"
  import -window root "$shots/failure.png" 2>/dev/null
  [ -f "$work/game.log" ] && { echo "--- game output"; tail -40 "$work/game.log"; }
  exit 1
}

preload="$("$(dirname "$0")/../support/asan_gl_preload.sh" "$game")"
(cd "$work" && LD_PRELOAD="$preload" exec "$game") >"$work/game.log" 2>&1 &
pid=$!

# Every wait below ends as soon as what it waits for is there; the guard only
# ends a hang, far above what a sanitizer build takes on a loaded machine
# (as in the smoke tests).
guard=120

# The game's window, once it exists.
wid=""
deadline=$((SECONDS + guard))
while [ $SECONDS -lt $deadline ]; do
  # A limit, as for the two-station scripts' calls (two_stations.sh).
  wid="$(timeout 20 xdotool search --name '^Kestrival' 2>/dev/null | head -1)"
  [ -n "$wid" ] && break
  kill -0 "$pid" 2>/dev/null || fail "the game ended before its window appeared"
  sleep 0.05
done
[ -n "$wid" ] || fail "no game window"

title() { xdotool getwindowname "$wid" 2>/dev/null; }
wait_title() {
  local deadline=$((SECONDS + guard))
  while [ $SECONDS -lt $deadline ]; do
    [ "$(title)" = "$1" ] && return 0
    kill -0 "$pid" 2>/dev/null || fail "the game ended waiting for '$1'"
    sleep 0.05
  done
  fail "title '$(title)', expected '$1'"
}

. "$(dirname "$0")/pointer.sh"
# The game takes the clicks in the order sent, each in a frame of its own:
# one sent before the last one's screen has come is taken on that screen.
click_at() { krv_click_at "$1" "$2" xdotool; }
shot() {
  sleep 0.3
  import -window root "$shots/$1.png" || fail "no screenshot $1"
}

wait_title "Kestrival - Splash Screen"
shot 01-splash
click_at 20 20
wait_title "Kestrival - Main Menu"
shot 02-main-menu
# This click is sent while the game is held still, so that one frame takes
# all of it, as a long frame of a busy machine can: it still lands where it
# was aimed.
kill -STOP "$pid"
click_at 650 520
kill -CONT "$pid"
wait_title "0"
shot 03-profiles
click_at 100 680
wait_title "Kestrival - Main Menu"
size="$(stat -c %s "$work/PlayerProfiles.pfl" 2>/dev/null)"
[ "$size" = 33 ] || fail "profile file of $size bytes, expected 33"
click_at 800 600
shot 04-credits
click_at 530 480
click_at 600 400
wait_title "Kestrival - LOBBY... 1 to HOST, 2 to CLIENT"
shot 05-lobby
click_at 100 400
wait_title "Kestrival - Main Menu"
click_at 900 700
shot 06-exit
click_at 20 20

# With a sanitizer build's leak check at the process's end.
deadline=$((SECONDS + guard))
while [ $SECONDS -lt $deadline ]; do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.05
done
kill -0 "$pid" 2>/dev/null && fail "the exit screen did not end the game"
wait "$pid"
code=$?
pid=""
[ "$code" = 0 ] || fail "exit code $code"
echo "walk done; screenshots in $shots"
