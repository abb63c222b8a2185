#!/usr/bin/env bash
# The virtual X servers that the tests start, all with the same arguments.
#
# -noreset: by default Xvfb resets when its last client disconnects, and a
# client connecting at that moment is dropped during its handshake. A test
# that polls for a window (xdotool, xwininfo) is often the only client while
# the game starts, so the game's connection fell to the reset and SDL went on
# with its offscreen driver: "no display" on a display that was there.
#
# Sourced: defines krv_xvfb_args for scripts that start Xvfb themselves.
# Run: xvfb.sh COMMAND ARGS... runs the command on a display of its own.
krv_xvfb_args=(-screen 0 1280x1024x24 -nolisten tcp -noreset)

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  exec xvfb-run -a -s "${krv_xvfb_args[*]}" "$@"
fi
