#!/bin/sh
# Benchmarks build/strmine against the sort-only baseline build/sort_baseline
# (make bench). Every run is sequential, in a scratch directory under
# bench/data/run/, pinned with taskset to as many cores as it may use and
# timed with GNU time; the SHA-256 of its output and the peak allocated size
# of its scratch directory are kept beside the times. The tables go to
# standard output and to bench/data/report.md, the speed-up plot to
# bench/data/speedup.png.
#
#   BENCH_QUICK=1 sh bench/run.sh   smoke run on inputs of 0.5 to 20 MB
#   BENCH_FULL=1 sh bench/run.sh    every run at 200 MB too, and the big
#                                   cases of 1 and 2 GB (takes hours)
#   BUILD=DIR sh bench/run.sh       binaries from DIR instead of build/
#   BENCH_BEFORE=DIR sh bench/run.sh  the results directory of an earlier
#                                   run (a copy of bench/data/results): the
#                                   report sets its stage times and output
#                                   checksums beside this run's
#   BENCH_COMPARE=1 BEFORE_BUILD=DIR sh bench/run.sh
#                                   only the old binary of DIR against the
#                                   new one on dna_200 and two_200 (with
#                                   BENCH_QUICK, on 2 MB): three alternating
#                                   runs each, the least counting; tables to
#                                   bench/data/compare.md
#   BENCH_DATA=DIR sh bench/run.sh  inputs from DIR where it has them (it is
#                                   only read; missing ones go to bench/data/)
#   BENCH_SAMPLE_MS=N sh bench/run.sh  the scratch space sampled every N ms
#                                   (default 50, 2 with BENCH_QUICK)
#   BENCH_CORES=LIST sh bench/run.sh  the cores to pin to (taskset list such
#                                   as 0-7 or 12,13,14; default: all this
#                                   process may run on); one-core runs use
#                                   the first, N-thread runs the first N
#   BENCH_CASES='PATTERN...' sh bench/run.sh
#                                   only the cases whose names match one of
#                                   the shell patterns, such as
#                                   'dna_200 two_1000*' with BENCH_FULL (the
#                                   others' inputs are not generated either);
#                                   in a comparison, dna_200 and two_200
#   BENCH_SPACE_WAIT=S BENCH_SPACE_SPARE_GB=G sh bench/run.sh
#                                   a big case waits up to S seconds (polling
#                                   every 30) for its scratch estimate and
#                                   inputs plus G GB to be free on the
#                                   scratch disk, before it is skipped
#                                   (default 0 and 0)
set -e

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${BUILD:-$ROOT/build}" 2>/dev/null && pwd) || {
  echo "run.sh: build directory ${BUILD:-$ROOT/build} missing: run make first" >&2
  exit 1
}
STRMINE=$BUILD/strmine
BASELINE=$BUILD/sort_baseline
DATA=$ROOT/bench/data
INPUTS=${BENCH_DATA:-$DATA}
RESULTS=$DATA/results
[ -n "$BENCH_COMPARE" ] && RESULTS=$DATA/compare
SCRATCH=$DATA/run
TIME=/usr/bin/time

die() {
  echo "run.sh: $*" >&2
  exit 1
}

for bin in "$STRMINE" "$BASELINE"; do
  [ -x "$bin" ] || die "$bin not found or not executable: run make first"
done
if [ -n "$BENCH_COMPARE" ]; then
  [ -n "$BEFORE_BUILD" ] || die "BENCH_COMPARE needs BEFORE_BUILD=DIR, the build of the old binary"
  BEFORE_STRMINE=$(cd "$BEFORE_BUILD" 2>/dev/null && pwd)/strmine
  [ -x "$BEFORE_STRMINE" ] || die "$BEFORE_BUILD/strmine not found or not executable"
fi
[ -x "$TIME" ] || die "$TIME (GNU time) not found: apt-get install time"
command -v taskset >/dev/null || die "taskset not found: apt-get install util-linux"
command -v python3 >/dev/null || die "python3 not found"
[ -d "$INPUTS" ] || mkdir -p "$INPUTS" 2>/dev/null || die "input directory $INPUTS missing"

# The cores, one per word, from a taskset list such as 0-3,8,10-11.
expand_cores() {
  echo "$1" | tr ',' '\n' | awk -F- 'NF == 2 { for (i = $1; i <= $2; i++) print i; next } NF == 1 { print $1 }' |
    tr '\n' ' '
}
CORE_LIST=$(expand_cores "${BENCH_CORES:-$(taskset -pc $$ | sed 's/.*: *//')}")
NCORES=$(echo $CORE_LIST | wc -w)
[ "$NCORES" -ge 1 ] || die "no cores in BENCH_CORES=$BENCH_CORES"

# selected NAME: whether case NAME runs: no BENCH_CASES, or NAME matches one
# of its shell patterns (taken as patterns, not as file names).
selected() {
  [ -z "$BENCH_CASES" ] && return 0
  set -f
  for pattern in $BENCH_CASES; do
    # shellcheck disable=SC2254 # the pattern is meant to match
    case $1 in
      $pattern)
        set +f
        return 0 ;;
    esac
  done
  set +f
  return 1
}

# any_selected NAME...: whether one of the cases NAME runs.
any_selected() {
  for case_name in "$@"; do
    selected "$case_name" && return 0
  done
  return 1
}

# cores_for N: the first N cores as a taskset list.
cores_for() {
  echo $CORE_LIST | tr ' ' '\n' | head -n "$1" | paste -s -d, -
}

