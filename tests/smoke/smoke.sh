#!/usr/bin/env bash
# Starts the real game binary on a display of its own and ends it the ways a
# player does. Usage: smoke.sh <kestrival> <close_window> <case>
#   esc        Esc ends the program with exit code 0
#   close      closing the window ends it with exit code 0
#   nodisplay  without a display it says so and exits non-zero, without a crash,
#              whichever video driver SDL would fall back to
#   invisible  SDL's offscreen and dummy drivers are refused in the same way
#   nodata     without its data folders it names the missing one and exits non-zero
#   lostdisplay  the X server ends under the running game: a message and exit code 3, no abort;
#              SIGPIPE first, which a write to the server's socket raises once it is gone
#   lostwhilehiding  the X server ends while the game hides its window after SIGTERM (held
#              there with gdb): SDL's wait for the unmap never returns, and the game ends
#              with exit code 3 some five seconds later all the same (77 without gdb)
#   signalatbox  without a sound device start-up stops at a message box until someone
#              answers it; SIGTERM and SIGINT there end the game as at any other time
#              (exit code 0), and the box with it. The time each took is printed.
#   signalatstart  without a sound device, SIGTERM or SIGINT at moments of start-up
#              before the box: the game ends and no box shows or stays
#   killatbox  the game killed (SIGKILL) at the message box: the box goes with it
#   noglx      a display without GLX: a box and a line say so, and once the box is
#              answered the game ends with exit code 4
#   depth16    a 16-bit screen: the game shows its splash screen (not a black window),
#              and Esc ends it with exit code 0
#   oldgl      a display whose OpenGL is below 2.1 (1.4, 2.0): the renderer's box and
#              a line that names the version offered; once the box is answered the
#              game ends with exit code 4. The time each took is printed.
set -u
game="$1"; closer="$2"; case_="$3"
# Each wait ends as soon as what it waits for happens; the limit only ends a
# hang, far above what a sanitizer build takes on a loaded machine.
guard=120
. "$(dirname "$0")/../support/xvfb.sh"

# A non-zero exit code that is not a signal, and the output says $3.
expect_refusal() {
  local out="$1" code="$2" words="$3"
  echo "$out"
  [ "$code" -ne 0 ] && [ "$code" -lt 128 ] || { echo "FAIL: exit code $code"; exit 1; }
  echo "$out" | grep -qi -- "$words" || { echo "FAIL: nothing says $words"; exit 1; }
}

# The content beside the binary, linked into the current folder.
link_content() {
  for d in Visuals sounds; do [ -d "$(dirname "$game")/$d" ] && ln -s "$(dirname "$game")/$d" "$d"; done
}

# The game in its main loop (start-up over: icon set, signal handlers in),
# as its splash screen's title says; the guard only ends a hang.
wait_running() {
  local deadline=$((SECONDS + guard))
  until [ "$(timeout 20 xdotool getwindowname "$1" 2>/dev/null)" = "Kestrival - Splash Screen" ]; do
    [ $SECONDS -lt $deadline ] && kill -0 "$2" 2>/dev/null ||
      { echo "FAIL: the game did not reach its splash screen"; cat game.out; kill -9 "$2" 2>/dev/null; return 1; }
    sleep 0.1
  done
}

# A display of the case's own, with further arguments for its server: the
# work folder with the content is the current one, $xpid the server's.
own_display() {
  work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
  cd "$work" && link_content
  krv_xvfb "$work/display" "$@" >/dev/null 2>&1
  xpid=$!
  for _ in $(seq $((guard * 10))); do [ -s "$work/display" ] && break; sleep 0.1; done
  export DISPLAY=":$(head -1 "$work/display")"
}

# The game on the display of the case's own, in its main loop: $pid, $wid.
start_running() {
  ALSOFT_DRIVERS=null LD_PRELOAD="$("$(dirname "$0")/../support/asan_gl_preload.sh" "$game")" "$game" >game.out 2>&1 &
  pid=$!
  wid=$(timeout "$guard" xdotool search --sync --name '^Kestrival' 2>/dev/null | head -1)
  [ -n "$wid" ] || { echo "FAIL: no window titled Kestrival"; cat game.out; kill -9 $pid $xpid; exit 1; }
  wait_running "$wid" $pid || { kill -9 $xpid; exit 1; }
}

