#!/bin/sh
# Runs every fuzz target of a fuzz build for a short time on a copy of its
# seed corpus (fuzz/corpus/<name>/, the target's name without "_fuzz"), a
# few at a time; fails when one of them finds something or has no seeds.
#   fuzz/smoke.sh BUILD_DIR SECONDS PARALLEL
# A finding is kept in BUILD_DIR/fuzz-findings/<target>/ with the log.
set -u
build=${1:-build-fuzz}
seconds=${2:-30}
parallel=${3:-4}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/tarvelo-fuzz-smoke.XXXXXX)
trap 'rm -rf "$work"' EXIT INT TERM

run_one() {
  target=$(basename "$1")
  name=${target%_fuzz}
  findings="$build/fuzz-findings/$name"
  rm -rf "$findings"; mkdir -p "$findings" "$work/$name"
  seeds="$here/corpus/$name"
  [ -d "$seeds" ] || seeds="$here/corpus/$target"
  if ! ls "$seeds"/* > /dev/null 2>&1; then
    echo "fuzz $name: no seed corpus in fuzz/corpus/$name/"
    return 1
  fi
  cp "$seeds"/* "$work/$name"/
  if "$1" -max_total_time="$seconds" -timeout=10 -max_len=16384 -print_final_stats=1 \
       -artifact_prefix="$findings/" "$work/$name" > "$findings/log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$findings/log")
    echo "fuzz $name: ${runs:-?} runs in ${seconds} s, nothing found"
    rm -rf "$findings"
  else
    echo "fuzz $name: FOUND A FAULT, see $findings/"
    grep -a -m 5 -E 'ERROR|SUMMARY|runtime error' "$findings/log"
    return 1
  fi
}

targets=$(ls "$build"/fuzz/*_fuzz 2>/dev/null)
[ -n "$targets" ] || { echo "no fuzz targets in $build/fuzz"; exit 1; }
failed=0
# Batches of $parallel targets at a time.
set -- $targets
while [ $# -gt 0 ]; do
  pids=""
  n=0
  while [ $# -gt 0 ] && [ $n -lt "$parallel" ]; do
    run_one "$1" & pids="$pids $!"
    shift; n=$((n + 1))
  done
  for p in $pids; do wait "$p" || failed=1; done
done
exit $failed