# Sizes in MB. The default leaves out the 200 MB runs of the natural text,
# of several databases, of the threaded two-database run and of the output
# modes, which take most of the time; BENCH_FULL=1 adds them and takes the
# least of three runs at 50 MB too. THREAD_SIZE is the size of the speed-up
# curve.
# BIG is the size of the big cases, and COPIES the number of shuffled copies
# of the LARGE input in the case past the memory.
COPIES=10
if [ -n "$BENCH_QUICK" ]; then
  SMALL=0.5 MID=1 LARGE=2 BIG=5 THREAD_SIZE=0.5 SMALL_REPS=1 MID_REPS=1 BENCH_FULL=1
  # Runs of a few milliseconds: the scratch sampler looks more often.
  BENCH_SAMPLE_MS=${BENCH_SAMPLE_MS:-2}
  export BENCH_SAMPLE_MS
else
  SMALL=10 MID=50 LARGE=200 BIG=1000 THREAD_SIZE=20 SMALL_REPS=3 MID_REPS=1
  [ -n "$BENCH_FULL" ] && MID_REPS=3
fi
DNA_SIZES="$SMALL $MID $LARGE"
TEXT_SIZES="$SMALL $MID"
MULTI_SIZES=$MID
LATER_SIZES="$SMALL $MID"
MODE_SIZES=$MID
if [ -n "$BENCH_FULL" ]; then
  TEXT_SIZES="$TEXT_SIZES $LARGE"
  MULTI_SIZES="$MULTI_SIZES $LARGE"
  LATER_SIZES="$LATER_SIZES $LARGE"
  MODE_SIZES="$MODE_SIZES $LARGE"
fi

# Thread counts of the speed-up curve, capped at the cores; the targets are
# shown at 8 threads, or at all cores where there are fewer.
THREAD_COUNTS=""
for n in 1 2 4 8 15; do
  if [ "$n" -lt "$NCORES" ]; then THREAD_COUNTS="$THREAD_COUNTS $n"; fi
done
if [ "$NCORES" -le 15 ]; then THREAD_COUNTS="$THREAD_COUNTS $NCORES"; else THREAD_COUNTS="$THREAD_COUNTS 15"; fi
TARGET_THREADS=8
if [ "$NCORES" -lt 8 ]; then TARGET_THREADS=$NCORES; fi

mkdir -p "$DATA"
rm -rf "$RESULTS" "$SCRATCH" "$DATA/speedup.png" "$DATA/speedup.dat"
mkdir -p "$RESULTS/case" "$RESULTS/base" "$SCRATCH"
: >"$RESULTS/cases.tsv"
: >"$RESULTS/sizes.tsv"
: >"$RESULTS/skipped.tsv"
: >"$RESULTS/sorts.tsv"
: >"$RESULTS/jobs.tsv"
printf 'mid\t%s\nlarge\t%s\nbig\t%s\nthread_size\t%s\ncores\t%s\ntarget_threads\t%s\n' \
  "$MID" "$LARGE" "$BIG" "$THREAD_SIZE" "$(cores_for "$NCORES")" "$TARGET_THREADS" \
  >"$RESULTS/settings.tsv"
[ -n "$BENCH_CASES" ] && printf 'cases\t%s\n' "$BENCH_CASES" >>"$RESULTS/settings.tsv"

# help_of BIN [SUBCOMMAND]: the options a binary (or one of its subcommands)
# has, from its --help (run in the scratch directory: a binary without
# options takes --help for an init file).
help_of() {
  (cd "$SCRATCH" && "$@" --help 2>&1 || true)
  rm -rf "$SCRATCH" && mkdir -p "$SCRATCH"
}
HELP=$(help_of "$STRMINE")
has_option() {
  case $HELP in
    *"$1"*) return 0 ;;
  esac
  return 1
}
# one_thread_option HELP: --threads 1 where the help lists --threads.
one_thread_option() {
  case $1 in
    *--threads*) echo "--threads 1" ;;
  esac
}
ONE_THREAD=$(one_thread_option "$HELP")

# skip WHAT REASON: notes in the report that cases were not run.
skip() {
  echo "skipping $1: $2" >&2
  printf '%s\t%s\n' "$1" "$2" >>"$RESULTS/skipped.tsv"
}

# from_inputs FILE: links bench/data/FILE to BENCH_DATA's FILE (a file or a
# directory) where that has it; false where it has not.
from_inputs() {
  [ -s "$INPUTS/$1" ] || return 1
  ln -sf "$(cd "$INPUTS" && pwd)/$1" "$DATA/$1"
}

# input KIND MB: the name of the input file KIND_MB.txt in bench/data/. It is
# linked from BENCH_DATA when that has it, else generated once.
input() {
  file=$1_$2.txt
  if [ ! -s "$DATA/$file" ] && ! from_inputs "$file"; then
    echo "generating $file" >&2
    python3 "$ROOT/bench/gen.py" "$1" "$2" "$DATA/$file"
  fi
  grep -q "^$file	" "$RESULTS/sizes.tsv" ||
    printf '%s\t%s\n' "$file" "$(wc -c <"$DATA/$file")" >>"$RESULTS/sizes.tsv"
  echo "$file"
}

# copies_input FILE [COUNT]: the input of COUNT (default COPIES) shuffled
# copies of FILE, generated once.
copies_input() {
  count=${2:-$COPIES}
  file=${1%.txt}-x$count.txt
  if [ ! -s "$DATA/$file" ]; then
    echo "generating $file" >&2
    python3 "$ROOT/bench/gen.py" copies "$DATA/$1" "$count" "$DATA/$file"
  fi
  grep -q "^$file	" "$RESULTS/sizes.tsv" ||
    printf '%s\t%s\n' "$file" "$(wc -c <"$DATA/$file")" >>"$RESULTS/sizes.tsv"
  echo "$file"
}