case "$case_" in
  nodisplay)
    cd "$(mktemp -d)" && link_content
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER timeout -s KILL "$guard" "$game" 2>&1); code=$?
    expect_refusal "$out" $code "display"; echo "PASS"; exit 0 ;;
  invisible)
    cd "$(mktemp -d)" && link_content
    for driver in offscreen dummy; do
      out=$(SDL_VIDEODRIVER=$driver timeout -s KILL "$guard" "$game" 2>&1); code=$?
      expect_refusal "$out" $code "display"
    done
    echo "PASS"; exit 0 ;;
  nodata)
    cd "$(mktemp -d)"
    out=$(timeout -s KILL "$guard" "$game" 2>&1); code=$?
    expect_refusal "$out" $code '"Visuals" is missing'
    mkdir visuals  # the folder in any letter case will do
    out=$(timeout -s KILL "$guard" "$game" 2>&1); code=$?
    expect_refusal "$out" $code '"sounds" is missing'
    echo "PASS"; exit 0 ;;
  lostdisplay)
    # A display of our own that the test can end.
    own_display
    start_running
    kill -PIPE $pid
    kill $xpid; wait $xpid 2>/dev/null
    for _ in $(seq $((guard * 10))); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
    if kill -0 $pid 2>/dev/null; then echo "FAIL: still running $guard s after the display went"; kill -9 $pid; exit 1; fi
    wait $pid; code=$?
    expect_refusal "$(cat game.out)" $code "connection to the display was lost"
    [ $code -eq 3 ] || { echo "FAIL: exit code $code, not 3"; exit 1; }
    echo "PASS"; exit 0 ;;
  noglx|oldgl)
    # A display of its own for each run, without GLX where the case wants
    # none; the box is answered as a player does, with a click on its button.
    preload="$("$(dirname "$0")/../support/asan_gl_preload.sh" "$game")"
    no_graphics() {
      local caption="$1" words="$2" xargs="$3" id width height started took
      shift 3
      own_display $xargs
      started=$(date +%s%N)
      env "$@" ALSOFT_DRIVERS=null LD_PRELOAD="$preload" "$game" >game.out 2>&1 &
      pid=$!
      local deadline=$((SECONDS + guard))
      until id=$(timeout 20 xwininfo -name "$caption" 2>/dev/null | awk '/Window id:/ { print $4 }') && [ -n "$id" ]; do
        if ! kill -0 $pid 2>/dev/null || [ $SECONDS -ge $deadline ]; then
          wait $pid 2>/dev/null; echo "FAIL: no box \"$caption\" (exit code $?)"; cat game.out
          kill -9 $pid $xpid 2>/dev/null; exit 1
        fi
        sleep 0.1
      done
      width=$(timeout 20 xwininfo -id "$id" | awk '/Width:/ { print $2 }')
      height=$(timeout 20 xwininfo -id "$id" | awk '/Height:/ { print $2 }')
      # The box's one button sits in the middle of its lowest part.
      timeout 20 xdotool mousemove --window "$id" $((width / 2)) $((height - 40)) click 1
      for _ in $(seq $((guard * 10))); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
      if kill -0 $pid 2>/dev/null; then
        echo "FAIL: still running $guard s after its box was answered"; cat game.out; kill -9 $pid $xpid; exit 1
      fi
      wait $pid; code=$?
      took=$(( ($(date +%s%N) - started) / 1000000 ))
      kill $xpid; wait $xpid 2>/dev/null
      expect_refusal "$(cat game.out)" $code "$words"
      [ $code -eq 4 ] || { echo "FAIL: exit code $code, not 4"; exit 1; }
      echo "$* ${xargs}: exit code $code after $took ms, the box answered included"
      cd / && rm -rf "$work"
    }
    if [ "$case_" = noglx ]; then
      no_graphics Kestrival "the display refused it (GLX is not supported)" "-extension GLX"
    else
      for version in 1.4 2.0; do
        no_graphics "Direct3D Error" "the game needs OpenGL 2.1, and the display offers OpenGL $version" "" \
          MESA_GL_VERSION_OVERRIDE=$version
      done
    fi
    echo "PASS"; exit 0 ;;
  depth16)
    own_display -screen 0 1024x768x16
    start_running
    # The splash screen is bright in its middle; a window that took no frame is black.
    deadline=$((SECONDS + guard))
    until [ "$(timeout 20 import -window root -crop 400x200+312+384 -format '%[fx:mean > 0.1]' info: 2>/dev/null)" = 1 ]; do
      if [ $SECONDS -ge $deadline ] || ! kill -0 $pid 2>/dev/null; then
        echo "FAIL: the splash screen never showed on a 16-bit screen"; cat game.out; kill -9 $pid $xpid; exit 1
      fi
      sleep 0.2
    done
    xdotool keydown Escape
    for _ in $(seq $((guard * 10))); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
    if kill -0 $pid 2>/dev/null; then echo "FAIL: still running $guard s after Esc"; kill -9 $pid $xpid; exit 1; fi
    wait $pid; code=$?
    kill $xpid; wait $xpid 2>/dev/null
    cat game.out
    [ $code -eq 0 ] || { echo "FAIL: exit code $code"; exit 1; }
    echo "PASS"; exit 0 ;;
  lostwhilehiding)
    command -v gdb >/dev/null || { echo "SKIP: no gdb"; exit 77; }
    own_display
    ALSOFT_DRIVERS=null "$game" >game.out 2>&1 &
    pid=$!
    wid=$(timeout "$guard" xdotool search --sync --name '^Kestrival' 2>/dev/null | head -1)
    [ -n "$wid" ] || { echo "FAIL: no window titled Kestrival"; cat game.out; kill -9 $pid $xpid; exit 1; }
    wait_running "$wid" $pid || { kill -9 $xpid; exit 1; }
    # gdb holds the game where SIGTERM's close request hides the window, ends
    # the X server there and lets the game go on into the hiding.
    gdb -q -p $pid -batch -ex "handle SIGTERM nostop noprint pass" -ex "break SDL_HideWindow" -ex continue \
      -ex "shell kill -9 $xpid; sleep 0.5" -ex detach >gdb.out 2>&1 &
    gdbpid=$!
    for _ in $(seq $((guard * 10))); do grep -q "^Breakpoint 1 at" gdb.out && break; sleep 0.1; done
    grep -q "^Breakpoint 1 at" gdb.out || { echo "SKIP: gdb cannot hold the game"; cat gdb.out; kill -9 $pid $xpid $gdbpid; exit 77; }
    kill -TERM $pid
    wait $gdbpid
    grep -q "hit Breakpoint 1" gdb.out || { echo "FAIL: the game never hid its window"; cat gdb.out; kill -9 $pid $xpid; exit 1; }
    for _ in $(seq $((guard * 10))); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
    if kill -0 $pid 2>/dev/null; then echo "FAIL: still running $guard s after the display went"; kill -9 $pid; exit 1; fi
    wait $pid; code=$?
    expect_refusal "$(cat game.out)" $code "the display was lost and the program did not end by itself"
    [ $code -eq 3 ] || { echo "FAIL: exit code $code, not 3"; exit 1; }
    echo "PASS"; exit 0 ;;
