# Sourced by the real-window scripts: the game's cursor put on a place of its
# back buffer, and a click there, through xdotool.
#
# The game moves its own cursor two back-buffer pixels per mouse unit and
# stops it at the screen's edges after each frame: a long move up and left
# puts it at (0, 0) wherever it was, and from there every target is exact.
# But a frame sums all the motion that came since the last one before it
# stops the cursor, so a long frame that takes both moves adds them and
# lands at (0, 0). No pause between the moves can prevent that. The input
# layer, however, never lets one frame take two changes of the same button:
# a press and release of the middle button (which the game does not read)
# between the moves puts them in different frames, however long the frames
# are. One xdotool call sends it all, so the display gets it in this order.
#
# COMMAND is xdotool, or what runs it on a station's display.

# krv_cursor_to X Y COMMAND...
krv_cursor_to() {
  local x="$1" y="$2"
  shift 2
  "$@" mousemove_relative -- -1500 -1500 click 2 mousemove_relative -- "$((x / 2))" "$((y / 2))"
}

# krv_click_at X Y COMMAND...: the left button pressed there and released.
# The press and the release are two changes of one button, so they reach
# the game in two frames: it sees the press, with the cursor on the place.
krv_click_at() {
  local x="$1" y="$2"
  shift 2
  "$@" mousemove_relative -- -1500 -1500 click 2 mousemove_relative -- "$((x / 2))" "$((y / 2))" \
    mousedown 1 mouseup 1
}