lines_of() {
  wc -l <"$DATA/$1" | tr -d ' '
}

# frequent FILE LINK: the range LINK:FILE:MINF:MAXF of a first database, minf
# at 1% of its lines and maxf all of them.
frequent() {
  n=$(lines_of "$1")
  echo "$2:$1:$((n / 100)):$n"
}

# tally OUTDIR: the line and byte counts of wc -l -c on standard input into
# OUTDIR/lines and OUTDIR/bytes.
tally() {
  read -r counted_lines counted_bytes
  echo "$counted_lines" >"$1/lines"
  echo "$counted_bytes" >"$1/bytes"
}

# timed OUTDIR NCORES WATCH CMD...: runs CMD pinned to the first NCORES cores
# under GNU time in the current directory, its standard output counted into
# OUTDIR/lines and OUTDIR/bytes and hashed into OUTDIR/sha256; unless WATCH is
# -, the peak allocated size of the files CMD creates in directory WATCH goes
# to OUTDIR/scratch_peak. With TO_FILE set, the output goes to the file
# OUTDIR/output, whose first line is kept in OUTDIR/first_line and which is
# removed once counted. Stops the bench if CMD fails.
timed() {
  out=$1 cores=$(cores_for "$2") watch=$3
  shift 3
  mkdir -p "$out"
  set -- taskset -c "$cores" "$TIME" -v -o "$out/time.txt" "$@"
  if [ "$watch" != - ]; then
    set -- python3 "$ROOT/bench/scratch_peak.py" "$watch" "$out/scratch_peak" "$@"
  fi
  if [ -n "$TO_FILE" ]; then
    { "$@" >"$out/output" || echo $? >"$out/status"; }
    wc -l -c <"$out/output" | tally "$out"
    sha256sum <"$out/output" | cut -d' ' -f1 >"$out/sha256"
    head -n 1 "$out/output" >"$out/first_line"
    rm -f "$out/output"
  else
    rm -f "$out/output.fifo"
    mkfifo "$out/output.fifo"
    sha256sum <"$out/output.fifo" | cut -d' ' -f1 >"$out/sha256" &
    hasher=$!
    { "$@" || echo $? >"$out/status"; } | tee "$out/output.fifo" | wc -l -c | tally "$out"
    wait "$hasher"
    rm -f "$out/output.fifo"
  fi
  if [ -e "$out/status" ]; then
    echo "run.sh: failed with status $(cat "$out/status") in $(pwd): $*" >&2
    tail -n 30 "$out/time.txt" >&2
    [ -e progress.txt ] && cat progress.txt >&2
    exit 1
  fi
}

# baseline FILE REPS: sort-only runs on FILE on one core, at most once per
# repetition.
baseline() {
  for rep in $(seq "$2"); do
    dir=$RESULTS/base/$1/$rep
    [ -e "$dir/time.txt" ] && continue
    (cd "$DATA" && timed "$dir" 1 - "$BASELINE" "$1")
  done
}

# field N DB: the Nth field of LINK:FILE:MINF:MAXF.
field() {
  echo "$2" | cut -d: -f"$1"
}

# register NAME GROUP NCORES OPTIONS DB...: the case's line in cases.tsv.
register() {
  printf '%s\t%s\t%s\t%s' "$1" "$2" "$3" "$4" >>"$RESULTS/cases.tsv"
  shift 4
  for db in "$@"; do printf '\t%s' "$db" >>"$RESULTS/cases.tsv"; done
  printf '\n' >>"$RESULTS/cases.tsv"
}

# run_once NAME REP BIN NCORES OPTIONS DB...: DB is LINK:FILE:MINF:MAXF. The
# run gets a fresh directory in which LINK leads to bench/data/FILE, so that
# backing files are named after LINK and stay in the scratch directory, and
# runs BIN OPTIONS init.ini on NCORES cores, sampling the directory's space.
# Where FILE is a directory of samples, the init file names its list
# @LINK/samples.txt.
run_once() {
  name=$1 rep_no=$2 bin=$3 ncores=$4 options=$5
  shift 5
  echo "running $name (run $rep_no)" >&2
  dir=$SCRATCH/$name
  rm -rf "$dir"
  mkdir -p "$dir"
  linked=" "
  for db in "$@"; do
    link=$(field 1 "$db") file=$(field 2 "$db")
    # The tool refuses two lines naming one file: a repeat is a copy.
    case $linked in
      *" $file "*) cp "$DATA/$file" "$dir/$link" ;;
      *) ln -s "$DATA/$file" "$dir/$link" ;;
    esac
    linked="$linked$file "
    # A directory is a collection of samples, named by its list.
    named=$link
    [ -d "$DATA/$file" ] && named=@$link/samples.txt
    echo "$named $(field 3 "$db") $(field 4 "$db")" >>"$dir/init.ini"
  done
  out=$RESULTS/case/$name/$rep_no
  # shellcheck disable=SC2086 # OPTIONS are words
  (cd "$dir" && timed "$out" "$ncores" "$dir" "$bin" $options init.ini)
  cp "$dir/progress.txt" "$out/"
  left=$(cd "$dir" && ls | grep -v -e '^init.ini$' -e '^progress.txt$' || true)
  for db in "$@"; do
    link=$(field 1 "$db")
    left=$(echo "$left" | grep -v -x -F "$link" || true)
  done
  [ -z "$left" ] || die "$name left files behind in $dir: $left"
  rm -rf "$dir"
}