esac

# Key events go to whichever window has the focus: a display of our own keeps
# tests that run in parallel apart.
if [ -z "${KRV_SMOKE_INNER:-}" ]; then
  KRV_SMOKE_INNER=1 exec "$(dirname "$0")/../support/xvfb.sh" "$0" "$@"
fi

work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
# The content beside the binary: a missing sound file stops start-up with a
# message box until someone answers it.
for d in Visuals sounds; do [ -d "$(dirname "$game")/$d" ] && ln -s "$(dirname "$game")/$d" "$work/$d"; done
cd "$work"

# An output list that names no backend: OpenAL Soft opens no device, and
# start-up stops at the "No sound output device" box. The background job is
# the game's own process from the start (exec): a signal sent early must not
# meet a shell of this script's, whose exit trap removes the work folder.
preload="$("$(dirname "$0")/../support/asan_gl_preload.sh" "$game")"
start_without_sound() {
  ALSOFT_DRIVERS=none LD_PRELOAD="$preload" exec env --default-signal=INT "$game" >game.out 2>&1 &
  pid=$!
}
# Each call to the display has a limit: one that connected while the game
# started may wait for good on a busy machine. Whoever waits asks again.
# (xdotool's search passes over the box's window: it has no class.)
box_shown() { timeout 20 xwininfo -name KRV_AUDIO_E_NODEVICE >/dev/null 2>&1; }
# Gone only on the server's word: a call that timed out or could not reach
# the display says nothing about the box.
box_gone() { timeout 20 xwininfo -name KRV_AUDIO_E_NODEVICE 2>&1 | grep -q "No window with name"; }
wait_box_shown() {
  local deadline=$((SECONDS + guard))
  until box_shown; do
    if ! kill -0 $pid 2>/dev/null || [ $SECONDS -ge $deadline ]; then
      echo "FAIL: no message box for the missing sound device"; cat game.out; kill -9 $pid 2>/dev/null; exit 1
    fi
    sleep 0.1
  done
}
wait_box_gone() {
  local deadline=$((SECONDS + guard))
  until box_gone; do
    [ $SECONDS -lt $deadline ] || { echo "FAIL: the message box outlived the game ($1)"; exit 1; }
    sleep 0.1
  done
}
# ended_by_signal SIG WHEN: the game, sent SIG, ends as at any other moment:
# exit code 0 once SDL's handler is in, the signal's own death before it.
ended_by_signal() {
  local sig="$1" when="$2" sent took
  sent=$(date +%s%N)
  kill -$sig $pid
  for _ in $(seq $((guard * 50))); do kill -0 $pid 2>/dev/null || break; sleep 0.02; done
  if kill -0 $pid 2>/dev/null; then
    echo "FAIL: still running $guard s after SIG$sig $when"; cat game.out; kill -9 $pid; exit 1
  fi
  took=$(( ($(date +%s%N) - sent) / 1000000 ))
  wait $pid; code=$?
  cat game.out
  echo "SIG$sig $when: exit code $code after $took ms"
  [ $code -eq 0 ] || [ $code -eq $((128 + $(kill -l $sig))) ] || { echo "FAIL: exit code $code"; exit 1; }
  wait_box_gone "SIG$sig $when"
}

