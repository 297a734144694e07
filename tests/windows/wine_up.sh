#!/usr/bin/env bash
# Prepares one Wine session for a test run: a fresh prefix in the build tree, a
# display of its own, and a persistent server started first, so that Wine's
# background processes get their output sent to files and never hold the
# test runner's pipes.
# Usage: wine_up.sh STATE_DIR
set -euo pipefail
state=$1
if [[ -f $state/xvfb.pid ]]; then "$(dirname "$0")/wine_down.sh" "$state" || true; fi
rm -rf "$state"
mkdir -p "$state"
export WINEPREFIX=$state/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

exec 3>"$state/display"
setsid Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >"$state/xvfb.log" 2>&1 </dev/null &
echo $! >"$state/xvfb.pid"
exec 3>&-
for _ in $(seq 100); do [[ -s $state/display ]] && break; sleep 0.1; done
[[ -s $state/display ]] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(cat "$state/display")

mkdir -p "$WINEPREFIX"
# Kept alive between the tests; it ends by itself a minute after the last
# program should the run be cut short before wine_down.sh.
timeout 30 wineserver -p60 >"$state/wineserver.log" 2>&1 </dev/null
timeout 180 wineboot -i >"$state/wineboot.log" 2>&1 </dev/null
timeout 60 wineserver -w >/dev/null 2>&1 </dev/null || true
echo "prefix ready: $WINEPREFIX on display $DISPLAY"
