#!/usr/bin/env bash
# Runs one Windows program under Wine in this run's prefix and display. The
# program's output goes to files first and is shown afterwards: anything Wine
# starts in the background inherits those files, not the caller's pipes.
# Usage: wine_run.sh STATE_DIR PROGRAM [ARGS...]
set -uo pipefail
state=$1
shift
export WINEPREFIX=$state/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
[[ -s $state/display ]] && export DISPLAY=:$(cat "$state/display")
out=$(mktemp -d "$state/run.XXXXXX")
wine "$@" >"$out/stdout" 2>"$out/stderr" </dev/null
rc=$?
cat "$out/stdout"
cat "$out/stderr" >&2
rm -rf "$out"
exit $rc
