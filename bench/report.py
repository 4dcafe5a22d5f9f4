#!/usr/bin/env python3
"""Turns the measurements that bench/run.sh leaves in a results directory into
readable tables, and checks them against the performance targets.

Usage: report.py [--plot PNG] [--before OLD_RESULTS] RESULTS_DIR [BUILD_DIR]
       report.py --compare OLD_BUILD_DIR RESULTS_DIR [BUILD_DIR]

RESULTS_DIR holds
  cases.tsv         one line per case: name, group (single, multi, memory,
                    match, threads, modes, big, copies, genomes; before and after
                    in a comparison), the number of cores it was pinned
                    to, strmine's options, and the databases as
                    LINK:FILE:MINF:MAXF, tab-separated
  sizes.tsv         FILE and its size in bytes
  settings.tsv      KEY and VALUE: the size labels mid, large, big and
                    thread_size, the cores, the thread count of the thread
                    targets, and copies_of, the case whose input the copies
                    case repeats
  skipped.tsv       what was not run, and why
  sorts.tsv         a genome-like collection's case name and the file of
                    the text its runs index, which the baseline sorted
  case/NAME/REP/    time.txt (GNU time -v), progress.txt, lines, bytes,
                    first_line (of an output written to a file), status,
                    sha256 (of the output), scratch_peak (the peak bytes
                    allocated in the scratch directory, the number of files
                    then and the block size)
  base/FILE/REP/    time.txt of the sort-only baseline on FILE (one core)
  jobs.tsv          one line per step of a case of stored index and match
                    jobs (jobs_N): case, step (index, match-K-of-N,
                    combine-N, combine-N-tT, whole-tT; few- before a step of
                    the later database of a few lines), cores, N, K, the
                    later database's file, the part's bytes, the match
                    file's bytes, and the case or step whose output the
                    step's must be (- where not known or none)
  jobs/CASE/STEP/1/ the step's files, as case/NAME/REP/ has them (the log
                    of a match job as its progress.txt)
Figures over several repetitions are the least of them, each figure on its
own, but for the scratch peak, the largest of the samples. Prints Markdown
tables on standard output; --plot writes the speed-up curve of the thread
cases as a PNG with gnuplot, and --before puts the stage times and output
checksums of an earlier run's results beside this run's. --compare reports
the cases NAME-before (the binary of OLD_BUILD_DIR) and NAME-after side by
side instead.
"""
import argparse
import os
import platform
import re
import shutil
import subprocess
import sys

from space import scratch_estimate

# One core.
SINGLE_CPU_TARGET = 1.6        # one database, CPU against the sort, every size
MULTI_CPU_TARGET = 2.1         # two and three databases, against all their sorts
COPY_CPU_TARGET = 2.5          # the later database a copy of the first, as it is or shuffled
COPY_CASES = ("copy_", "shuffled_")
# do_match per later byte against a 50 and a 200 MB index: DNA-like lines, and
# a copy of the first database or natural text.
MATCH_NS_TARGET = 60.0
MATCH_NS_TARGET_HARD = 100.0
# Peak RSS per byte of the largest database, with one database and with
# several: a later database of the same size adds nothing to the peak.
RSS_PER_BYTE_TARGETS = {"single": 17.6, "multi": 17.6}
FIVE_RSS_TARGET = 1.05         # five later databases against one
# Threads, against the one-core sort and the --threads 1 run.
THREAD_WALL_TARGETS = {1: 1.2, 2: 0.8}  # by the number of databases
THREAD_CPU_TARGET = 1.3
THREAD_RSS_TARGET = 1.2
# Output modes, against the plain run.
MODE_TARGETS = {"counts": 1.3, "closed": 1.5}
MODE_RSS_TARGET = 1.15
MODE_MIN_LINES = 1000000
# Genome-like collections, one core: --count-only and --closed --count-only
# against the sort of the text they index, peak RSS per byte of that text
# against the run on lines and the run without --closed, the gzipped list
# against the gunzipped one and that against the same text as lines, and the
# output rate of --samples (its bytes over the print stage).
GENOME_CPU_TARGETS = {"": 2.5, "-closed": 3.0}
GENOME_CLOSED_RSS_MARGIN = 4.0   # bytes per byte above the run without --closed
GENOME_LINES_RSS_MARGIN = 1.01   # --count-only's peak RSS against the lines
GENOME_GZIP_TARGET = 1.05        # the gzipped collection's CPU against the gunzipped
GENOME_LINES_TARGET = 1.05       # the list of FASTA files' CPU against the lines
SAMPLES_MB_S_TARGET = 200.0
GENOME_RUNS = ("", "-closed", "-samples", "-plain", "-lines")
# Scratch space: the estimate no lower than the sampled peak and at most this
# much above it, on every case without output modes.
SCRATCH_MARGIN = 1.10
OUTPUT_MODE_OPTIONS = ("--counts", "--closed", "--min-length", "--max-length", "--count-only")
# Big cases, against the same case at the large size: CPU against the sort
# at most this much above, and peak RSS per byte no higher.
BIG_CPU_MARGIN = 1.10
COPIES_WALL_TARGET = 2.5  # the copies case's wall per byte against dna_BIG's
# An old binary against a new one: CPU and peak RSS per byte at most this much
# above.
COMPARE_MARGIN = 1.03
# Stored index and match jobs (jobs_N), against the one-process run two_N:
# at the large size, the CPU of index, the match jobs of JOBS_CUT parts and
# combine, all at --threads 1, against two_N's; the peak RSS of the match
# job of part 1 against two_N's; combine alone at the target thread count
# against the whole run at it. At every size, every match file's bytes per
# byte of its part, and combine's output the one-process run's.
JOBS_CUT = 8
JOBS_CPU_TARGET = 1.3
JOBS_RSS_TARGET = 0.25
JOBS_COMBINE_WALL_TARGET = 0.25
MATCH_FILE_BYTES_TARGET = 32.0
MB = 1000000.0
RUN_CPU = "run CPU (GNU time)"


def read(path):
    with open(path) as f:
        return f.read()


def parse_time(path):
    """CPU seconds (user + sys), wall seconds and peak RSS bytes from GNU time -v."""
    text = read(path)
    user = float(re.search(r"User time \(seconds\): ([\d.]+)", text).group(1))
    system = float(re.search(r"System time \(seconds\): ([\d.]+)", text).group(1))
    wall = re.search(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): ([\d:.]+)", text).group(1)
    seconds = 0.0
    for part in wall.split(":"):
        seconds = seconds * 60 + float(part)
    rss = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", text).group(1)) * 1024
    return {"cpu": user + system, "wall": seconds, "rss": rss}