# run_case NAME GROUP REPS NCORES OPTIONS DB...: REPS runs of strmine (see
# run_once). The baseline runs on every FILE for the groups whose totals are
# compared with it.
run_case() {
  name=$1 group=$2 nreps=$3 ncores=$4 options=$5
  shift 5
  register "$name" "$group" "$ncores" "$options" "$@"
  for rep in $(seq "$nreps"); do
    run_once "$name" "$rep" "$STRMINE" "$ncores" "$options" "$@"
  done
  case $group in
    single | multi | threads | big) ;;
    *) return ;;
  esac
  for db in "$@"; do
    baseline "$(field 2 "$db")" "$nreps"
  done
}

reps_for() {
  case $1 in
    "$SMALL" | "$THREAD_SIZE") echo "$SMALL_REPS" ;;
    "$MID") echo "$MID_REPS" ;;
    *) echo 1 ;;
  esac
}

# The old binary against the new: COMPARE_REPS alternating runs of each on
# the LARGE inputs, one core; nothing else runs.
COMPARE_REPS=3
# compare_case NAME DB...: cases NAME-before and NAME-after.
# (run_once sets name, so the pair is named by another variable.)
compare_case() {
  pair=$1
  shift
  selected "$pair" || return 0
  register "$pair-before" before 1 "$BEFORE_ONE_THREAD" "$@"
  register "$pair-after" after 1 "$ONE_THREAD" "$@"
  for rep in $(seq "$COMPARE_REPS"); do
    run_once "$pair-before" "$rep" "$BEFORE_STRMINE" 1 "$BEFORE_ONE_THREAD" "$@"
    run_once "$pair-after" "$rep" "$STRMINE" 1 "$ONE_THREAD" "$@"
  done
}
if [ -n "$BENCH_COMPARE" ]; then
  BEFORE_ONE_THREAD=$(one_thread_option "$(help_of "$BEFORE_STRMINE")")
  if any_selected "dna_$LARGE" "two_$LARGE"; then
    pos=$(input dna $LARGE)
    compare_case "dna_$LARGE" "$(frequent "$pos" db.txt)"
  fi
  if selected "two_$LARGE"; then
    neg=$(input neg $LARGE)
    compare_case "two_$LARGE" "$(frequent "$pos" pos.txt)" "neg.txt:$neg:0:0"
  fi
  rm -rf "$SCRATCH"
  python3 "$ROOT/bench/report.py" --compare "$BEFORE_BUILD" "$RESULTS" "$BUILD" >"$DATA/compare.md"
  cat "$DATA/compare.md"
  exit 0
fi

# One core from here to the threads: single databases, DNA with planted
# motifs and natural text.
for size in $DNA_SIZES; do
  selected "dna_$size" || continue
  f=$(input dna "$size")
  run_case "dna_$size" single "$(reps_for "$size")" 1 "$ONE_THREAD" "$(frequent "$f" db.txt)"
done
for size in $TEXT_SIZES; do
  selected "text_$size" || continue
  f=$(input text "$size")
  run_case "text_$size" single "$(reps_for "$size")" 1 "$ONE_THREAD" "$(frequent "$f" db.txt)"
done

# Several databases: motifs mined against motif-free DNA and natural text.
# The do_match lines of two_N are also the figures of matching against an
# N MB result index.
# two_N also runs for jobs_N (below), whose outputs and CPU it is.
for size in $MULTI_SIZES; do
  any_selected "two_$size" "three_$size" "copy_$size" "shuffled_$size" "jobs_$size" || continue
  pos=$(input dna "$size")
  neg=$(input neg "$size")
  first=$(frequent "$pos" pos.txt)
  if any_selected "two_$size" "jobs_$size"; then
    run_case "two_$size" multi 1 1 "$ONE_THREAD" "$first" "neg.txt:$neg:0:0"
  fi
  if selected "three_$size"; then
    txt=$(input text "$size")
    run_case "three_$size" multi 1 1 "$ONE_THREAD" "$first" "neg.txt:$neg:0:0" "txt.txt:$txt:0:0"
  fi
  # The later database repeats the first: as it is, and with its lines in
  # another order. Every tie of the merge then runs as far as the lines do.
  # The later range is the first's, which keeps the result as it is.
  if selected "copy_$size"; then
    run_case "copy_$size" multi 1 1 "$ONE_THREAD" "$first" "copy.txt:$pos:${first#*:*:}"
  fi
  if selected "shuffled_$size"; then
    run_case "shuffled_$size" multi 1 1 "$ONE_THREAD" "$first" "shuffled.txt:$(copies_input "$pos" 1):${first#*:*:}"
  fi
done

# Memory with five later databases, against two_MID with one: the later
# ones are the same two files again, as copies.
if selected "five_$MID"; then
  pos=$(input dna $MID)
  neg=$(input neg $MID)
  txt=$(input text $MID)
  run_case "five_$MID" memory 1 1 "$ONE_THREAD" "$(frequent "$pos" pos.txt)" "neg.txt:$neg:0:0" \
    "txt.txt:$txt:0:0" "neg2.txt:$neg:0:0" "txt2.txt:$txt:0:0" "neg3.txt:$neg:0:0"
fi

