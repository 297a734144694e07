# shellcheck shell=bash
# Sourced by our scripts: one line per phase on the terminal ("building the
# program… 41 s") while the phase's own output (the package manager's, the
# build's) goes to a log file, shown only when the phase fails.
#
#   VANTREL_LOG   the log (default build/logs/<script>.log); scripts that call
#                 one another pass it on, so one run writes one log
#
#   phase LABEL COMMAND...   runs COMMAND quietly; on failure prints the
#                            phase's part of the log and exits with its status

: "${VANTREL_LOG:=$PWD/build/logs/$(basename "${0%.sh}").log}"
export VANTREL_LOG
mkdir -p "$(dirname "$VANTREL_LOG")"
[[ -n ${VANTREL_LOG_OPENED:-} ]] || { : >"$VANTREL_LOG"; export VANTREL_LOG_OPENED=1; }

phase() {
  local label=$1 start=$SECONDS from result=0
  shift
  from=$(($(stat -c %s "$VANTREL_LOG") + 1))
  printf '%s… ' "$label"
  printf '==== %s (%s)\n' "$label" "$(date '+%F %T')" >>"$VANTREL_LOG"
  # Errexit holds inside COMMAND only where its status is not tested (no if,
  # no ||), so it is read from $? with errexit off around it. Standard input
  # is not the terminal's: nothing in a phase can stop to ask.
  local errexit=0
  [[ $- == *e* ]] && errexit=1
  set +e
  ( set -e; "$@" ) >>"$VANTREL_LOG" 2>&1 </dev/null
  result=$?
  ((errexit)) && set -e
  if ((result == 0)); then
    printf '%s s\n' $((SECONDS - start))
    return 0
  fi
  printf 'failed after %s s (status %s). Its output, also in %s:\n' $((SECONDS - start)) "$result" "$VANTREL_LOG"
  tail -c +"$from" "$VANTREL_LOG"
  exit "$result"
}