case "$case_" in
  signalatbox|signalatstart|killatbox)
    # SIGINT reaches a program started in the background only with its default restored.
    env --default-signal=INT true 2>/dev/null || { echo "SKIP: env cannot restore SIGINT"; exit 77; } ;;
esac
case "$case_" in
  signalatbox)
    for sig in TERM INT; do
      start_without_sound
      wait_box_shown
      ended_by_signal $sig "at the message box"
      # SDL's handler was in: the game ended in order.
      [ $code -eq 0 ] || { echo "FAIL: exit code $code, not 0"; exit 1; }
    done
    echo "PASS"; exit 0 ;;
  signalatstart)
    # Moments on a quiet machine from before the window to the box; wherever
    # a busy machine puts them, the game must end.
    for when in "TERM 0.1" "INT 0.3" "TERM 0.5" "INT 0.8" "TERM 1.5"; do
      set -- $when
      start_without_sound
      sleep "$2"
      ended_by_signal "$1" "$2 s after start"
    done
    echo "PASS"; exit 0 ;;
  killatbox)
    start_without_sound
    wait_box_shown
    kill -KILL $pid; wait $pid 2>/dev/null
    wait_box_gone "SIGKILL at the message box"
    echo "PASS"; exit 0 ;;
esac

# No sound hardware is needed: OpenAL Soft's own null output.
ALSOFT_DRIVERS=null LD_PRELOAD="$("$(dirname "$0")/../support/asan_gl_preload.sh" "$game")" "$game" >game.out 2>&1 &
pid=$!
wid=$(timeout "$guard" xdotool search --sync --name '^Kestrival' 2>/dev/null | head -1)
if [ -z "$wid" ]; then
  echo "FAIL: no window titled Kestrival"; cat game.out; kill -9 $pid 2>/dev/null; exit 1
fi
wait_running "$wid" $pid || exit 1
# The window carries the game's icon (64 x 64 from the content).
icon=$(xprop -id "$wid" _NET_WM_ICON 2>/dev/null | head -c 200)
echo "$icon" | grep -q "Icon (64 x 64)" || { echo "FAIL: no window icon: $icon"; kill -9 $pid; exit 1; }
# The game reads the keyboard once a frame: Esc stays down until the game
# has ended, however long a busy machine's frame.
case "$case_" in
  esc) xdotool keydown Escape ;;
  close) "$closer" "$wid" ;;
  *) echo "unknown case $case_"; kill -9 $pid; exit 2 ;;
esac
for _ in $(seq $((guard * 10))); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
if kill -0 $pid 2>/dev/null; then
  echo "FAIL: still running $guard s after $case_"; cat game.out; kill -9 $pid; exit 1
fi
wait $pid; code=$?
cat game.out
[ $code -eq 0 ] || { echo "FAIL: exit code $code"; exit 1; }
echo "PASS"
