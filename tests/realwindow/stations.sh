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
# SHOTS_DIR/client. Fails where no network namespace can be made.
set -uo pipefail
game="$1" run_dir="$2" shots="$3" scope="${4:-round}"

. "$(dirname "$0")/two_stations.sh"
command -v od >/dev/null || { echo "FAIL: missing od"; exit 1; }
enter_namespace KRV_STATIONS_NETNS 1 "$0" "$@"
loopback_only

names=(host client)
declare -a watcher
tmp="$(mktemp -d /tmp/krv_stations_XXXXXX)"
cleanup() {
  for s in 0 1; do [ -n "${watcher[$s]:-}" ] && kill "${watcher[$s]}" 2>/dev/null; done
  rm -rf "$tmp"
  for s in 0 1; do
    # Whatever state a failed run left a game in, it goes.
    [ -n "${gpid[$s]:-}" ] && kill -9 "${gpid[$s]}" 2>/dev/null
    [ -n "${xpid[$s]:-}" ] && kill "${xpid[$s]}" 2>/dev/null
    if [ -n "${work[$s]:-}" ]; then
      # The station's output and logs stay next to its screenshots.
      find "${work[$s]}" -maxdepth 1 -type f \( -name '*.log' -o -name '*.txt' -o -name '*.pfl' \) \
        -exec cp {} "$shots/${names[$s]}/" \; 2>/dev/null
      rm -rf "${work[$s]}"
    fi
  done
}
trap cleanup EXIT
trap 'exit 1' INT TERM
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

for s in 0 1; do start_station "$s"; done

# wait_title STATION TITLE: the wait ends as soon as the title shows.
wait_title() {
  local deadline=$((SECONDS + hang_guard))
  while [ $SECONDS -lt $deadline ]; do
    [ "$(title "$1")" = "$2" ] && return 0
    kill -0 "${gpid[$1]}" 2>/dev/null || fail "the ${names[$1]} ended waiting for '$2'"
    sleep 0.05
  done
  fail "${names[$1]}: title '$(title "$1")', expected '$2'"
}
# Keys go through the X server's test extension to the focused window, as a
# keyboard's would. The game reads the keyboard once a frame: a key is held
# across several frames of a busy machine, or its press is never seen.
key() { on "$1" xdotool keydown "$2"; sleep 0.3; on "$1" xdotool keyup "$2"; sleep 0.1; }
# reach STATION X Y TITLE: a click that leads to a screen of that title.
reach() { click_to "$@" || fail "the ${names[$1]} did not reach '$4'"; }
key_down() { on "$1" xdotool keydown "$2"; }
key_up() { on "$1" xdotool keyup "$2"; }
now() { date +%s.%N; }
# How far the station's screen is from one of the game's full-screen images
# (normalised RMSE, 0 identical, 1 opposite): the picture scaled into the
# window with its aspect kept, compared at a small size. The capture's own
# start and end go to capture-time$1: the screen was taken between them.
distance_to() {
  local geometry w h dh dy reference="$tmp/reference-$2.png" started
  geometry="$(on "$1" xdotool getwindowgeometry "${wid[$1]}" | awk '/Geometry/ {print $2}')"
  w="${geometry%x*}" h="${geometry#*x}"
  dh=$((w * 768 / 1024)); dy=$(((h - dh) / 2))
  # An uncompressed capture: a busy display answers it quicker.
  started="$(now)"
  on "$1" import -window "${wid[$1]}" ppm:"$tmp/capture$1.ppm" 2>/dev/null
  echo "$started $(now)" >"$tmp/capture-time$1"
  convert "$tmp/capture$1.ppm" -crop "${w}x${dh}+0+${dy}" +repage -resize '128x96!' "$tmp/screen$1.png"
  [ -f "$reference" ] || convert "$run_dir/Visuals/$2" -resize '128x96!' "$reference"
  compare -metric RMSE "$tmp/screen$1.png" "$reference" null: 2>&1 | sed 's/.*(\(.*\))/\1/'
}
# looks_like STATION IMAGE LIMIT
looks_like() { awk -v d="$(distance_to "$1" "$2")" -v l="$3" 'BEGIN { exit !(d != "" && d < l) }'; }
# wait_log STATION LINE
wait_log() { has_log "$1" "$2" "$hang_guard" || fail "${names[$1]}: no '$2' in its network log"; }
# ready STATION: Play pressed, once (it toggles, so a second press could only
# undo the first), until the station's ready text turns green.
ready() {
  local deadline=$((SECONDS + hang_guard))
  click_at "$1" 720 620
  until is_ready "$1"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.5
  done
}
# check_profile STATION WINS1 LOSSES1 WINS2 LOSSES2: the one built-in
# profile "Team Zor" and its four counters.
check_profile() {
  local file="${work[$1]}/PlayerProfiles.pfl" got
  [ -f "$file" ] || fail "${names[$1]}: no profile file"
  [ "$(stat -c %s "$file")" = 33 ] || fail "${names[$1]}: profile file of $(stat -c %s "$file") bytes, expected 33"
  got="$(od -An -t d4 -j 17 -N 16 "$file" | xargs)"
  [ "$got" = "$2 $3 $4 $5" ] || fail "${names[$1]}: profile counters '$got', expected '$2 $3 $4 $5'"
}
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
both reach 20 20 "Kestrival - Main Menu"
shot main-menu
both reach 600 400 "Kestrival - LOBBY... 1 to HOST, 2 to CLIENT"
shot lobby

