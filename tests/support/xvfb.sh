#!/usr/bin/env bash
# The virtual X servers that the tests start, all with the same arguments.
#
# -noreset: by default Xvfb resets when its last client disconnects, and a
# client connecting at that moment is dropped during its handshake. A test
# that polls for a window (xdotool, xwininfo) is often the only client while
# the game starts, so the game's connection fell to the reset and SDL went on
# with its offscreen driver: "no display" on a display that was there.
#
# Sourced: krv_xvfb FILE starts such a server in the background on a free
# display, whose number it writes to FILE (a file or a fifo, opened by the
# server's process, so a fifo's reader may come later); $! is then its pid.
# Further arguments go to the server.
# Run: xvfb.sh COMMAND ARGS... runs the command on a display of its own.
krv_xvfb_screen=(-screen 0 1280x1024x24 -nolisten tcp)
krv_xvfb() { Xvfb -noreset "${krv_xvfb_screen[@]}" "${@:2}" -displayfd 3 3>"$1" & }

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  exec xvfb-run -a -s "-noreset ${krv_xvfb_screen[*]}" "$@"
fi
