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


def scratch_estimate(sizes, options):
    """Peak bytes of the scratch files for databases of SIZES (file bytes, the
    first database first) and strmine's OPTIONS (a string or a list of words).

    With n_k = size of database k + 1 and ov = SORTER_ROOM:
      one database:     17 n_0 + ov + 1
      later databases:  33 n_0 + 4 + max over later k of 21 n_k + 2 (ov + 1)
      --counts or --closed: 4 n_k more for every database
      --closed:         20 n_0 more"""
    words = options.split() if isinstance(options, str) else list(options)
    n = [size + 1 for size in sizes]
    ov = SORTER_ROOM
    if len(n) == 1:
        total = 17 * n[0] + ov + 1
    else:
        total = 33 * n[0] + 4 + max(21 * nk for nk in n[1:]) + 2 * (ov + 1)
    if "--counts" in words or "--closed" in words:
        total += sum(4 * nk for nk in n)
    if "--closed" in words:
        total += 20 * n[0]
    return total


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    print(scratch_estimate([int(s) for s in sys.argv[2:]], sys.argv[1]))


if __name__ == "__main__":
    main()
