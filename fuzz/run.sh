#!/bin/sh
# Runs every fuzz target of the build directory $1 for $2 seconds, starting
# from the committed seeds, as many at once as this process has CPUs, each
# with its log $1/<target>.log. New inputs go to $1/corpus/<target>,
# findings to $1/<target>-crash-*; a finding ends the script, once every
# target is done, with the tail of the log of each that found one and a
# non-zero status.
set -e
# Absolute: the targets change their working directory, and libFuzzer writes
# a finding relative to the current one.
build=$(cd "$1" && pwd)
seconds=$2
cd "$(dirname "$0")/.."
targets="fuzz_inifile fuzz_pipeline fuzz_readers fuzz_index"
slots=$(nproc 2>/dev/null || getconf _NPROCESSORS_ONLN 2>/dev/null || echo 1)

# Runs one target; its exit status goes to $build/<target>.status.
fuzz_target() {
  mkdir -p "$build/corpus/$1"
  status=0
  "$build/fuzz/$1" -max_total_time="$seconds" -max_len=2048 -timeout=60 \
    -print_final_stats=1 -artifact_prefix="$build/$1-" \
    "$build/corpus/$1" "fuzz/corpus/$1" 2>"$build/$1.log" || status=$?
  echo "$status" >"$build/$1.status"
}

# A pipe that holds one line per free slot: a target takes one before it
# starts and gives it back when it ends.
fifo="$build/fuzz-slots.$$"
rm -f "$fifo"
mkfifo "$fifo"
exec 3<>"$fifo"
rm -f "$fifo"
i=0
while [ "$i" -lt "$slots" ]; do
  echo >&3
  i=$((i + 1))
done
for target in $targets; do
  read -r slot <&3
  rm -f "$build/$target.status"
  echo "fuzzing $target for $seconds s"
  { fuzz_target "$target"; echo >&3; } &
done
wait
exec 3>&-

failed=0
for target in $targets; do
  status=$(cat "$build/$target.status" 2>/dev/null || echo missing)
  if [ "$status" = 0 ]; then
    echo "$target:"
    grep -E '^stat::number_of_executed_units|^stat::average_exec_per_sec|^Done' "$build/$target.log"
  else
    echo "$target failed (status $status); the end of $build/$target.log:"
    tail -n 60 "$build/$target.log"
    failed=1
  fi
done
exit "$failed"
