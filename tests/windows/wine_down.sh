#!/usr/bin/env bash
# Ends this run's Wine session: its own server (never another prefix's) and
# its display.
# Usage: wine_down.sh STATE_DIR
set -uo pipefail
state=$1
WINEPREFIX=$state/prefix timeout 30 wineserver -k >/dev/null 2>&1 </dev/null
if [[ -f $state/xvfb.pid ]]; then
  kill "$(cat "$state/xvfb.pid")" 2>/dev/null
  rm -f "$state/xvfb.pid"
fi
exit 0
