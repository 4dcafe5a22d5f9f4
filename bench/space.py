#!/usr/bin/env python3
"""The scratch space a strmine run needs at its peak, from the sizes of its
databases and its options: the figure of the README's section on scratch
space, kept here in one function.

Usage: space.py OPTIONS SIZE...

OPTIONS is strmine's options as one word ('' for none), SIZE the byte size
of each database file in init-file order; prints the estimate in bytes.
"""
import sys

SORTER_ROOM = 575  # the suffix sorter's room beyond the text, in bytes


def scratch_estimate(sizes, options, block=4096):
    """Peak bytes of the scratch files for databases of SIZES (file bytes, the
    first database first) and strmine's OPTIONS (a string or a list of words),
    every file in whole blocks of BLOCK bytes, as the README gives it.

    With n = size + 1 of a database, t = n + SORTER_ROOM (its text), i = 4 n
    (an array of n ints), j = 4 n + 4 and s = i with --counts or --closed
    (its correction sums), else 0:
      the first database keeps  t + 4 i + s, and j more when later ones follow;
      a later database adds     t + 5 i + s while it is matched and merged;
      the output needs          t + 4 i + s;
    the peak is the largest of the first database's share plus a later one's,
    and the output's."""
    words = options.split() if isinstance(options, str) else list(options)
    modes = "--counts" in words or "--closed" in words

    def files(size):
        n = size + 1
        up = lambda x: (x + block - 1) // block * block
        return up(n + SORTER_ROOM), up(4 * n), up(4 * n + 4)

    t, i, j = files(sizes[0])
    s = i if modes else 0
    kept = t + 4 * i + s + (j if len(sizes) > 1 else 0)
    output = t + 4 * i + s
    peak = max(kept, output)
    for size in sizes[1:]:
        lt, li, _ = files(size)
        peak = max(peak, kept + lt + 5 * li + (li if modes else 0))
    return peak


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    print(scratch_estimate([int(s) for s in sys.argv[2:]], sys.argv[1]))


if __name__ == "__main__":
    main()
