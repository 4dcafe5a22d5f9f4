#!/usr/bin/env python3
"""Turns the measurements that bench/run.sh leaves in a results directory into
readable tables, and checks them against the performance targets.

Usage: report.py RESULTS_DIR

RESULTS_DIR holds
  cases.tsv         one line per case: name, group (single, multi, match), and
                    the databases as LINK:FILE:MINF:MAXF, tab-separated
  sizes.tsv         FILE and its size in bytes
  case/NAME/REP/    time.txt (GNU time -v), progress.txt, lines, status
  base/FILE/REP/    time.txt of the sort-only baseline on FILE
Figures over several repetitions are medians, each figure on its own.
Prints Markdown tables on standard output.
"""
import os
import platform
import re
import statistics
import subprocess
import sys

CPU_TARGET = 3.0
WALL_TARGET = 3.5
GROWTH_TARGET = 0.25
MB = 1000000.0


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


def parse_progress(path):
    """Stage times as (label, seconds) in log order, and the accounted peak.

    The stage names repeat for every later database, so each is labelled with
    the number of its init-file line; 'do_match' opens a new line."""
    stages = []
    peak = None
    line_no = 1
    for line in read(path).splitlines():
        m = re.match(r"(.*) done in ([\d.]+) seconds$", line)
        if m:
            name = m.group(1)
            if name == "do_match":
                line_no += 1
            label = name if name == "print results" else "%d:%s" % (line_no, name)
            stages.append((label, float(m.group(2))))
            continue
        m = re.match(r"maximum memory usage: (-?\d+)$", line)
        if m:
            peak = int(m.group(1))
    return stages, peak


def reps(directory):
    return sorted(os.path.join(directory, d) for d in os.listdir(directory))


def median_of(dicts):
    return {k: statistics.median(d[k] for d in dicts) for k in dicts[0]}


def load_case(results, name):
    runs = []
    for rep in reps(os.path.join(results, "case", name)):
        run = parse_time(os.path.join(rep, "time.txt"))
        stages, peak = parse_progress(os.path.join(rep, "progress.txt"))
        run["peak"] = peak
        run["lines"] = int(read(os.path.join(rep, "lines")).strip())
        run["stages"] = stages
        runs.append(run)
    out = median_of([{k: r[k] for k in ("cpu", "wall", "rss", "peak", "lines")} for r in runs])
    labels = [label for label, _ in runs[0]["stages"]]
    out["stages"] = [(label, statistics.median(dict(r["stages"])[label] for r in runs))
                     for label in labels]
    out["reps"] = len(runs)
    return out


def load_base(results, file):
    return median_of([parse_time(os.path.join(rep, "time.txt"))
                      for rep in reps(os.path.join(results, "base", file))])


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


