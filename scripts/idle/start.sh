#!/usr/bin/env bash
# Starts the game fresh on $DISPLAY and clicks it to the first text wait; prints its pid. The game
# is the one of $B, else of build/test/bin, else of build/release/bin (the folder ./run makes).
# KQ_IDLE_CPU=N runs it on processor N alone (keep everything else off N to measure a core of its own).
. "$(dirname "$0")/env.sh"
top=$(cd "$(dirname "$0")/../.." && pwd)
if [ -z "${B:-}" ]; then
  B=$top/build/test/bin
  [ -x "$B/kq7735" ] || B=$top/build/release/bin
fi
if [ ! -x "$B/kq7735" ] || [ ! -x "$B/register_demo" ]; then
  echo "start.sh: no kq7735 or register_demo in $B (B names the folder of a game)" >&2
  exit 1
fi
[ -f $M/game.pid ] && kill "$(cat $M/game.pid)" 2>/dev/null && sleep 1
rm -rf $M/run $M/home $M/docs $M/registry
mkdir -p $XDG_RUNTIME_DIR $HOME $KQ_DOCUMENTS_DIR && chmod 700 $XDG_RUNTIME_DIR
$B/register_demo $B >/dev/null
${KQ_IDLE_CPU:+taskset -c "$KQ_IDLE_CPU"} $B/kq7735 > $M/game.log 2>&1 & echo $! > $M/game.pid
sleep 12                                   # logo, then the title
xdotool mousemove 640 467 && sleep 0.3 && xdotool click 1   # はじめから
sleep 6
import -window root $M/wait.png
cat $M/game.pid
