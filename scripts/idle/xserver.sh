#!/usr/bin/env bash
# Starts Xvfb on $DISPLAY with openbox on it (once).
. "$(dirname "$0")/env.sh"
mkdir -p $M
if ! xdpyinfo >/dev/null 2>&1; then
  Xvfb "$DISPLAY" -screen 0 1280x800x24 >$M/xvfb.log 2>&1 & echo $! > $M/xvfb.pid
  sleep 1
  openbox >$M/openbox.log 2>&1 & echo $! > $M/openbox.pid
  sleep 1
fi