class Report:
    def __init__(self, results):
        self.results = results
        self.sizes = {}
        for line in read(os.path.join(results, "sizes.tsv")).splitlines():
            file, size = line.split("\t")
            self.sizes[file] = int(size)
        self.cases = []
        for line in read(os.path.join(results, "cases.tsv")).splitlines():
            name, group, *dbs = line.split("\t")
            self.cases.append((name, group, [db.split(":") for db in dbs]))
        self.bases = {}
        self.failures = []

    def base(self, file):
        if file not in self.bases:
            self.bases[file] = load_base(self.results, file)
        return self.bases[file]

    def measure(self, name, dbs):
        """strmine's figures for a case beside the sum of the baselines."""
        run = load_case(self.results, name)
        files = [db[1] for db in dbs]
        bases = [self.base(f) for f in files]
        total = sum(self.sizes[f] for f in files)
        base = {k: sum(b[k] for b in bases) for k in ("cpu", "wall")}
        # The sorter's own working memory: the baseline's peak beyond its
        # text and suffix array (5 bytes per text byte, terminator included).
        work = max(b["rss"] - 5 * (self.sizes[f] + 1) for b, f in zip(bases, files))
        base["rss"] = max(b["rss"] for b in bases)
        return run, base, total, work

    def summary_rows(self, group, label):
        rows = []
        for name, g, dbs in self.cases:
            if g != group:
                continue
            run, base, total, work = self.measure(name, dbs)
            cpu_ratio = run["cpu"] / base["cpu"] if base["cpu"] else float("inf")
            wall_ratio = run["wall"] / base["wall"] if base["wall"] else float("inf")
            allowed = run["peak"] + work
            ok_cpu = cpu_ratio <= CPU_TARGET
            ok_wall = wall_ratio <= WALL_TARGET
            ok_rss = run["rss"] <= allowed
            for ok, what in ((ok_cpu, "CPU"), (ok_wall, "wall"), (ok_rss, "RSS")):
                if not ok:
                    self.failures.append("%s: %s target missed" % (name, what))
            rows.append([
                name, label(dbs), mb(total), run["reps"], run["lines"],
                "%.2f" % run["cpu"], "%.2f" % run["wall"], mb(run["rss"]),
                "%.2f" % base["cpu"], "%.2f" % base["wall"], mb(base["rss"]),
                "%.2f %s" % (cpu_ratio, flag(ok_cpu)), "%.2f %s" % (wall_ratio, flag(ok_wall)),
                mb(run["peak"]), mb(work), "%s %s" % (mb(allowed), flag(ok_rss)),
                "%.0f" % (run["cpu"] / total * 1e9),
            ])
        return rows

    SUMMARY_HEADER = ["case", "databases", "MB", "runs", "out lines",
                      "CPU s", "wall s", "RSS MB", "base CPU s", "base wall s", "base RSS MB",
                      "CPU x (<=3.0)", "wall x (<=3.5)", "accounted MB", "sorter work MB",
                      "RSS limit MB (RSS ok)", "CPU ns/B"]

    def stage_rows(self, group):
        rows = []
        for name, g, dbs in self.cases:
            if g != group:
                continue
            run = load_case(self.results, name)
            total = sum(t for _, t in run["stages"])
            for label, t in run["stages"]:
                rows.append([name, label, "%.2f" % t, "%.0f%%" % (100 * t / total if total else 0)])
        return rows

    def growth(self, what, small, large):
        g = large / small - 1 if small else float("inf")
        ok = g <= GROWTH_TARGET
        if not ok:
            self.failures.append("%s: time per byte grows by %.0f%%" % (what, 100 * g))
        return "%s: %.1f -> %.1f ns/B, growth %+.0f%% (<= 25%%: %s)" % (
            what, small, large, 100 * g, flag(ok))

    def single_growth(self):
        """strmine CPU per input byte, smallest against largest single input."""
        per_kind = {}
        for name, g, dbs in self.cases:
            if g == "single":
                run = load_case(self.results, name)
                size = self.sizes[dbs[0][1]]
                kind = dbs[0][1].split("_")[0]
                per_kind.setdefault(kind, []).append((size, run["cpu"] / size * 1e9))
        lines = []
        for kind, points in sorted(per_kind.items()):
            points.sort()
            lines.append(self.growth("single %s, strmine CPU" % kind, points[0][1], points[-1][1]))
        return lines

    def match_rows(self):
        """do_match time per byte of every later database of the match cases."""
        rows = []
        growth_points = {}
        for name, g, dbs in self.cases:
            if g != "match":
                continue
            run = load_case(self.results, name)
            stages = dict(run["stages"])
            for k, db in enumerate(dbs[1:], start=2):
                t = stages["%d:do_match" % k]
                size = self.sizes[db[1]]
                ns = t / size * 1e9
                rows.append([name, "%d: %s (%s)" % (k, db[0], db[1]), mb(size), "%.2f" % t,
                             "%.1f" % ns])
                kind = db[0].split("_")[0]
                growth_points.setdefault(kind, []).append((size, ns))
        lines = []
        for kind, points in sorted(growth_points.items()):
            if len(points) > 1:
                points.sort()
                lines.append(self.growth("do_match, later %s" % kind, points[0][1], points[-1][1]))
        return rows, lines

    def render(self, build):
        out = ["## Setup", "", "- machine: " + machine(), "- compiler: " + compiler(build), ""]
        label_single = lambda dbs: dbs[0][1]
        label_multi = lambda dbs: " + ".join("%s %s..%s" % (d[1], d[2], d[3]) for d in dbs)
        for group, title, label in (("single", "Single database", label_single),
                                    ("multi", "Several databases", label_multi)):
            rows = self.summary_rows(group, label)
            if not rows:
                continue
            out += ["## %s" % title, "", table(self.SUMMARY_HEADER, rows), ""]
            if group == "single":
                out += ["- " + line for line in self.single_growth()] + [""]
            out += ["### Stages (%s)" % title.lower(), "",
                    table(["case", "line:stage", "CPU s", "share"], self.stage_rows(group)), ""]
        rows, lines = self.match_rows()
        if rows:
            out += ["## do_match per later-text byte", "",
                    table(["case", "later database", "MB", "do_match s", "ns/B"], rows), ""]
            out += ["- " + line for line in lines] + [""]
            out += ["### Stages (match runs)", "",
                    table(["case", "line:stage", "CPU s", "share"], self.stage_rows("match")), ""]
        out += ["## Targets", ""]
        out += ["- all targets hold"] if not self.failures else ["- " + f for f in self.failures]
        return "\n".join(out) + "\n"


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: report.py RESULTS_DIR [BUILD_DIR]")
    build = sys.argv[2] if len(sys.argv) == 3 else "build"
    sys.stdout.write(Report(sys.argv[1]).render(build))


if __name__ == "__main__":
    main()
