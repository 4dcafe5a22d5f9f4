#!/usr/bin/env python3
"""Runs a command and records the peak scratch space it allocates.

Usage: scratch_peak.py DIR OUT CMD...

While CMD runs, every BENCH_SAMPLE_MS milliseconds (default 50) sums the
allocated size (st_blocks * 512) of the regular files under DIR that were not
there when it started, leaving out the progress log progress.txt. When CMD
ends, writes to OUT one line: the largest sum in bytes, the number of files
in that sample and the file system's block size (each file's allocation is
rounded up to whole blocks). Exits with CMD's status (128 +
N when CMD was killed by signal N). Standard input and output pass through to
CMD untouched. Standard library only.
"""
import os
import signal
import stat
import subprocess
import sys
import time

LOG = "progress.txt"


def files_under(directory):
    """Paths of the regular files under DIRECTORY, links not followed."""
    paths = []
    for root, _, names in os.walk(directory):
        paths += [os.path.join(root, name) for name in names]
    return paths


def allocated(directory, ignored):
    """Allocated bytes and number of the files under DIRECTORY that are not in
    IGNORED; files that go between listing and stat do not count."""
    total = files = 0
    for path in files_under(directory):
        if path in ignored:
            continue
        try:
            st = os.lstat(path)
        except FileNotFoundError:
            continue
        if stat.S_ISREG(st.st_mode):
            total += st.st_blocks * 512
            files += 1
    return total, files


def exit_status(returncode):
    return 128 - returncode if returncode < 0 else returncode


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    directory, out, command = sys.argv[1], sys.argv[2], sys.argv[3:]
    interval = float(os.environ.get("BENCH_SAMPLE_MS", "50")) / 1000
    ignored = set(files_under(directory)) | {os.path.join(directory, LOG)}
    block = os.statvfs(directory).f_frsize
    peak = (0, 0)
    child = subprocess.Popen(command)
    # A Ctrl-C reaches CMD too, which ends by it; its status is then ours.
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    while child.poll() is None:
        peak = max(peak, allocated(directory, ignored))
        time.sleep(interval)
    with open(out, "w") as f:
        f.write("%d %d %d\n" % (peak + (block,)))
    sys.exit(exit_status(child.returncode))


if __name__ == "__main__":
    main()