LINE_OPENERS = {"preprocess", "do_match"}  # the stages that open a database line
INDEX_LOADED = "load index"  # opens the first line in combine and in a match job


def parse_progress(path):
    """Stage times as (label, seconds) in log order, and the accounted peak.

    The stage names repeat for every later database, so each is labelled with
    the number of its init-file line. 'preprocess' opens a line, and so does
    'do_match' in the logs of binaries that matched a later database before
    its preprocess (then that 'preprocess' stays on the line). 'load index'
    opens the first line of a run from a stored index."""
    stages = []
    peak = None
    line_no = 0
    previous = None
    for line in read(path).splitlines():
        m = re.match(r"(.*) done in ([\d.]+) seconds$", line)
        if m:
            name = m.group(1)
            if name == INDEX_LOADED or (name in LINE_OPENERS and {name, previous} != LINE_OPENERS):
                line_no += 1
            previous = name
            label = name if name == "print results" else "%d:%s" % (line_no, name)
            stages.append((label, float(m.group(2))))
            continue
        m = re.match(r"maximum memory usage: (-?\d+)$", line)
        if m:
            peak = int(m.group(1))
    return stages, peak


def reps(directory):
    return sorted(os.path.join(directory, d) for d in os.listdir(directory))


def least_of(dicts):
    return {k: min(d[k] for d in dicts) for k in dicts[0]}


def read_optional(path):
    """The stripped contents of PATH, None when an older run left no such file."""
    return read(path).strip() if os.path.exists(path) else None


def load_case(results, name):
    """A case's figures (see load_runs)."""
    return load_runs(os.path.join(results, "case", name))


def load_runs(directory):
    """The figures of the repetitions in DIRECTORY, each the least over them;
    the scratch peak the largest, and the output checksums of all of them as
    a set (None when the run stored none)."""
    runs = []
    for rep in reps(directory):
        run = parse_time(os.path.join(rep, "time.txt"))
        stages, peak = parse_progress(os.path.join(rep, "progress.txt"))
        run["peak"] = peak if peak is not None else 0
        run["lines"] = int(read(os.path.join(rep, "lines")).strip())
        run["bytes"] = read_optional(os.path.join(rep, "bytes"))
        run["first_line"] = read_optional(os.path.join(rep, "first_line"))
        run["stages"] = stages
        run["sha256"] = read_optional(os.path.join(rep, "sha256"))
        run["scratch"] = read_optional(os.path.join(rep, "scratch_peak"))
        runs.append(run)
    out = least_of([{k: r[k] for k in ("cpu", "wall", "rss", "peak", "lines")} for r in runs])
    shas = {r["sha256"] for r in runs}
    out["sha256"] = None if None in shas else shas
    # (peak, files * block size): the peak and its rounding to whole blocks.
    scratch = [[int(x) for x in r["scratch"].split()] for r in runs if r["scratch"] is not None]
    scratch = [(peak, files * block) for peak, files, block in scratch]
    out["scratch"], out["scratch_rounding"] = max(scratch) if scratch else (None, None)
    labels = [label for label, _ in runs[0]["stages"]]
    out["stages"] = [(label, min(dict(r["stages"])[label] for r in runs
                                 if label in dict(r["stages"])))
                     for label in labels]
    out["reps"] = len(runs)
    out["bytes"] = runs[0]["bytes"]
    out["first_line"] = runs[0]["first_line"]
    return out


def load_base(results, file):
    return least_of([parse_time(os.path.join(rep, "time.txt"))
                     for rep in reps(os.path.join(results, "base", file))])


def read_tsv(path):
    if not os.path.exists(path):
        return []
    return [line.split("\t") for line in read(path).splitlines() if line]


def table(header, rows):
    """A Markdown table with columns padded for reading in a terminal."""
    cells = [header] + [[str(c) for c in row] for row in rows]
    widths = [max(len(row[i]) for row in cells) for i in range(len(header))]
    lines = ["| " + " | ".join(c.ljust(w) for c, w in zip(row, widths)) + " |" for row in cells]
    lines.insert(1, "|" + "|".join("-" * (w + 2) for w in widths) + "|")
    return "\n".join(lines)


def mb(x):
    return "%.1f" % (x / MB)


def flag(ok):
    return "yes" if ok else "NO"


def ratio(a, b):
    return a / b if b else float("inf")


def machine():
    cpu = "?"
    for line in read("/proc/cpuinfo").splitlines():
        if line.startswith("model name"):
            cpu = line.split(":", 1)[1].strip()
            break
    mem = re.search(r"MemTotal:\s+(\d+) kB", read("/proc/meminfo")).group(1)
    return "%s, %d cores, %.1f GiB RAM, %s" % (cpu, os.cpu_count(), int(mem) / 2**20,
                                               platform.platform())


def compiler(build):
    cache = os.path.join(build, "CMakeCache.txt")
    if not os.path.exists(cache):
        return "?"
    text = read(cache)
    cxx = re.search(r"CMAKE_CXX_COMPILER:\w+=(.*)", text).group(1)
    kind = re.search(r"CMAKE_BUILD_TYPE:\w+=(.*)", text).group(1)
    version = subprocess.run([cxx, "--version"], capture_output=True, text=True).stdout
    return "%s, CMAKE_BUILD_TYPE=%s" % (version.splitlines()[0], kind)


def size_label(name):
    """The size in a case name: '50' in dna_50, two_50-t8 and modes_50-plain-t1."""
    return name.split("_", 1)[1].split("-")[0]


def thread_split(name):
    """A thread case's name as the one-thread case it extends and its thread count."""
    base, n = name.rsplit("-t", 1)
    return base, int(n)


def plot_curve(path, series):
    """Writes the speed-up curve as a PNG with gnuplot; returns a note on failure.

    series: (title, [(threads, speed-up)]) in the order of the key."""
    gnuplot = shutil.which("gnuplot")
    if gnuplot is None:
        return "no plot: gnuplot is not installed (make bench installs gnuplot-nox)"
    counts = sorted({t for _, points in series for t, _ in points})
    top = counts[-1]
    data = os.path.splitext(path)[0] + ".dat"
    with open(data, "w") as f:
        for title, points in series:
            f.write("# %s\n" % title)
            f.writelines("%d %.4f\n" % p for p in points)
            f.write("\n\n")
    plots = ["'%s' index %d using 1:2 with linespoints linewidth 2 title '%s'"
             % (data, i, title.replace("_", "\\_")) for i, (title, _) in enumerate(series)]
    plots.append("x with lines dashtype 2 linecolor 'gray' title 'linear'")
    script = "\n".join([
        "set terminal pngcairo size 800,520",
        "set output '%s'" % path,
        "set title 'strmine: speed-up of the wall time over --threads 1'",
        "set xlabel 'threads (pinned to as many cores)'",
        "set ylabel 'wall time of --threads 1 / wall time'",
        "set key left top",
        "set grid",
        "set xrange [1:%d]" % top,
        "set xtics (%s)" % ", ".join(str(t) for t in counts),
        "set yrange [0:%d]" % top,
        "plot " + ", ".join(plots),
    ]) + "\n"
    done = subprocess.run([gnuplot], input=script, capture_output=True, text=True)
    if done.returncode != 0:
        return "no plot: gnuplot failed: %s" % done.stderr.strip()
    return None