# One hosts, then the other finds it and joins.
reach 0 160 110 "Kestrival - Game Running as HOST"
join 1 >"$tmp/join" || fail "$(cat "$tmp/join")"
shot host-and-join
grep -q "H: You have just successfully initialized the server." "${work[0]}/NetLog.txt" ||
  fail "the host's network log has no session start"
grep -q "C: Successfully joined the session." "${work[1]}/NetLog.txt" ||
  fail "the client's network log has no join"

# Sarn for the host, Kelv for the client.
click_at 0 150 620
click_at 1 370 620
shot fighters-picked

if [ "$scope" = round ]; then
  # Both ready (Play toggles, so each is pressed until its text turns
  # green): the battle starts on both.
  ready 0 || fail "host: not ready after pressing Play"
  # The client's ready starts the battle at once: its lobby may be gone
  # before its green text is ever seen, so the host's log is the sign.
  click_at 1 720 620
  wait_log 0 "H: Health created."
  wait_log 1 "C: States created."
  sleep 2
  shot battle-start

  # The host (Sarn) stands at (20, 0, 1.1), the client (Kelv) at (-10, 0, -5),
  # both looking along their cameras' yaw of 3.15 (towards -z). The mouse
  # turns each camera, 0.005 radians a unit, until they face each other:
  # the host to a yaw of 4.512, the client to 1.371.
  on 0 xdotool mousemove_relative -- 272 0
  on 1 xdotool mousemove_relative -- -356 0
  sleep 0.5
  shot facing
  # The host runs at the client (14 units a second) and stops some 10 units
  # short: running, two fighters would pass through each other.
  key_down 0 w
  sleep 1.45
  key_up 0 w
  sleep 0.5
  shot in-range
  # The stance, on both: the combat camera turns towards the opponent.
  both key space
  sleep 1
  # In the stance the host walks up to the client (11.2 units a second) in
  # short steps; at 1.3 the bodies keep each other apart.
  for _ in $(seq 7); do
    key_down 0 w
    sleep 0.1
    key_up 0 w
    sleep 0.1
  done
  sleep 0.5
  shot stance

  # The host draws level-3 swings across the grid at the client, both
  # stepping in between swings, until the client falls, the victory display
  # has run its 12 seconds and the battle end shows. The strokes take turns:
  # the same stroke from the same place can keep meeting an arm or a leg,
  # which wounds but never fells. (The host's fighter falling is not played.)
  # Each grid square's centre in back-buffer pixels; the grid is mirrored,
  # square 1 at the top right.
  square_x=(0 850 512 100 850 512 100 850 512 100)
  square_y=(0 100 100 100 384 384 384 650 650 650)
  strokes=("1 9" "1 6" "3 4" "3 7" "4 3" "6 1" "6 4" "8 1")
  # attack STATION FROM TO: the left button held from one square to another.
  attack() {
    local from=$2 to=$3
    cursor_to "$1" "${square_x[from]}" "${square_y[from]}"
    on "$1" xdotool mousedown 1
    sleep 0.3
    on "$1" xdotool mousemove_relative -- $(((square_x[to] - square_x[from]) / 2)) \
      $(((square_y[to] - square_y[from]) / 2))
    sleep 0.3
    on "$1" xdotool mouseup 1
  }
  # A station writes its profile file the moment it sees the round end, on
  # the victory display's first frame: the strokes go on until either has
  # one. Strokes after that would land on the lobby's buttons once the
  # victory display (12 seconds) and the battle end (5) have run.
  profile_written() { [ -e "${work[$1]}/PlayerProfiles.pfl" ]; }
  round_over() { profile_written 0 || profile_written 1; }
  # The battle end shows for five seconds only: a watcher per station waits
  # for the round's end (the profile file, a cheap look), then looks for it,
  # one capture compared with the battle end and the lobby at each look, and
  # keeps that capture and the last one before it (the victory display, which
  # leads straight to the battle end); it also notes a station back in the
  # lobby first. During the fight the watchers take no time from the games.
  # A look takes seconds on a busy machine: the lobby captured 5 seconds or
  # more (the battle end's time) after the start of the capture before it is
  # a late look, not a battle end that was skipped, and the round goes on
  # without its pictures. The captures are timed, not the comparisons
  # around them, which would make two close captures seem far apart.
  below() { awk -v d="$1" -v l="$2" 'BEGIN { exit !(d != "" && d < l) }'; }
  watch_end() {
    until round_over; do sleep 0.1; done
    local last_capture
    last_capture="$(now)"
    while :; do
      if below "$(distance_to "$1" QZ_BattleShutdown.jpg)" 0.06; then
        convert "$tmp/capture$1.ppm" "$tmp/battle-end$1.png"
        [ -f "$tmp/before$1.ppm" ] && convert "$tmp/before$1.ppm" "$tmp/victory$1.png"
        echo seen >"$tmp/ended$1"
        return
      fi
      if below "$(compare -metric RMSE "$tmp/screen$1.png" "$tmp/reference-Lobby.Outline.jpg.png" null: 2>&1 |
        sed 's/.*(\(.*\))/\1/')" 0.15; then
        awk -v a="$last_capture" -v b="$(cut -d' ' -f2 "$tmp/capture-time$1")" \
          'BEGIN { printf "%s %.1f\n", (b - a >= 5 ? "late" : "lobby"), b - a }' >"$tmp/ended$1"
        return
      fi
      last_capture="$(cut -d' ' -f1 "$tmp/capture-time$1")"
      mv -f "$tmp/capture$1.ppm" "$tmp/before$1.ppm"
      sleep 0.2
    done
  }
  start_watchers() {
    local image
    for image in QZ_BattleShutdown.jpg Lobby.Outline.jpg; do
      convert "$run_dir/Visuals/$image" -resize '128x96!' "$tmp/reference-$image.png"
    done
    watch_end 0 & watcher[0]=$!
    watch_end 1 & watcher[1]=$!
  }
  for s in 0 1; do profile_written "$s" && fail "${names[$s]}: a profile file before the round ended"; done
  start_watchers
  for round in $(seq 60); do
    round_over && break
    # Both walk in until the bodies hold each other apart (some 1.3 between
    # them) before each stroke: a struck fighter staggers back, and on a
    # busy machine a short step is as long as its frames, so the strokes
    # always start from the same place.
    both key_down w
    sleep 0.5
    both key_up w
    sleep 0.3
    round_over && break
    attack 0 ${strokes[(round - 1) % ${#strokes[@]}]}
    sleep 0.8
    shot "fight-$round"
  done
  round_over || fail "no round end after 60 strokes"

  ended() { [ -s "$tmp/ended$1" ]; }
  for s in 0 1; do
    # The victory display and the battle end take 17 seconds of the game's clock.
    for _ in $(seq 1200); do ended "$s" && break; sleep 0.1; done
    kill "${watcher[$s]}" 2>/dev/null
    ended "$s" || fail "${names[$s]}: no battle end seen"
    read -r how took <"$tmp/ended$s"
    case "$how" in
      lobby) fail "${names[$s]}: back in the lobby ${took} s after a capture that showed no battle end" ;;
      late) echo "note: ${names[$s]}: its captures came ${took} s apart at the battle end, which was not seen" ;;
    esac
  done
  step=$((step + 1))
  for s in 0 1; do
    [ "$(cut -d' ' -f1 "$tmp/ended$s")" = seen ] || continue
    [ -f "$tmp/victory$s.png" ] || fail "${names[$s]}: no screenshot of the victory display"
    cp "$tmp/victory$s.png" "$shots/${names[$s]}/$(printf %02d "$step")-victory.png"
  done
  step=$((step + 1))
  for s in 0 1; do
    [ -f "$tmp/battle-end$s.png" ] && cp "$tmp/battle-end$s.png" "$shots/${names[$s]}/$(printf %02d "$step")-battle-end.png"
  done

  for s in 0 1; do
    for _ in $(seq 100); do
      looks_like "$s" Lobby.Outline.jpg 0.15 && break
      sleep 0.2
    done
    looks_like "$s" Lobby.Outline.jpg 0.15 || fail "${names[$s]}: not back in the lobby"
  done
  wait_title 0 "Kestrival - Game Running as HOST"
  wait_title 1 "Kestrival - Game Running as CLIENT"
  shot lobby-again

  # The profile screen's back button writes the profile file.
  both reach 100 400 "Kestrival - Main Menu"
  both reach 650 520 "0"
  shot profiles
  both reach 100 680 "Kestrival - Main Menu"
  check_profile 0 1 0 0 0
  check_profile 1 0 0 0 1
  for line in "H: You have just successfully initialized the server." "H: Health created." "H: States created."; do
    grep -qF "$line" "${work[0]}/NetLog.txt" || fail "host: no '$line' in its network log"
  done
  for line in "C: Successfully joined the session." "C: States created."; do
    grep -qF "$line" "${work[1]}/NetLog.txt" || fail "client: no '$line' in its network log"
  done
  for s in 0 1; do
    if grep -E "gone|Failed|FAILED" "${work[$s]}/NetLog.txt"; then fail "${names[$s]}: a failure in its network log"; fi
  done
fi
# Esc ends the game on its press, and stays held: the X server keeps a
# release sent just after the game has gone waiting for minutes.
both key_down Escape

for s in 0 1; do
  for _ in $(seq 1200); do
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