# do_match against one result index (the small DNA input) for later
# databases of every size: DNA, a copy of the first database, and lines of
# one repeated byte. Later ranges 0..all lines keep the result as it is (the
# copy keeps the first's range).
if selected match; then
  first_file=$(input dna $SMALL)
  first=$(frequent "$first_file" first.txt)
  set -- "$first"
  for size in $LATER_SIZES; do
    f=$(input neg "$size")
    set -- "$@" "dna_$size.txt:$f:0:$(lines_of "$f")"
  done
  set -- "$@" "same_$SMALL.txt:$first_file:${first#*:*:}"
  for size in $LATER_SIZES; do
    f=$(input aline "$size")
    set -- "$@" "aline_$size.txt:$f:0:$(lines_of "$f")"
  done
  run_case match match 1 1 "$ONE_THREAD" "$@"
fi

# Threads: the speed-up curve of one and of two databases at THREAD_SIZE,
# and the largest size at the target thread count (its one-thread runs are
# dna_LARGE and two_LARGE above). Case NAME-tN runs --threads N on N cores.
if has_option --threads; then
  for n in $THREAD_COUNTS; do
    if selected "dna_$THREAD_SIZE-t$n"; then
      pos=$(input dna $THREAD_SIZE)
      run_case "dna_$THREAD_SIZE-t$n" threads "$(reps_for $THREAD_SIZE)" "$n" "--threads $n" \
        "$(frequent "$pos" db.txt)"
    fi
    if selected "two_$THREAD_SIZE-t$n"; then
      pos=$(input dna $THREAD_SIZE)
      neg=$(input neg $THREAD_SIZE)
      run_case "two_$THREAD_SIZE-t$n" threads "$(reps_for $THREAD_SIZE)" "$n" "--threads $n" \
        "$(frequent "$pos" pos.txt)" "neg.txt:$neg:0:0"
    fi
  done
  if selected "dna_$LARGE-t$TARGET_THREADS"; then
    pos=$(input dna $LARGE)
    run_case "dna_$LARGE-t$TARGET_THREADS" threads 1 "$TARGET_THREADS" "--threads $TARGET_THREADS" \
      "$(frequent "$pos" db.txt)"
  fi
  case " $MULTI_SIZES " in
    *" $LARGE "*)
      if selected "two_$LARGE-t$TARGET_THREADS"; then
        pos=$(input dna $LARGE)
        neg=$(input neg $LARGE)
        run_case "two_$LARGE-t$TARGET_THREADS" threads 1 "$TARGET_THREADS" \
          "--threads $TARGET_THREADS" "$(frequent "$pos" pos.txt)" "neg.txt:$neg:0:0"
      fi ;;
  esac
else
  skip "threads" "strmine --help lists no --threads"
fi

# Stored index and match jobs (jobs_N, for every size of two_N): two_N's
# databases as strmine index of the first, the match jobs of the later one
# cut into parts and strmine combine, one after another in one directory,
# each with --threads 1 on one core. The cut of 8 parts comes first, whose
# steps the targets add up; its combine runs again at the target thread
# count, beside the whole run at that count (two_N-tT where this run has it,
# else a step of the case). Every other cut of JOB_CUTS is matched and
# combined too, and every combine's output must be two_N's. At the middle
# size a later database of its first FEW_LINES lines is cut into 8 parts,
# more than it has lines, and combined against its own whole run. Each
# step's figures go to jobs/CASE/STEP/1/ and its line to jobs.tsv: case,
# step, cores, N, K, the later database's file, the part's bytes, the
# match file's bytes and the case or step whose output it must print (- for
# none).
JOB_CUTS="8 1 2 3"
FEW_LINES=5
printf 'few_lines\t%s\n' "$FEW_LINES" >>"$RESULTS/settings.tsv"

# part_bytes FILE N: a line "K BYTES" for every part K of N of the lines of
# bench/data/FILE, cut as strmine match --part K/N cuts them: part K holds
# lines L(K-1)/N to LK/N - 1 of the L lines, each bound rounded down.
part_bytes() {
  LC_ALL=C awk -v lines="$(lines_of "$1")" -v n="$2" '
    function close_parts() {
      while (i >= end && k <= n) { print k, bytes; k++; bytes = 0; end = int(lines * k / n) }
    }
    BEGIN { k = 1; bytes = 0; end = int(lines / n) }
    { close_parts(); bytes += length($0) + 1; i++ }
    END { close_parts() }' "$DATA/$1"
}

# head_input FILE: the input of the first FEW_LINES lines of FILE, made once.
head_input() {
  file=${1%.txt}-head$FEW_LINES.txt
  [ -s "$DATA/$file" ] || head -n "$FEW_LINES" "$DATA/$1" >"$DATA/$file"
  grep -q "^$file	" "$RESULTS/sizes.tsv" ||
    printf '%s\t%s\n' "$file" "$(wc -c <"$DATA/$file")" >>"$RESULTS/sizes.tsv"
  echo "$file"
}

# job_step CASE STEP NCORES LOG CMD...: step STEP of a jobs case, CMD in the
# working directory timed on NCORES cores (see timed), its log LOG kept as
# its progress.txt (empty where it wrote none: the match job of a part
# without lines).
job_step() {
  step_out=$RESULTS/jobs/$1/$2/1 ncores=$3 log=$4
  echo "running $1 step $2" >&2
  shift 4
  timed "$step_out" "$ncores" - "$@"
  if [ -e "$log" ]; then mv "$log" "$step_out/progress.txt"; else : >"$step_out/progress.txt"; fi
}