class Report:
    def __init__(self, results, before=None):
        self.results = results
        self.before = before
        self.sizes = {file: int(size) for file, size in read_tsv(os.path.join(results, "sizes.tsv"))}
        self.settings = dict(read_tsv(os.path.join(results, "settings.tsv")))
        self.skipped = read_tsv(os.path.join(results, "skipped.tsv"))
        self.cases = []
        for name, group, ncores, options, *dbs in read_tsv(os.path.join(results, "cases.tsv")):
            self.cases.append({"name": name, "group": group, "ncores": int(ncores),
                               "options": options.strip(), "dbs": [db.split(":") for db in dbs]})
        self.by_name = {c["name"]: c for c in self.cases}
        # a collection's case name and the file its sort baseline sorted
        self.sorts = dict(read_tsv(os.path.join(results, "sorts.tsv")))
        # the steps of the jobs cases by case, in the order they ran
        self.jobs = {}
        for row in read_tsv(os.path.join(results, "jobs.tsv")):
            keys = ("case", "step", "cores", "n", "k", "later", "part_bytes", "match_bytes", "reference")
            step = dict(zip(keys, row))
            self.jobs.setdefault(step["case"], []).append(step)
        self.runs = {}
        self.before_runs = {}
        self.bases = {}
        self.failures = []
        self.notes = []

    def fail(self, text):
        if text not in self.failures:
            self.failures.append(text)

    def check(self, ok, text):
        if not ok:
            self.fail(text)
        return flag(ok)

    def group(self, group):
        return [c for c in self.cases if c["group"] == group]

    def run(self, name):
        if name not in self.runs:
            self.runs[name] = load_case(self.results, name)
        return self.runs[name]

    def before_run(self, name):
        """NAME's figures in the earlier run, None when it has no such case."""
        if name not in self.before_runs:
            found = self.before and os.path.isdir(os.path.join(self.before, "case", name))
            self.before_runs[name] = load_case(self.before, name) if found else None
        return self.before_runs[name]

    def base(self, file):
        if file not in self.bases:
            self.bases[file] = load_base(self.results, file)
        return self.bases[file]

    def files(self, case):
        return [db[1] for db in case["dbs"]]

    def total(self, case):
        return sum(self.sizes[f] for f in self.files(case))

    def largest(self, case):
        return max(self.sizes[f] for f in self.files(case))

    def sort_time(self, case, what):
        """The one-core baseline's CPU or wall time over all of a case's files."""
        return sum(self.base(f)[what] for f in self.files(case))

    def sorter_work(self, case):
        """The sorter's own working memory: the baseline's peak beyond its
        text and suffix array (5 bytes per text byte, terminator included)."""
        return max(self.base(f)["rss"] - 5 * (self.sizes[f] + 1) for f in self.files(case))

    def one_thread(self, base):
        """The --threads 1 run that the thread cases of BASE are measured against."""
        return base + "-t1" if base + "-t1" in self.by_name else base

    # One core.

    def cpu_target(self, case):
        if case["name"].startswith(COPY_CASES):
            return COPY_CPU_TARGET
        if case["group"] == "multi":
            return MULTI_CPU_TARGET
        return SINGLE_CPU_TARGET

    SUMMARY_HEADER = ["case", "databases", "MB", "runs", "out lines", "CPU s", "wall s", "RSS MB",
                      "sort CPU s", "sort wall s", "CPU x sort (target)",
                      "RSS B/B (target)", "accounted MB",
                      "RSS limit MB (RSS ok)", "CPU ns/B"]

    def summary_rows(self, group, label):
        rows = []
        for case in self.group(group):
            name = case["name"]
            run = self.run(name)
            target = self.cpu_target(case)
            cpu_x = ratio(run["cpu"], self.sort_time(case, "cpu"))
            per_byte = run["rss"] / self.largest(case)
            allowed = run["peak"] + self.sorter_work(case)
            rows.append([
                name, label(case["dbs"]), mb(self.total(case)), run["reps"], run["lines"],
                "%.2f" % run["cpu"], "%.2f" % run["wall"], mb(run["rss"]),
                "%.2f" % self.sort_time(case, "cpu"), "%.2f" % self.sort_time(case, "wall"),
                "%.2f (<=%.1f) %s" % (cpu_x, target, self.check(
                    cpu_x <= target, "%s: CPU %.2f x the sort (<= %.1f)" % (name, cpu_x, target))),
                "%.1f (<=%.1f) %s" % (per_byte, RSS_PER_BYTE_TARGETS[group], self.check(
                    per_byte <= RSS_PER_BYTE_TARGETS[group],
                    "%s: peak RSS %.1f bytes per byte of the largest database" % (name, per_byte))),
                mb(run["peak"]),
                "%s %s" % (mb(allowed), self.check(
                    run["rss"] <= allowed, "%s: RSS beyond the accounted peak" % name)),
                "%.0f" % (run["cpu"] / self.total(case) * 1e9),
            ])
        return rows

    def stage_columns(self):
        """The one-core cases at the mid and the large size."""
        sizes = (self.settings.get("mid"), self.settings.get("large"))
        return [c["name"] for c in self.cases
                if c["group"] in ("single", "multi") and size_label(c["name"]) in sizes]

    def stage_times(self, results, name):
        """A case's stage CPU seconds by label, with the run's CPU from GNU time
        under RUN_CPU; empty when RESULTS has no such case."""
        run = self.run(name) if results == self.results else self.before_run(name)
        if run is None:
            return {}
        return dict(run["stages"] + [(RUN_CPU, run["cpu"])])

    def stage_table(self):
        """Stage CPU seconds, a row per log stage and a column per case; with an
        earlier run, each cell reads 'before -> after'."""
        names = self.stage_columns()
        afters = [self.stage_times(self.results, n) for n in names]
        befores = [self.stage_times(self.before, n) if self.before else None for n in names]
        labels = []
        for times in afters + [b for b in befores if b]:
            labels += [label for label in times if label not in labels and label != RUN_CPU]

        def cell(times, label):
            return "%.2f" % times[label] if label in times else "-"

        rows = []
        for label in labels + [RUN_CPU]:
            rows.append([label] + [cell(after, label) if before is None else
                                   "%s -> %s" % (cell(before, label), cell(after, label))
                                   for before, after in zip(befores, afters)])
        return table(["line:stage"] + names, rows)

    def five_rows(self):
        rows = []
        for case in self.group("memory"):
            name = case["name"]
            one = "two_" + size_label(name)
            if one not in self.by_name:
                continue
            five, two = self.run(name), self.run(one)
            x = ratio(five["rss"], two["rss"])
            rows.append([name, len(case["dbs"]) - 1, mb(five["rss"]), mb(five["peak"]),
                         one, mb(two["rss"]), mb(two["peak"]),
                         "%.3f %s" % (x, self.check(
                             x <= FIVE_RSS_TARGET,
                             "%s: peak RSS %.3f x that of %s" % (name, x, one)))])
        return rows

    def match_target(self, case, k):
        """The do_match target of later database K of CASE, None for none: DNA
        lines against the first's index, a copy of it, natural text."""
        name = case["name"]
        if case["group"] != "multi":
            return None
        if name.startswith(COPY_CASES) or (name.startswith("three_") and k == 3):
            return MATCH_NS_TARGET_HARD
        return MATCH_NS_TARGET

    def match_rows(self):
        """do_match per later byte: every later database of the match case
        against the small index, and each later database of the cases of
        several databases against its first database's index (with the
        target)."""
        rows = []
        for case in self.group("match") + self.group("multi"):
            stages = dict(self.run(case["name"])["stages"])
            index = self.sizes[case["dbs"][0][1]]
            for k, db in enumerate(case["dbs"][1:], start=2):
                t = stages.get("%d:do_match" % k)
                if t is None:
                    continue
                size = self.sizes[db[1]]
                ns = t / size * 1e9
                target = self.match_target(case, k)
                verdict = "-"
                if target is not None:
                    verdict = "<= %.0f %s" % (target, self.check(
                        ns <= target, "%s: do_match %.0f ns per later byte (<= %.0f)" % (case["name"], ns, target)))
                rows.append([case["name"], mb(index), "%d: %s (%s)" % (k, db[0], db[1]), mb(size),
                             "%.2f" % t, "%.1f" % ns, verdict])
        return rows

    # Threads.

    def thread_cells(self, name):
        """Wall, CPU and RSS of a thread case against its one-thread run, checked
        for more than one thread."""
        base, n = thread_split(name)
        run, one = self.run(name), self.run(self.one_thread(base))
        cpu_x, rss_x = ratio(run["cpu"], one["cpu"]), ratio(run["rss"], one["rss"])
        if n == 1:
            return run, one, "%.2f" % cpu_x, "%.2f" % rss_x
        cpu = "%.2f %s" % (cpu_x, self.check(cpu_x <= THREAD_CPU_TARGET,
                                             "%s: CPU %.2f x --threads 1" % (name, cpu_x)))
        rss = "%.2f %s" % (rss_x, self.check(rss_x <= THREAD_RSS_TARGET,
                                             "%s: peak RSS %.2f x --threads 1" % (name, rss_x)))
        return run, one, cpu, rss

    def thread_target_rows(self):
        target = int(self.settings.get("target_threads", 8))
        shown = target >= 8
        if not shown and self.group("threads"):
            self.notes.append("the thread targets are at 8 threads, this machine gave %d cores: "
                              "the table shows %d threads, not the targets" % (target, target))
        rows = []
        for case in self.group("threads"):
            name = case["name"]
            if thread_split(name)[1] != target:
                continue
            if self.one_thread(thread_split(name)[0]) not in self.by_name:
                self.notes.append("%s: its one-thread run is not among this run's cases, so it has no "
                                  "thread figures" % name)
                continue
            run, one, cpu, rss = self.thread_cells(name)
            limit = THREAD_WALL_TARGETS.get(len(case["dbs"]))
            wall_x = ratio(run["wall"], self.sort_time(case, "wall"))
            verdict = "-"
            if limit is not None and shown:
                verdict = self.check(wall_x <= limit, "%s: wall %.2f x the one-core sort (<= %.1f)"
                                     % (name, wall_x, limit))
            rows.append([name, len(case["dbs"]), mb(self.total(case)), run["reps"],
                         "%.2f" % run["wall"], "%.2f" % self.sort_time(case, "wall"),
                         "%.2f (<=%s) %s" % (wall_x, limit, verdict),
                         "%.2f" % run["cpu"], "%.2f" % one["cpu"], cpu,
                         mb(run["rss"]), mb(one["rss"]), rss])
        return rows

    def curves(self):
        """(one-thread case, [(threads, thread case)]) for every case with thread runs."""
        series = {}
        for case in self.group("threads"):
            name = case["name"]
            base, n = thread_split(name)
            points = series.setdefault(base, [])
            if n != 1:
                points.append((n, name))
        for base, points in series.items():
            points.insert(0, (1, self.one_thread(base)))
        # A curve needs its one-thread run, which a run of a few cases may lack.
        return [(base, sorted(points)) for base, points in series.items()
                if len(points) > 1 and points[0][1] in self.by_name]

    def curve_rows(self):
        rows, series = [], []
        for base, points in self.curves():
            wall1 = self.run(points[0][1])["wall"]
            plotted = []
            for n, name in points:
                run = self.run(name)
                speedup = ratio(wall1, run["wall"])
                plotted.append((n, speedup))
                if name == points[0][1]:
                    rows.append([base, n, name, "%.2f" % run["wall"], "%.2f" % run["cpu"],
                                 "1.00", "1.00", mb(run["rss"]), "1.00"])
                    continue
                _, _, cpu, rss = self.thread_cells(name)
                rows.append([base, n, name, "%.2f" % run["wall"], "%.2f" % run["cpu"],
                             "%.2f" % speedup, cpu, mb(run["rss"]), rss])
            series.append((base, plotted))
        return rows, series

    # Output modes.

    def mode_rows(self):
        rows = []
        for case in self.group("modes"):
            name = case["name"]
            size, mode, threads = name.split("-")
            run = self.run(name)
            what = "cpu" if threads == "t1" else "wall"
            plain = self.run("%s-plain-%s" % (size, threads))
            if mode == "plain":
                enough = run["lines"] >= MODE_MIN_LINES
                time_cell = "reference (%s)" % what
                rss_cell = "lines %s" % self.check(
                    enough, "%s: %d output lines, fewer than %d" % (name, run["lines"],
                                                                    MODE_MIN_LINES))
            else:
                limit = MODE_TARGETS[mode]
                x, rss_x = ratio(run[what], plain[what]), ratio(run["rss"], plain["rss"])
                time_cell = "%.2f (<=%.1f) %s" % (x, limit, self.check(
                    x <= limit, "%s: %s %.2f x the plain run" % (name, what, x)))
                rss_cell = "%.2f %s" % (rss_x, self.check(
                    rss_x <= MODE_RSS_TARGET, "%s: peak RSS %.2f x the plain run" % (name, rss_x)))
            rows.append([name, case["ncores"], case["options"] or "-", run["reps"], run["lines"],
                         "%.2f" % run["cpu"], "%.2f" % run["wall"], mb(run["rss"]),
                         time_cell, rss_cell])
        return rows

    # Genome-like collections.

    def genome_text(self, collection):
        """The bytes of the text a collection's runs index, from its sort file."""
        return self.sizes[self.sorts[collection]]

    def genome_against(self, name, other, what, limit, text):
        """WHAT (cpu or rss per byte) of case NAME over that of case OTHER,
        checked against LIMIT; a note when OTHER did not run."""
        if other not in self.by_name:
            return "(%s not run)" % other
        x = ratio(self.run(name)[what], self.run(other)[what])
        return "%.3f x %s (<= %.2f) %s" % (x, other, limit, self.check(
            x <= limit, "%s: %s %.3f x that of %s (<= %.2f)" % (name, text, x, other, limit)))

    def genome_cpu_cell(self, collection, kind, name):
        """The CPU target of a run of a collection: against the sort, the
        gunzipped collection or the lines, or the --samples output rate."""
        run = self.run(name)
        if kind in GENOME_CPU_TARGETS:
            limit = GENOME_CPU_TARGETS[kind]
            x = ratio(run["cpu"], self.base(self.sorts[collection])["cpu"])
            return "%.2f x sort (<= %.1f) %s" % (x, limit, self.check(
                x <= limit, "%s: CPU %.2f x its sort (<= %.1f)" % (name, x, limit)))
        if kind == "-samples":
            printing = dict(run["stages"]).get("print results", 0.0)
            rate = ratio(int(run["bytes"] or 0) / MB, printing)
            return "%.0f MB/s over print results (>= %.0f) %s" % (rate, SAMPLES_MB_S_TARGET, self.check(
                rate >= SAMPLES_MB_S_TARGET,
                "%s: output %.0f MB/s over its print stage (>= %.0f)" % (name, rate, SAMPLES_MB_S_TARGET)))
        if kind == "-plain":
            return "gzipped: " + self.genome_against(collection, name, "cpu", GENOME_GZIP_TARGET, "CPU")
        return "list: " + self.genome_against(collection + "-plain", name, "cpu", GENOME_LINES_TARGET, "CPU")

    def genome_rss_cell(self, collection, kind, name):
        """The peak RSS per byte of the text, checked for --count-only against
        the lines and for --closed against the run without it."""
        text = self.genome_text(collection)
        per_byte = self.run(name)["rss"] / text
        if kind == "" and collection + "-lines" in self.by_name:
            lines = self.run(collection + "-lines")["rss"] / text
            limit = GENOME_LINES_RSS_MARGIN * lines
            return "%.2f (<= %.2f x lines %.2f) %s" % (per_byte, GENOME_LINES_RSS_MARGIN, lines, self.check(
                per_byte <= limit, "%s: peak RSS %.2f bytes per byte, the lines %.2f (<= %.2f x)"
                % (name, per_byte, lines, GENOME_LINES_RSS_MARGIN)))
        if kind == "-closed" and collection in self.by_name:
            without = self.run(collection)["rss"] / text
            limit = without + GENOME_CLOSED_RSS_MARGIN
            return "%.2f (<= %.2f + %.0f) %s" % (per_byte, without, GENOME_CLOSED_RSS_MARGIN, self.check(
                per_byte <= limit, "%s: peak RSS %.2f bytes per byte, %.2f without --closed (<= %.0f above)"
                % (name, per_byte, without, GENOME_CLOSED_RSS_MARGIN)))
        return "%.2f" % per_byte

    def genome_output(self, run):
        """What a run printed: the count and bytes of --count-only, or the
        output's lines and bytes."""
        first = (run["first_line"] or "").split("\t")
        if run["lines"] == 1 and len(first) == 2:
            return first[0], mb(int(first[1]))
        return str(run["lines"]), mb(int(run["bytes"] or 0))

    def genome_rows(self):
        rows = []
        for collection, sorted_file in self.sorts.items():
            for kind in GENOME_RUNS:
                name = collection + kind
                if name not in self.by_name:
                    continue
                case, run = self.by_name[name], self.run(name)
                printed, printed_mb = self.genome_output(run)
                db = case["dbs"][0]
                rows.append([name, case["options"], "%s %s..%s" % (db[1], db[2], db[3]),
                             mb(self.genome_text(collection)), printed, printed_mb,
                             "%.2f" % run["cpu"], "%.2f" % run["wall"], mb(run["rss"]),
                             "%.2f" % self.base(sorted_file)["cpu"],
                             self.genome_cpu_cell(collection, kind, name),
                             self.genome_rss_cell(collection, kind, name)])
        return rows

    # Outputs and scratch space.

    def output_reference(self, case):
        """The case whose output this one's must equal: the one-thread run of
        a case on more threads (NAME-tN, NAME-tall) and, for the copies case,
        the case whose input it repeats; None for the others."""
        if case["group"] == "copies":
            return self.settings.get("copies_of")
        m = re.match(r"(.*)-t(\d+|all)$", case["name"])
        if m is None or m.group(2) == "1":
            return None
        return self.one_thread(m.group(1))

    def same_output(self, name, shas, other, what):
        """'yes' or 'NO' (a failure) for SHAS against OTHER's checksums, '-'
        when OTHER has none."""
        if other is None or other["sha256"] is None:
            return "-"
        return self.check(other["sha256"] == shas, "%s: output differs from %s" % (name, what))

    def output_rows(self):
        """Every case's output checksum, checked across its runs, against its
        reference case and against the earlier run."""
        rows = []
        for case in self.cases:
            name = case["name"]
            run = self.run(name)
            shas = run["sha256"]
            if shas is None:
                continue
            runs_cell = self.check(len(shas) == 1, "%s: output differs between its runs" % name)
            ref = self.output_reference(case)
            ref_cell = "-"
            if ref is not None:
                other = self.run(ref) if ref in self.by_name else None
                ref_cell = "%s %s" % (ref, self.same_output(name, shas, other, ref + "'s") if other
                                      else "(not run)")
            before = self.before_run(name) if self.before else None
            rows.append([name, run["lines"], min(shas)[:16], runs_cell, ref_cell,
                         self.same_output(name, shas, before, "the earlier run's")])
        return rows

    def scratch_estimate(self, case):
        return scratch_estimate([self.sizes[f] for f in self.files(case)], case["options"])

    def scratch_rows(self):
        """The sampled scratch peak of every case beside its estimate, checked
        on the cases without output modes. The estimate counts bytes and the
        peak whole blocks, so it may be below the peak by a block per file."""
        rows = []
        # The estimate takes a file's size: a collection's text is not that.
        for case in [c for c in self.cases if c["group"] != "genomes"]:
            name = case["name"]
            run = self.run(name)
            peak = run["scratch"]
            if peak is None:
                continue
            estimate = self.scratch_estimate(case)
            x = ratio(estimate, peak)
            verdict = "-"
            if not any(o in case["options"].split() for o in OUTPUT_MODE_OPTIONS):
                verdict = self.check(
                    peak - run["scratch_rounding"] <= estimate <= SCRATCH_MARGIN * peak,
                    "%s: scratch estimate %.3f x the sampled peak (1 to %.2f, "
                    "less a block per file)"
                    % (name, x, SCRATCH_MARGIN))
            rows.append([name, case["options"] or "-", mb(self.total(case)), mb(estimate),
                         mb(peak), "%.3f" % x, verdict])
        return rows

    # Big cases.

    def at_large(self, name):
        """The case of NAME at the large size: dna_200-t8 for dna_1000-t8."""
        return re.sub(r"_[^-]+", "_" + self.settings.get("large", ""), name, count=1)

    def big_cells(self, case, run):
        """CPU against the sort and peak RSS per byte, each checked against the
        same case at the large size where that ran."""
        name = case["name"]
        cpu_x = ratio(run["cpu"], self.sort_time(case, "cpu"))
        per_byte = run["rss"] / self.largest(case)
        ref = self.at_large(name)
        if ref not in self.by_name:
            return "%.2f (%s not run)" % (cpu_x, ref), "%.1f" % per_byte
        ref_case, ref_run = self.by_name[ref], self.run(ref)
        ref_cpu_x = ratio(ref_run["cpu"], self.sort_time(ref_case, "cpu"))
        ref_per_byte = ref_run["rss"] / self.largest(ref_case)
        cpu = "%.2f (%s: %.2f) %s" % (cpu_x, ref, ref_cpu_x, self.check(
            cpu_x <= BIG_CPU_MARGIN * ref_cpu_x,
            "%s: CPU %.2f x the sort, %s %.2f" % (name, cpu_x, ref, ref_cpu_x)))
        rss = "%.1f (%s: %.1f) %s" % (per_byte, ref, ref_per_byte, self.check(
            per_byte <= ref_per_byte,
            "%s: peak RSS %.1f bytes per byte, %s %.1f" % (name, per_byte, ref, ref_per_byte)))
        return cpu, rss

    def wall_cell(self, case, run):
        """Wall ns per byte; for the copies case against the one-core big DNA case."""
        ns = run["wall"] / self.total(case) * 1e9
        ref = "dna_" + self.settings.get("big", "")
        if case["group"] != "copies" or ref not in self.by_name:
            return "%.0f" % ns
        ref_ns = self.run(ref)["wall"] / self.total(self.by_name[ref]) * 1e9
        return "%.0f (%s: %.0f, <= %.1f x) %s" % (ns, ref, ref_ns, COPIES_WALL_TARGET, self.check(
            ns <= COPIES_WALL_TARGET * ref_ns,
            "%s: wall %.0f ns per byte, %s %.0f" % (case["name"], ns, ref, ref_ns)))

    def big_rows(self):
        rows = []
        for case in self.group("big") + self.group("copies"):
            run = self.run(case["name"])
            if case["group"] == "big":
                cpu, rss = self.big_cells(case, run)
            else:
                cpu, rss = "-", "%.1f" % (run["rss"] / self.largest(case))
            scratch = mb(run["scratch"]) if run["scratch"] is not None else "-"
            rows.append([case["name"], case["ncores"], mb(self.total(case)), "%.1f" % run["wall"],
                         "%.1f" % run["cpu"], cpu, mb(run["rss"]), rss, scratch,
                         self.wall_cell(case, run)])
        return rows

    # Stored index and match jobs.

    def verdict(self, ok, text):
        """PASS, or FAIL with TEXT among the failures."""
        self.check(ok, text)
        return "PASS" if ok else "FAIL"

    def step_run(self, case, step):
        """The figures of STEP of jobs case CASE (a dict of jobs.tsv's)."""
        key = (case, step)
        if key not in self.runs:
            self.runs[key] = load_runs(os.path.join(self.results, "jobs", case, step))
        return self.runs[key]

    def job_steps(self, case, *kinds):
        """The steps of CASE whose name starts with one of KINDS."""
        return [s for s in self.jobs[case] if s["step"].startswith(kinds)]

    def job_step(self, case, name):
        found = [s for s in self.jobs[case] if s["step"] == name]
        return self.step_run(case, name) if found else None

    def job_reference(self, case, name):
        """The run whose output a step must print: a case of this run or a
        step of CASE; None when neither ran."""
        if name in self.by_name:
            return self.run(name)
        return self.job_step(case, name)

    def bytes_per_part_byte(self, step):
        """A match file's bytes per byte of its part, None for a part without lines."""
        part = int(step["part_bytes"])
        return int(step["match_bytes"]) / part if part else None

    def job_rows(self, case):
        rows = []
        for step in self.jobs[case]:
            run = self.step_run(case, step["step"])
            part, per_byte, same = "-", "-", "-"
            if step["match_bytes"] != "-":
                part = mb(int(step["part_bytes"]))
                x = self.bytes_per_part_byte(step)
                per_byte = "%.1f" % x if x is not None else "(no lines)"
            if step["reference"] != "-":
                ref = self.job_reference(case, step["reference"])
                same = "%s %s" % (step["reference"], flag(ref is not None and ref["sha256"] == run["sha256"]))
            rows.append([step["step"], step["cores"], "%.2f" % run["cpu"], "%.2f" % run["wall"],
                         mb(run["rss"]), part,
                         mb(int(step["match_bytes"])) if step["match_bytes"] != "-" else "-",
                         per_byte, same])
        return rows

    def job_stage_table(self, case):
        """Stage CPU seconds of the steps of one pass at JOBS_CUT parts: a row
        per log stage, a column per step; the log lines are numbered as in a
        run (line 1 the index, line 2 the later database)."""
        names = [s["step"] for s in self.jobs[case]
                 if s["step"] in ("index", "match-1-of-%d" % JOBS_CUT, "match-%d-of-%d" % (JOBS_CUT, JOBS_CUT),
                                  "combine-%d" % JOBS_CUT) or s["step"].startswith("combine-%d-t" % JOBS_CUT)]
        stages = [dict(self.step_run(case, n)["stages"] + [(RUN_CPU, self.step_run(case, n)["cpu"])])
                  for n in names]
        labels = []
        for times in stages:
            labels += [label for label in times if label not in labels and label != RUN_CPU]
        rows = [[label] + ["%.2f" % t[label] if label in t else "-" for t in stages]
                for label in labels + [RUN_CPU]]
        return table(["line:stage"] + names, rows)

    def job_outputs_target(self, case):
        """Every combine (and whole run) of CASE prints what its reference prints."""
        checked = [s for s in self.jobs[case] if s["reference"] != "-"]
        wrong = []
        for step in checked:
            ref = self.job_reference(case, step["reference"])
            if ref is None or ref["sha256"] != self.step_run(case, step["step"])["sha256"]:
                wrong.append(step["step"])
        cuts = {}
        for s in checked:
            if s["n"] != "-":
                cuts.setdefault(s["later"], set()).add(int(s["n"]))
        few = "" if len(cuts) < 2 else " (%s lines)" % self.settings.get("few_lines", "?")
        cut_text = " and ".join("N = %s of %s" % (", ".join(str(n) for n in sorted(ns)), later)
                                for later, ns in cuts.items()) + few
        return "output identical to the one-process run (SHA-256), %s: %s %s" % (
            cut_text, "differs in " + ", ".join(wrong) if wrong else
            "%d of %d the same" % (len(checked), len(checked)),
            self.verdict(not wrong, "%s: output of %s differs from the one-process run's" % (case, ", ".join(wrong))))

    def job_match_file_targets(self, case):
        """Every match file of a part with lines at most MATCH_FILE_BYTES_TARGET
        bytes per byte of its part: the worst of each later database."""
        worst = {}
        for step in self.job_steps(case, "match-", "few-match-"):
            x = self.bytes_per_part_byte(step)
            if x is not None:
                worst[step["later"]] = max(worst.get(step["later"], (x, step["step"])), (x, step["step"]))
        return ["match file <= %.0f bytes per byte of its part, every part of %s with lines: at most %.1f (%s) %s" % (
            MATCH_FILE_BYTES_TARGET, later, x, step, self.verdict(
                x <= MATCH_FILE_BYTES_TARGET,
                "%s: match file %.1f bytes per byte of its part (%s, <= %.0f)" % (case, x, step,
                                                                                  MATCH_FILE_BYTES_TARGET)))
                for later, (x, step) in worst.items()]

    def whole_at_threads(self, case, threads):
        """The whole run of CASE's databases at THREADS: two_N-tT, else the case's step."""
        name = "two_%s-t%s" % (size_label(case), threads)
        if name in self.by_name:
            return name, self.run(name)
        return "whole-t%s" % threads, self.job_step(case, "whole-t%s" % threads)

    def job_size_targets(self, case):
        """The targets of the large size: CPU and peak RSS against two_N, and
        combine's wall at the target thread count against the whole run's."""
        checked = size_label(case) == self.settings.get("large")
        one = self.run("two_" + size_label(case))

        def cell(x, limit, text):
            return "%.3f (<= %.2f) %s" % (x, limit, self.verdict(x <= limit, "%s: %s %.3f (<= %.2f)" % (
                case, text, x, limit)) if checked else "(target at the large size)")

        steps = (["index", "combine-%d" % JOBS_CUT] +
                 ["match-%d-of-%d" % (k, JOBS_CUT) for k in range(1, JOBS_CUT + 1)])
        cpu = sum(self.step_run(case, s)["cpu"] for s in steps)
        part1 = self.step_run(case, "match-1-of-%d" % JOBS_CUT)
        threads = self.settings.get("target_threads", "8")
        combine = self.job_step(case, "combine-%d-t%s" % (JOBS_CUT, threads))
        whole_name, whole = self.whole_at_threads(case, threads)
        return [
            "CPU of index + %d match jobs + combine, each --threads 1, against two_%s's: %.1f s / %.1f s = %s" % (
                JOBS_CUT, size_label(case), cpu, one["cpu"],
                cell(cpu / one["cpu"], JOBS_CPU_TARGET, "CPU of the jobs x the one-process run's")),
            "peak RSS of the match job of part 1 of %d against two_%s's: %s MB / %s MB = %s" % (
                JOBS_CUT, size_label(case), mb(part1["rss"]), mb(one["rss"]),
                cell(part1["rss"] / one["rss"], JOBS_RSS_TARGET, "peak RSS of match part 1 x the one-process run's")),
            "combine alone at %s threads against the whole run at %s threads (%s): %.2f s / %.2f s = %s" % (
                threads, threads, whole_name, combine["wall"], whole["wall"],
                cell(combine["wall"] / whole["wall"], JOBS_COMBINE_WALL_TARGET,
                     "wall of combine at %s threads x the whole run's" % threads)),
        ]

    def jobs_section(self):
        out = []
        for case in self.jobs:
            out += ["## Stored index and match jobs: %s (two_%s's databases), one after another" % (
                case, size_label(case)), "",
                    table(["step", "cores", "CPU s", "wall s", "RSS MB", "part MB", "match file MB",
                           "B per part B (<= %.0f)" % MATCH_FILE_BYTES_TARGET, "output same as"],
                          self.job_rows(case)), "",
                    "Stage CPU seconds at %d parts:" % JOBS_CUT, "", self.job_stage_table(case), ""]
            targets = [self.job_outputs_target(case)] + self.job_match_file_targets(case)
            out += ["- " + t for t in targets + self.job_size_targets(case)] + [""]
        return out

    def scratch_section(self):
        rows = self.scratch_rows()
        if not rows:
            return []
        return ["## Scratch space: sampled peak against the estimate", "",
                table(["case", "options", "MB", "estimate MB", "peak MB", "estimate / peak",
                       "1 to %.2f, less a block per file (no output modes)" % SCRATCH_MARGIN],
                      rows), ""]

    def targets_section(self):
        out = ["## Targets", ""]
        out += ["- note: " + n for n in self.notes]
        out += ["- all targets hold"] if not self.failures else ["- " + f for f in self.failures]
        return out

    # An old binary against a new one.

    def compare_rows(self):
        """Each NAME-before beside NAME-after: CPU and peak RSS per byte of the
        largest database, the new over the old, and whether the outputs match."""
        rows = []
        for case in self.group("after"):
            name = case["name"][:-len("-after")]
            old, new = self.run(name + "-before"), self.run(case["name"])
            largest = self.largest(case)
            cpu_x, rss_x = ratio(new["cpu"], old["cpu"]), ratio(new["rss"], old["rss"])
            rows.append([
                name, mb(self.total(case)), "%d / %d" % (old["reps"], new["reps"]),
                "%.2f" % old["cpu"], "%.2f" % new["cpu"], "%.3f %s" % (cpu_x, self.check(
                    cpu_x <= COMPARE_MARGIN, "%s: CPU %.3f x the old binary's" % (name, cpu_x))),
                "%.2f" % (old["rss"] / largest), "%.2f" % (new["rss"] / largest),
                "%.3f %s" % (rss_x, self.check(
                    rss_x <= COMPARE_MARGIN,
                    "%s: peak RSS %.3f x the old binary's" % (name, rss_x))),
                "%.2f" % old["wall"], "%.2f" % new["wall"],
                self.same_output(name, new["sha256"], old, "the old binary's") if new["sha256"]
                else "-",
            ])
        return rows

    def selection_line(self):
        """The Setup line of a run limited to some cases (BENCH_CASES)."""
        if "cases" not in self.settings:
            return []
        return ["- cases: only those matching %s" % self.settings["cases"]]

    def render_compare(self, build, old_build):
        out = ["## Setup", "", "- machine: " + machine(),
               "- new binary: %s, %s" % (os.path.join(build, "strmine"), compiler(build)),
               "- old binary: %s, %s" % (os.path.join(old_build, "strmine"), compiler(old_build)),
               "- cores: %s (every run on the first)" % self.settings.get("cores", "?")]
        out += self.selection_line() + [""]
        out += ["## Old and new binary, one core (the least of the alternating runs)", "",
                table(["case", "MB", "runs old / new", "CPU s old", "CPU s new",
                       "CPU x (<=%.2f)" % COMPARE_MARGIN, "RSS B/B old", "RSS B/B new",
                       "RSS x (<=%.2f)" % COMPARE_MARGIN, "wall s old", "wall s new",
                       "same output"], self.compare_rows()), ""]
        out += self.scratch_section()
        out += self.targets_section()
        return "\n".join(out) + "\n"

    def render(self, build, plot):
        out = ["## Setup", "", "- machine: " + machine(), "- compiler: " + compiler(build),
               "- cores: %s (one-core runs on the first)" % self.settings.get("cores", "?")]
        out += self.selection_line() + [""]
        if self.skipped:
            out += ["## Skipped", ""] + ["- %s: %s" % (what, why) for what, why in self.skipped]
            out += [""]
        label_single = lambda dbs: dbs[0][1]
        label_multi = lambda dbs: " + ".join("%s %s..%s" % (d[1], d[2], d[3]) for d in dbs)
        for group, title, label in (("single", "Single database, one core", label_single),
                                    ("multi", "Several databases, one core", label_multi)):
            rows = self.summary_rows(group, label)
            if rows:
                out += ["## %s" % title, "", table(self.SUMMARY_HEADER, rows), ""]
        if self.stage_columns():
            out += ["## Stage CPU seconds (log stage lines), one core", "", self.stage_table(), ""]
        rows = self.five_rows()
        if rows:
            out += ["## Peak memory with five later databases", "",
                    table(["case", "later databases", "RSS MB", "accounted MB", "against",
                           "its RSS MB", "its accounted MB",
                           "RSS x (<=%.2f)" % FIVE_RSS_TARGET], rows), ""]
        rows = self.match_rows()
        if rows:
            out += ["## do_match per later-text byte, one core", "",
                    table(["case", "index MB", "later database", "MB", "do_match s", "ns/B",
                           "target ns/B"], rows), ""]
        rows = self.thread_target_rows()
        if rows:
            out += ["## Threads: wall against the one-core sort", "",
                    table(["case", "databases", "MB", "runs", "wall s", "sort wall s",
                           "wall x sort (target)", "CPU s", "CPU s 1 thread",
                           "CPU x (<=%.1f)" % THREAD_CPU_TARGET, "RSS MB", "RSS MB 1 thread",
                           "RSS x (<=%.1f)" % THREAD_RSS_TARGET], rows), ""]
        rows, series = self.curve_rows()
        if rows:
            out += ["## Threads: speed-up curve", "",
                    table(["case", "threads", "run", "wall s", "CPU s", "speed-up",
                           "CPU x 1 thread (<=%.1f)" % THREAD_CPU_TARGET, "RSS MB",
                           "RSS x 1 thread (<=%.1f)" % THREAD_RSS_TARGET], rows), ""]
            if plot:
                note = plot_curve(plot, series)
                out += ["- " + (note or "plot: " + plot), ""]
        rows = self.mode_rows()
        if rows:
            out += ["## Output modes: time and RSS against the plain run "
                    "(CPU on one thread, wall at the default thread count)", "",
                    table(["case", "cores", "options", "runs", "out lines", "CPU s", "wall s",
                           "RSS MB", "time x plain", "RSS x plain (<=%.2f)" % MODE_RSS_TARGET],
                          rows), ""]
        rows = self.genome_rows()
        if rows:
            out += ["## Genome-like collections, one core", "",
                    table(["case", "options", "database", "text MB", "printed", "printed MB",
                           "CPU s", "wall s", "RSS MB", "sort CPU s", "CPU (target)",
                           "RSS B/B of the text (target)"], rows), ""]
        rows = self.big_rows()
        if rows:
            out += ["## Big cases", "",
                    table(["case", "cores", "MB", "wall s", "CPU s",
                           "CPU x sort (at the large size, <= %.2f x)" % BIG_CPU_MARGIN, "RSS MB",
                           "RSS B/B (at the large size)", "scratch peak MB", "wall ns/B"],
                          rows), ""]
        out += self.jobs_section()
        out += self.scratch_section()
        rows = self.output_rows()
        if rows:
            out += ["## Outputs", "",
                    table(["case", "out lines", "SHA-256", "same in every run", "same as",
                           "same as the earlier run"], rows), ""]
        out += self.targets_section()
        return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser(description="Tables and targets of a bench run.")
    parser.add_argument("results")
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--plot", help="write the speed-up curve to this PNG")
    parser.add_argument("--before", help="results directory of an earlier run")
    parser.add_argument("--compare", metavar="OLD_BUILD",
                        help="report the NAME-before runs (this build's binary) "
                        "beside the NAME-after runs")
    args = parser.parse_args()
    report = Report(args.results, args.before)
    if args.compare:
        sys.stdout.write(report.render_compare(args.build, args.compare))
    else:
        sys.stdout.write(report.render(args.build, args.plot))


if __name__ == "__main__":
    main()
