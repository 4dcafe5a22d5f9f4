#!/bin/sh
# Runs every fuzz target of the build directory $1 for $2 seconds, starting
# from the committed seeds. New inputs go to $1/corpus/<target>, findings to
# $1/<target>-crash-*; a finding ends the script with a non-zero status.
set -e
# Absolute: the targets change their working directory, and libFuzzer writes
# a finding relative to the current one.
build=$(cd "$1" && pwd)
seconds=$2
cd "$(dirname "$0")/.."
for target in fuzz_inifile fuzz_pipeline fuzz_readers; do
  mkdir -p "$build/corpus/$target"
  echo "fuzzing $target for $seconds s"
  "$build/fuzz/$target" -max_total_time="$seconds" -max_len=2048 -timeout=60 \
    -print_final_stats=1 -artifact_prefix="$build/$target-" \
    "$build/corpus/$target" "fuzz/corpus/$target" 2>"$build/$target.log" ||
    { tail -n 60 "$build/$target.log"; exit 1; }
  grep -E '^stat::number_of_executed_units|^Done' "$build/$target.log"
done
