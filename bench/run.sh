#!/bin/sh
# Benchmarks build/strmine against the sort-only baseline build/sort_baseline
# (make bench). Inputs are generated once into bench/data/ and reused; every
# run is sequential, in a scratch directory under bench/data/run/, timed with
# GNU time. The tables go to standard output and to bench/data/report.md.
#
#   BENCH_QUICK=1 sh bench/run.sh   smoke run on inputs of 0.5 to 2 MB
#   BENCH_FULL=1 sh bench/run.sh    every run at 200 MB too (takes hours)
#   BUILD=DIR sh bench/run.sh       binaries from DIR instead of build/
set -e

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${BUILD:-$ROOT/build}" 2>/dev/null && pwd) || {
  echo "run.sh: build directory ${BUILD:-$ROOT/build} missing: run make first" >&2
  exit 1
}
STRMINE=$BUILD/strmine
BASELINE=$BUILD/sort_baseline
DATA=$ROOT/bench/data
RESULTS=$DATA/results
SCRATCH=$DATA/run
TIME=/usr/bin/time

die() {
  echo "run.sh: $*" >&2
  exit 1
}

for bin in "$STRMINE" "$BASELINE"; do
  [ -x "$bin" ] || die "$bin not found or not executable: run make first"
done
[ -x "$TIME" ] || die "$TIME (GNU time) not found: apt-get install time"
command -v python3 >/dev/null || die "python3 not found"

# Sizes in MB. The default leaves out the 200 MB runs of the natural text,
# of several databases and of do_match, which take most of the time;
# BENCH_FULL=1 adds them and takes the median of three runs at 50 MB too.
if [ -n "$BENCH_QUICK" ]; then
  SMALL=0.5 MID=1 LARGE=2 SMALL_REPS=1 MID_REPS=1 BENCH_FULL=1
else
  SMALL=10 MID=50 LARGE=200 SMALL_REPS=3 MID_REPS=1
  [ -n "$BENCH_FULL" ] && MID_REPS=3
fi
DNA_SIZES="$SMALL $MID $LARGE"
TEXT_SIZES="$SMALL $MID"
MULTI_SIZES=$MID
LATER_SIZES="$SMALL $MID"
if [ -n "$BENCH_FULL" ]; then
  TEXT_SIZES="$TEXT_SIZES $LARGE"
  MULTI_SIZES="$MULTI_SIZES $LARGE"
  LATER_SIZES="$LATER_SIZES $LARGE"
fi

mkdir -p "$DATA"
rm -rf "$RESULTS" "$SCRATCH"
mkdir -p "$RESULTS/case" "$RESULTS/base" "$SCRATCH"
: >"$RESULTS/cases.tsv"
: >"$RESULTS/sizes.tsv"

# input KIND MB: makes bench/data/KIND_MB.txt unless it exists; prints its name.
input() {
  file=$1_$2.txt
  if [ ! -s "$DATA/$file" ]; then
    echo "generating $file" >&2
    python3 "$ROOT/bench/gen.py" "$1" "$2" "$DATA/$file"
  fi
  grep -q "^$file	" "$RESULTS/sizes.tsv" ||
    printf '%s\t%s\n' "$file" "$(wc -c <"$DATA/$file")" >>"$RESULTS/sizes.tsv"
  echo "$file"
}

lines_of() {
  wc -l <"$DATA/$1" | tr -d ' '
}

# frequent FILE: the range LINK:FILE:MINF:MAXF of a first database, minf at 1%
# of its lines and maxf all of them.
frequent() {
  n=$(lines_of "$1")
  echo "$2:$1:$((n / 100)):$n"
}

# timed OUTDIR CMD...: runs CMD under GNU time in the current directory, its
# standard output counted into OUTDIR/lines; stops the bench if it fails.
timed() {
  out=$1
  shift
  mkdir -p "$out"
  { "$TIME" -v -o "$out/time.txt" "$@" || echo $? >"$out/status"; } | wc -l >"$out/lines"
  if [ -e "$out/status" ]; then
    echo "run.sh: failed with status $(cat "$out/status") in $(pwd): $*" >&2
    tail -n 30 "$out/time.txt" >&2
    [ -e progress.txt ] && cat progress.txt >&2
    exit 1
  fi
}

