#!/usr/bin/env bash
# Runs one libFuzzer target from its committed seeds for VANTREL_FUZZ_SECONDS
# (default 20) and prints how many inputs it ran; ctest's entry for each
# target (label fuzz) and tools/fuzz.sh both come here.
#
#   run_fuzzer.sh FUZZER SEEDS WORKDIR
#
# New inputs go to WORKDIR/new, never into the seeds; WORKDIR is emptied
# first, and a crashing input stays there as crash-*.
set -euo pipefail
fuzzer=$1 seeds=$2 work=$3
seconds=${VANTREL_FUZZ_SECONDS:-20}
name=$(basename "$fuzzer")

rm -rf "$work"
mkdir -p "$work/new" "$work/tmp"
log=$work/fuzz.log
status=0
TMPDIR=$work/tmp ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 \
  -artifact_prefix="$work/" "$work/new" "$seeds" >"$log" 2>&1 || status=$?
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
echo "$name: ${runs:-?} inputs in $seconds s" | tee "$work/summary.txt"
if ((status != 0)); then
  echo "$name FAILED:"
  tail -60 "$log"
  for crash in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*; do
    [ -e "$crash" ] && echo "kept $crash"
  done
fi
exit $status
