# Sourced by the real-window scripts that drive two game binaries like two
# players: a network namespace with only loopback, a virtual display and a
# game per station, and the players' gestures. The sourcing script sets
# game, run_dir, names (one per station) and tmp, and defines fail MESSAGE.
#
# The game's discovery probes 127.0.0.1 and every up interface's broadcast
# address; in the namespace that is loopback alone, so nothing leaves the
# machine. Without a namespace the scripts fail: they never run the games
# outside one.

# enter_namespace MARKER MISSING_CODE SCRIPT ARGS...: runs the script again
# in a network namespace of its own unless MARKER says it already is there.
# A missing tool ends with MISSING_CODE.
enter_namespace() {
  local marker="$1" missing="$2" tool
  shift 2
  [ -n "${!marker:-}" ] && return 0
  for tool in unshare ip Xvfb xdotool import convert compare; do
    command -v "$tool" >/dev/null || { echo "missing $tool"; exit "$missing"; }
  done
  export "$marker=1"
  # As root a plain new network namespace; otherwise one inside a new user
  # namespace that maps this user to root.
  if [ "$(id -u)" = 0 ]; then
    unshare -n true 2>/dev/null && exec unshare -n "$@"
  fi
  unshare -rn true 2>/dev/null && exec unshare -rn "$@"
  echo "FAIL: no network namespace can be made here (unshare -n and unshare -rn both refused);" \
       "the two stations are not started outside one"
  exit 1
}

# Inside the namespace: loopback up, and nothing else there.
loopback_only() {
  ip link set lo up || { echo "FAIL: cannot bring lo up in the namespace"; exit 1; }
  local links
  links="$(ip -o link show | awk -F': ' '{print $2}' | tr '\n' ' ')"
  [ "$links" = "lo " ] || { echo "FAIL: the namespace has more than loopback: $links"; exit 1; }
}

. "$(dirname "${BASH_SOURCE[0]}")/../support/xvfb.sh"
. "$(dirname "${BASH_SOURCE[0]}")/pointer.sh"
declare -a xpid gpid work disp wid

# The waits below end as soon as what they wait for is there. Their limits
# only end a hang: a sanitizer build on a busy machine takes seconds to its
# window, and a frame can take several.
hang_guard=120

# start_station STATION: its own virtual display (Xvfb picks a free number),
# run directory and game, up to the game's window.
start_station() {
  local s="$1" fifo="$tmp/displayfd$1" number deadline
  rm -f "$fifo" && mkfifo "$fifo"
  krv_xvfb "$fifo" 2>/dev/null
  xpid[$s]=$!
  read -r -t 20 number <"$fifo" || fail "Xvfb for the ${names[$s]} did not start"
  disp[$s]=":$number"
  work[$s]="$(mktemp -d "/tmp/krv_station_${names[$s]}_XXXXXX")"
  for d in Visuals sounds; do [ -d "$run_dir/$d" ] && ln -s "$run_dir/$d" "${work[$s]}/$d"; done
  start_game "$s"
  wid[$s]=""
  deadline=$((SECONDS + hang_guard))
  while [ $SECONDS -lt $deadline ]; do
    wid[$s]="$(on "$s" xdotool search --name '^Kestrival' 2>/dev/null | head -1)"
    [ -n "${wid[$s]}" ] && return 0
    kill -0 "${gpid[$s]}" 2>/dev/null ||
      fail "the ${names[$s]} ended before its window appeared: $(tail -1 "${work[$s]}/game.log")"
    sleep 0.05
  done
  fail "no window for the ${names[$s]}"
}

# SIGINT reaches a game started in the background only with its default
# action restored (a shell ignores it for background jobs).
start_game() {
  local preload
  preload="$("$(dirname "${BASH_SOURCE[0]}")/../support/asan_gl_preload.sh" "$game")"
  (cd "${work[$1]}" && DISPLAY="${disp[$1]}" LD_PRELOAD="$preload" exec env --default-signal=INT "$game") \
    >"${work[$1]}/game.log" 2>&1 &
  gpid[$1]=$!
}

# On a busy machine an xdotool that connected while the game was starting was
# seen to wait for good for the server's answer to its connection (the server
# had the request and went on serving the game): each call to the display has
# a limit, and a caller that waits for something asks again.
on() { DISPLAY="${disp[$1]}" timeout 20 "${@:2}"; }
title() { on "$1" xdotool getwindowname "${wid[$1]}" 2>/dev/null; }
# has_title STATION TITLE SECONDS: whether the title comes within the time.
has_title() {
  local deadline=$((SECONDS + $3))
  while :; do
    [ "$(title "$1")" = "$2" ] && return 0
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.05
  done
}
# log_count STATION LINE: how often the network log has the line.
log_count() {
  local n
  n="$(grep -cF "$2" "${work[$1]}/NetLog.txt" 2>/dev/null)"
  echo "${n:-0}"
}
# has_log STATION LINE SECONDS: whether the network log has the line within the time.
has_log() {
  local deadline=$((SECONDS + $3))
  while :; do
    [ "$(log_count "$1" "$2")" -gt 0 ] && return 0
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.1
  done
}

# The game takes the clicks in the order they are sent, each in a frame of
# its own, with the cursor where it was sent to (pointer.sh).
cursor_to() { krv_cursor_to "$2" "$3" on "$1" xdotool; }
click_at() { krv_click_at "$2" "$3" on "$1" xdotool; }
# click_to STATION X Y TITLE: a click that leads to a screen of that title;
# says what it found otherwise. It is not clicked again: no click is lost,
# and a second one would be taken by the screen the first one leads to,
# however late that comes.
click_to() {
  click_at "$1" "$2" "$3"
  has_title "$1" "$4" "$hang_guard" && return 0
  echo "${names[$1]}: title '$(title "$1")' after clicking ($2, $3), expected '$4'"
  return 1
}
# join STATION: from the lobby, Join until the station is the session's
# client. The game's own search for the session gives up after five
# seconds, which a busy machine can make too short; Join is pressed again
# only once the station has logged that the last press failed, never while
# a join may still be running or has worked.
join() {
  local failed="Failed to Start Session as CLIENT." before deadline
  for _ in 1 2 3 4 5; do
    before="$(log_count "$1" "$failed")"
    click_at "$1" 160 270
    deadline=$((SECONDS + hang_guard))
    while [ $SECONDS -lt $deadline ]; do
      [ "$(title "$1")" = "Kestrival - Game Running as CLIENT" ] && return 0
      [ "$(log_count "$1" "$failed")" -gt "$before" ] && break
      sleep 0.1
    done
    [ $SECONDS -lt $deadline ] || break
  done
  echo "${names[$1]}: not the session's client: title '$(title "$1")'"
  return 1
}

# Whether the station's own ready text is the green "YOU'RE READY" rather
# than the red request to press Play (at 510, 530 of the back buffer).
is_ready() {
  local geometry w h dh dy
  geometry="$(on "$1" xdotool getwindowgeometry "${wid[$1]}" | awk '/Geometry/ {print $2}')"
  w="${geometry%x*}" h="${geometry#*x}"
  dh=$((w * 768 / 1024)); dy=$(((h - dh) / 2))
  on "$1" import -window "${wid[$1]}" ppm:- 2>/dev/null |
    convert - -crop "$((w * 200 / 1024))x$((w * 20 / 1024))+$((w * 510 / 1024))+$((dy + w * 530 / 1024))" +repage \
      -format '%[fx:mean.g > mean.r + 0.05 ? 1 : 0]' info: 2>/dev/null | grep -q 1
}