# baseline FILE REPS: sort-only runs on FILE, at most once per repetition.
baseline() {
  for rep in $(seq "$2"); do
    dir=$RESULTS/base/$1/$rep
    [ -e "$dir/time.txt" ] && continue
    (cd "$DATA" && timed "$dir" "$BASELINE" "$1")
  done
}

# field N DB: the Nth field of LINK:FILE:MINF:MAXF.
field() {
  echo "$2" | cut -d: -f"$1"
}

# run_case NAME GROUP REPS DB...: DB is LINK:FILE:MINF:MAXF. Each run gets a
# fresh directory in which LINK leads to bench/data/FILE, so that backing
# files are named after LINK and stay in the scratch directory. The baseline
# runs on every FILE, except for the match group, which is read per stage.
run_case() {
  name=$1 group=$2 nreps=$3
  shift 3
  printf '%s\t%s' "$name" "$group" >>"$RESULTS/cases.tsv"
  for db in "$@"; do printf '\t%s' "$db" >>"$RESULTS/cases.tsv"; done
  printf '\n' >>"$RESULTS/cases.tsv"
  for rep in $(seq "$nreps"); do
    echo "running $name ($rep/$nreps)" >&2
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
      echo "$link $(field 3 "$db") $(field 4 "$db")" >>"$dir/init.ini"
    done
    out=$RESULTS/case/$name/$rep
    (cd "$dir" && timed "$out" "$STRMINE" init.ini)
    cp "$dir/progress.txt" "$out/"
    left=$(cd "$dir" && ls | grep -v -e '^init.ini$' -e '^progress.txt$' || true)
    for db in "$@"; do
      link=$(field 1 "$db")
      left=$(echo "$left" | grep -v -x -F "$link" || true)
    done
    [ -z "$left" ] || die "$name left files behind in $dir: $left"
    rm -rf "$dir"
  done
  [ "$group" = match ] && return
  for db in "$@"; do
    file=$(field 2 "$db")
    baseline "$file" "$nreps"
  done
}

reps_for() {
  case $1 in
    "$SMALL") echo "$SMALL_REPS" ;;
    "$MID") echo "$MID_REPS" ;;
    *) echo 1 ;;
  esac
}

# Single databases: DNA with planted motifs and natural text.
for size in $DNA_SIZES; do
  f=$(input dna $size)
  run_case "dna_$size" single "$(reps_for $size)" "$(frequent "$f" db.txt)"
done
for size in $TEXT_SIZES; do
  f=$(input text $size)
  run_case "text_$size" single "$(reps_for $size)" "$(frequent "$f" db.txt)"
done

# Several databases: motifs mined against motif-free DNA and natural text.
for size in $MULTI_SIZES; do
  pos=$(input dna $size)
  neg=$(input neg $size)
  txt=$(input text $size)
  first=$(frequent "$pos" pos.txt)
  run_case "two_$size" multi 1 "$first" "neg.txt:$neg:0:0"
  run_case "three_$size" multi 1 "$first" "neg.txt:$neg:0:0" "txt.txt:$txt:0:0"
done

# do_match against one result index (the small DNA input) for later
# databases of every size: DNA, a copy of the first database, and lines of
# one repeated byte. Later ranges 0..all lines keep the result as it is (the
# copy keeps the first's range).
first_file=$(input dna $SMALL)
first=$(frequent "$first_file" first.txt)
set -- "$first"
for size in $LATER_SIZES; do
  f=$(input neg $size)
  set -- "$@" "dna_$size.txt:$f:0:$(lines_of "$f")"
done
set -- "$@" "same_$SMALL.txt:$first_file:${first#*:*:}"
for size in $LATER_SIZES; do
  f=$(input aline $size)
  set -- "$@" "aline_$size.txt:$f:0:$(lines_of "$f")"
done
run_case match match 1 "$@"

rm -rf "$SCRATCH"
python3 "$ROOT/bench/report.py" "$RESULTS" "$BUILD" | tee "$DATA/report.md"