# jobs_line CASE STEP CORES N K LATER PART_BYTES MATCH_BYTES REFERENCE: the
# step's line in jobs.tsv.
jobs_line() {
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$@" >>"$RESULTS/jobs.tsv"
}

# match_cut CASE N LINK:FILE REFERENCE [PREFIX]: the match jobs of every part
# of N of the later database FILE, linked as LINK, and combine at --threads 1
# (steps PREFIXmatch-K-of-N and PREFIXcombine-N) of the init file
# PREFIXinit.ini; at 8 parts without PREFIX also combine at the target thread
# count. The match files are removed afterwards.
match_cut() {
  link=$(field 1 "$3") file=$(field 2 "$3")
  parts=$RESULTS/jobs/$1/${5}parts-$2.txt
  mkdir -p "$RESULTS/jobs/$1"
  part_bytes "$file" "$2" >"$parts"
  while read -r k bytes; do
    part=$k-of-$2
    # shellcheck disable=SC2086 # ONE_THREAD is words
    job_step "$1" "${5}match-$part" 1 "$link.$part.match.log" \
      "$STRMINE" match $ONE_THREAD -i idx --part "$k/$2" "$link"
    jobs_line "$1" "${5}match-$part" 1 "$2" "$k" "$file" "$bytes" "$(wc -c <"idx/$link.$part.match")" -
  done <"$parts"
  # shellcheck disable=SC2086 # ONE_THREAD is words
  job_step "$1" "${5}combine-$2" 1 progress.txt "$STRMINE" combine $ONE_THREAD -i idx "${5}init.ini"
  jobs_line "$1" "${5}combine-$2" 1 "$2" - "$file" - - "$4"
  if [ "$2" = 8 ] && [ -z "$5" ]; then
    job_step "$1" "combine-$2-t$TARGET_THREADS" "$TARGET_THREADS" progress.txt \
      "$STRMINE" combine --threads "$TARGET_THREADS" -i idx init.ini
    jobs_line "$1" "combine-$2-t$TARGET_THREADS" "$TARGET_THREADS" "$2" - "$file" - - "$4"
  fi
  rm -f idx/"$link".*.match
}

# jobs_case SIZE: case jobs_SIZE in its directory under the scratch one.
jobs_case() {
  jcase=jobs_$1
  pos=$(input dna "$1")
  neg=$(input neg "$1")
  first=$(frequent "$pos" pos.txt)
  jdir=$SCRATCH/$jcase
  rm -rf "$jdir"
  mkdir -p "$jdir/idx"
  ln -s "$DATA/$pos" "$jdir/pos.txt"
  ln -s "$DATA/$neg" "$jdir/neg.txt"
  echo "pos.txt $(field 3 "$first") $(field 4 "$first")" >"$jdir/few-init.ini"
  { cat "$jdir/few-init.ini" && echo "neg.txt 0 0"; } >"$jdir/init.ini"
  # shellcheck disable=SC2086 # ONE_THREAD is words
  (
    cd "$jdir"
    job_step "$jcase" index 1 progress.txt "$STRMINE" index $ONE_THREAD -o idx pos.txt
    jobs_line "$jcase" index 1 - - - - - -
    for cut in $JOB_CUTS; do
      match_cut "$jcase" "$cut" "neg.txt:$neg" "two_$1"
    done
    if ! grep -q "^two_$1-t$TARGET_THREADS	" "$RESULTS/cases.tsv"; then
      whole=whole-t$TARGET_THREADS
      job_step "$jcase" "$whole" "$TARGET_THREADS" progress.txt "$STRMINE" --threads "$TARGET_THREADS" init.ini
      jobs_line "$jcase" "$whole" "$TARGET_THREADS" - - "$neg" - - "two_$1"
    fi
    if [ "$1" = "$MID" ]; then
      few=$(head_input "$neg")
      ln -s "$DATA/$few" few.txt
      echo "few.txt 0 0" >>few-init.ini
      job_step "$jcase" few-whole 1 progress.txt "$STRMINE" $ONE_THREAD few-init.ini
      jobs_line "$jcase" few-whole 1 - - "$few" - - -
      match_cut "$jcase" 8 "few.txt:$few" few-whole few-
    fi
    left=$(ls | grep -v -x -e pos.txt -e neg.txt -e few.txt -e init.ini -e few-init.ini -e idx || true)
    left="$left$(ls idx | grep -v '^index\.' || true)"
    [ -z "$left" ] || die "$jcase left files behind in $jdir: $left"
  )
  rm -rf "$jdir"
}

if help_of "$STRMINE" combine | grep -q "strmine combine" && has_option --threads; then
  for size in $MULTI_SIZES; do
    if selected "jobs_$size"; then jobs_case "$size"; fi
  done
else
  skip "jobs" "strmine combine --help prints no usage, or strmine --help lists no --threads"
fi

# mode_options MODE: strmine's options for an output mode.
mode_options() {
  case $1 in
    counts) echo "--counts" ;;
    closed) echo "--closed --counts" ;;
  esac
}

# Output modes: two databases whose default output has over a million lines
# (minf of the first at 0.005% of its lines, the later one up to 1% of its
# lines), plain, with --counts and with --closed --counts; on one core and
# at the default thread count on all cores. Case modes_N-MODE-t1 / -tall.
if has_option --counts; then
  modes="plain counts"
  if has_option --closed; then
    modes="$modes closed"
  else
    skip "modes closed" "strmine --help lists no --closed"
  fi
  if ! has_option --threads; then
    skip "modes at the default thread count" "strmine --help lists no --threads"
  fi
  for size in $MODE_SIZES; do
    names=""
    for mode in $modes; do names="$names modes_$size-$mode-t1 modes_$size-$mode-tall"; done
    # shellcheck disable=SC2086 # NAMES are words
    any_selected $names || continue
    pos=$(input dna "$size")
    neg=$(input neg "$size")
    n=$(lines_of "$pos")
    minf=$((n / 20000))
    if [ "$minf" -lt 5 ]; then minf=5; fi
    set -- "pos.txt:$pos:$minf:$n" "neg.txt:$neg:0:$(($(lines_of "$neg") / 100))"
    # The ratios compare whole runs whose stages but a few are the same, so
    # the noise of a shared machine weighs on them: three runs each at the
    # middle size, the fastest counting.
    reps=$(reps_for "$size")
    if [ "$size" = "$MID" ]; then reps=3; fi
    for mode in $modes; do
      if selected "modes_$size-$mode-t1"; then
        run_case "modes_$size-$mode-t1" modes "$reps" 1 "$ONE_THREAD $(mode_options "$mode")" "$@"
      fi
      if has_option --threads && selected "modes_$size-$mode-tall"; then
        run_case "modes_$size-$mode-tall" modes "$reps" "$NCORES" "$(mode_options "$mode")" "$@"
      fi
    done
  done
else
  skip "modes" "strmine --help lists no --counts"
fi

# Genome-like collections (bench/genomes.py): samples of a core genome of
# GENOME_MB, each one gzipped FASTA file of contigs, listed in samples.txt;
# for N samples, genomes_N_Mmb is a directory of such files, genomes_N_Mmb-fa
# the same gunzipped, genomes_N_Mmb.txt the same text as lines, one per
# sample, and genomes_N_Mmb-bs.txt those lines each followed by its reverse
# complement.
# The targets between these runs are a few percent: three runs each, the
# least counting (one in a smoke run).
GENOME_MB=2 GENOME_REPS=3
[ -n "$BENCH_QUICK" ] && GENOME_MB=0.1 GENOME_REPS=1

# genome_input KIND COUNT: the name of collection KIND (gz, fa, lines or bs)
# of COUNT samples in bench/data/, linked from BENCH_DATA when that has it,
# else generated once; a file's size goes to sizes.tsv.
genome_input() {
  case $1 in
    gz) file=genomes_${2}_${GENOME_MB}mb ;;
    fa) file=genomes_${2}_${GENOME_MB}mb-fa ;;
    lines) file=genomes_${2}_${GENOME_MB}mb.txt ;;
    bs) file=genomes_${2}_${GENOME_MB}mb-bs.txt ;;
  esac
  if [ ! -e "$DATA/$file" ] && ! from_inputs "$file"; then
    echo "generating $file" >&2
    case $1 in
      gz) python3 "$ROOT/bench/genomes.py" --core "$GENOME_MB" "$2" "$DATA/$file" ;;
      fa) gunzip_collection "$DATA/$(genome_input gz "$2")" "$DATA/$file" ;;
      lines) python3 "$ROOT/bench/genomes.py" --lines --core "$GENOME_MB" "$2" "$DATA/$file" ;;
      bs) python3 "$ROOT/bench/genomes.py" --lines --both-strands --core "$GENOME_MB" "$2" "$DATA/$file" ;;
    esac
  fi
  [ -f "$DATA/$file" ] && ! grep -q "^$file	" "$RESULTS/sizes.tsv" &&
    printf '%s\t%s\n' "$file" "$(wc -c <"$DATA/$file")" >>"$RESULTS/sizes.tsv"
  echo "$file"
}

# gunzip_collection FROM TO: the collection of directory FROM with its files
# inflated, in directory TO with its own list.
gunzip_collection() {
  mkdir -p "$2.part"
  for f in "$1"/*.fa.gz; do
    gunzip -c "$f" >"$2.part/$(basename "${f%.gz}")"
  done
  sed 's/\.gz$//' "$1/samples.txt" >"$2.part/samples.txt"
  mv "$2.part" "$2"
}

# genome_run NAME OPTIONS DB: case NAME of the genomes group, GENOME_REPS
# runs on one core, when selected.
genome_run() {
  selected "$1" || return 0
  run_case "$1" genomes "$GENOME_REPS" 1 "$ONE_THREAD $2" "$3"
}

# genome_cases COUNT SUFFIX OPTIONS: the cases genomes_COUNTSUFFIX of COUNT
# samples, each with OPTIONS and the range 5 % to 95 % of the samples: NAME
# runs --count-only on the gzipped collection; NAME-closed --closed
# --count-only; NAME-samples --closed --min-length 31 --samples; NAME-plain
# --count-only on the gunzipped collection; NAME-lines --count-only on the
# text as lines. Their outputs go to files. The sort baseline sorts the text
# they index: the lines, with --both-strands each followed by its reverse
# complement; sorts.tsv pairs NAME with that file.
# (run_once sets name, so the collection is named by another variable.)
genome_cases() {
  collection=genomes_$1$2 strands=$3
  any_selected "$collection" "$collection-closed" "$collection-samples" "$collection-plain" \
    "$collection-lines" || return 0
  # 5 % rounded up, 95 % rounded down
  range=$((($1 * 5 + 99) / 100)):$(($1 * 95 / 100))
  gz=genomes:$(genome_input gz "$1"):$range
  TO_FILE=1
  genome_run "$collection" "${strands:+$strands }--count-only" "$gz"
  genome_run "$collection-closed" "${strands:+$strands }--closed --count-only" "$gz"
  genome_run "$collection-samples" "${strands:+$strands }--closed --min-length 31 --samples" "$gz"
  if selected "$collection-plain"; then
    genome_run "$collection-plain" "${strands:+$strands }--count-only" "genomes:$(genome_input fa "$1"):$range"
  fi
  lines=$(genome_input lines "$1")
  genome_run "$collection-lines" "${strands:+$strands }--count-only" "db.txt:$lines:$range"
  TO_FILE=
  sorted=$lines
  [ -n "$strands" ] && sorted=$(genome_input bs "$1")
  baseline "$sorted" "$GENOME_REPS"
  printf '%s\t%s\n' "$collection" "$sorted" >>"$RESULTS/sorts.tsv"
}

if has_option --samples && has_option --both-strands; then
  genome_cases 50 "" ""
  genome_cases 100 -bs --both-strands
else
  skip "genomes" "strmine --help lists no --samples or no --both-strands"
fi

# upper_bound MB: at least the bytes that gen.py writes for MB of dna or neg
# (the MB and a newline per line of at least 50 bases).
upper_bound() {
  awk "BEGIN { printf \"%d\", $1 * 1020000 }"
}

# fits NAME OPTIONS FILE:BYTES...: whether the scratch disk has room for case
# NAME, strmine OPTIONS on databases FILE (their size where they are there,
# else BYTES, and then they are still to be generated): the scratch estimate
# and the inputs still to be generated against the free space; a skip with
# the figures if not. Waits up to BENCH_SPACE_WAIT seconds for room, and
# counts BENCH_SPACE_SPARE_GB more as needed (other processes may write on
# the disk too).
fits() {
  name=$1 options=$2
  shift 2
  sizes="" todo=0
  for input in "$@"; do
    file=${input%%:*} bytes=${input#*:}
    if [ -s "$DATA/$file" ]; then
      bytes=$(wc -c <"$DATA/$file")
    elif [ -s "$INPUTS/$file" ]; then
      bytes=$(wc -c <"$INPUTS/$file")
    else
      todo=$((todo + bytes))
    fi
    sizes="$sizes $bytes"
  done
  # shellcheck disable=SC2086 # SIZES are words
  need=$(($(python3 "$ROOT/bench/space.py" "$options" $sizes) + todo +
    ${BENCH_SPACE_SPARE_GB:-0} * 1000000000))
  waited=0
  while :; do
    free=$(df -B1 --output=avail "$SCRATCH" | tail -n 1 | tr -d ' ')
    [ "$free" -ge "$need" ] && return 0
    [ "$waited" -lt "${BENCH_SPACE_WAIT:-0}" ] || break
    [ "$waited" = 0 ] && echo "$name: waiting for $need bytes free on the scratch disk ($free free)" >&2
    sleep 30
    waited=$((waited + 30))
  done
  skip "$name" "$(awk "BEGIN { printf \"needs about %.1f GB on the scratch disk (scratch estimate, inputs still to generate and spare), %.1f GB are free\", $need / 1e9, $free / 1e9 }")"
  return 1
}

# Big cases (BENCH_FULL): one database of BIG MB and BIG against BIG, on one
# core and on the target thread count; then COPIES shuffled copies of the
# LARGE DNA input with COPIES times the range of dna_LARGE, whose output must
# be dna_LARGE's. Each only when the scratch disk has room.
if [ -n "$BENCH_FULL" ]; then
  big_dna=dna_$BIG.txt:$(upper_bound $BIG)
  big_neg=neg_$BIG.txt:$(upper_bound $BIG)
  for n in 1 $TARGET_THREADS; do
    if [ "$n" = 1 ]; then
      suffix="" options=$ONE_THREAD
    elif has_option --threads; then
      suffix=-t$n options="--threads $n"
    else
      skip "big cases on $n threads" "strmine --help lists no --threads"
      continue
    fi
    if selected "dna_$BIG$suffix" && fits "dna_$BIG$suffix" "$options" "$big_dna"; then
      pos=$(input dna $BIG)
      run_case "dna_$BIG$suffix" big 1 "$n" "$options" "$(frequent "$pos" db.txt)"
    fi
    if selected "two_$BIG$suffix" && fits "two_$BIG$suffix" "$options" "$big_dna" "$big_neg"; then
      pos=$(input dna $BIG)
      neg=$(input neg $BIG)
      run_case "two_$BIG$suffix" big 1 "$n" "$options" "$(frequent "$pos" pos.txt)" "neg.txt:$neg:0:0"
    fi
  done
  name=dna_$(awk "BEGIN { print $LARGE * $COPIES }")
  if selected "$name" && source=$(input dna $LARGE) &&
    fits "$name" "$ONE_THREAD" "${source%.txt}-x$COPIES.txt:$((COPIES * $(wc -c <"$DATA/$source")))"; then
    file=$(copies_input "$source")
    n=$(lines_of "$source")
    printf 'copies_of\t%s\n' "dna_$LARGE" >>"$RESULTS/settings.tsv"
    run_case "$name" copies 1 1 "$ONE_THREAD" "db.txt:$file:$((COPIES * (n / 100))):$((COPIES * n))"
  fi
fi

rm -rf "$SCRATCH"
before=""
[ -n "$BENCH_BEFORE" ] && before="--before $BENCH_BEFORE"
# shellcheck disable=SC2086 # --before DIR are words
python3 "$ROOT/bench/report.py" --plot "$DATA/speedup.png" $before "$RESULTS" "$BUILD" >"$DATA/report.md"
cat "$DATA/report.md"
