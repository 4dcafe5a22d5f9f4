#!/usr/bin/env python3
"""Generates a genome-like collection: samples of one bacterial-like genome.

Usage: genomes.py [--lines [--both-strands]] [--core MB] SAMPLES OUT

A random core genome of 2 Mb (--core MB, 10^6 bases, may be fractional);
every sample is a copy of it with about 1 % point mutations of its own,
carries each gene of a shared pool of accessory genes (a few kb each) with
a probability of its own gene, inserted at a random place, and is cut into
20 to 200 contigs at random places.

By default OUT is a directory: one gzipped FASTA file per sample,
sample_<k>.fa.gz with a record per contig, and the list file samples.txt of
lines "<name> <path>" (paths relative to the list). With --lines OUT is one
plain file holding each sample as one line, its contigs joined; with
--both-strands too, every line is followed by a line of its reverse
complement (the text that strmine --both-strands indexes, for the sort
baseline).

The seed is fixed by the sample count and the core size, so the same call
always writes the same collection. Standard library only.
"""
import argparse
import gzip
import os
import random
import sys
import zlib

MUTATION_RATE = 0.01
POOL_GENES = 12
GENE_BASES = (1000, 5000)
CONTIGS = (20, 200)
FASTA_WIDTH = 80
BASES = b"ACGT"
COMPLEMENT = bytes.maketrans(b"ACGT", b"TGCA")
# For every base, the three others: a point mutation takes one of them.
OTHERS = {b: bytes(x for x in BASES if x != b) for b in BASES}


def seed_for(samples, core_mb):
    return zlib.crc32(("genomes:%d:%s" % (samples, core_mb)).encode())


def random_bases(rng, n):
    return rng.randbytes(n).translate(bytes(BASES[i & 3] for i in range(256)))


def mutated(rng, genome):
    """A copy of genome with about MUTATION_RATE of its bases changed."""
    copy = bytearray(genome)
    count = int(len(copy) * MUTATION_RATE)
    for at in rng.sample(range(len(copy)), count):
        copy[at] = rng.choice(OTHERS[copy[at]])
    return copy


def with_genes(rng, genome, pool, shares):
    """The genome with every pool gene that the sample carries inserted."""
    for gene, share in zip(pool, shares):
        if rng.random() < share:
            at = rng.randrange(len(genome) + 1)
            genome[at:at] = gene
    return genome


def contigs(rng, genome):
    """The genome cut at random places into CONTIGS pieces."""
    count = rng.randint(*CONTIGS)
    cuts = sorted(rng.sample(range(1, len(genome)), count - 1))
    bounds = [0] + cuts + [len(genome)]
    return [bytes(genome[bounds[k]:bounds[k + 1]]) for k in range(count)]


def samples(count, core_mb):
    """The contigs of every sample, in order."""
    rng = random.Random(seed_for(count, core_mb))
    core = random_bases(rng, int(float(core_mb) * 1000000))
    pool = [random_bases(rng, rng.randint(*GENE_BASES)) for _ in range(POOL_GENES)]
    shares = [rng.uniform(0.1, 0.9) for _ in pool]
    for _ in range(count):
        genome = with_genes(rng, mutated(rng, core), pool, shares)
        yield contigs(rng, genome)


def fasta(name, pieces):
    for k, piece in enumerate(pieces):
        yield b">%s_contig%d\n" % (name.encode(), k + 1)
        for at in range(0, len(piece), FASTA_WIDTH):
            yield piece[at:at + FASTA_WIDTH] + b"\n"


def write_fasta_collection(count, core_mb, out):
    os.makedirs(out, exist_ok=True)
    listed = []
    for k, pieces in enumerate(samples(count, core_mb)):
        name = "sample_%d" % (k + 1)
        path = name + ".fa.gz"
        # mtime 0: the same call writes the same bytes
        with gzip.GzipFile(os.path.join(out, path), "wb", compresslevel=6, mtime=0) as f:
            f.writelines(fasta(name, pieces))
        listed.append("%s %s\n" % (name, path))
    with open(os.path.join(out, "samples.txt"), "w") as f:
        f.writelines(listed)


def reverse_complement(bases):
    return bases.translate(COMPLEMENT)[::-1]


def write_lines(count, core_mb, out, both_strands):
    tmp = out + ".part"
    with open(tmp, "wb", buffering=1 << 20) as f:
        for pieces in samples(count, core_mb):
            line = b"".join(pieces)
            f.write(line + b"\n")
            if both_strands:
                f.write(reverse_complement(line) + b"\n")
    os.replace(tmp, out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--lines", action="store_true", help="each sample as one plain line of OUT")
    parser.add_argument("--both-strands", action="store_true",
                        help="with --lines, each line followed by its reverse complement")
    parser.add_argument("--core", default="2", help="core genome in MB (default 2)")
    parser.add_argument("samples", type=int)
    parser.add_argument("out")
    args = parser.parse_args()
    if args.samples < 1 or float(args.core) <= 0 or (args.both_strands and not args.lines):
        sys.exit(__doc__)
    if args.lines:
        write_lines(args.samples, args.core, args.out, args.both_strands)
    else:
        write_fasta_collection(args.samples, args.core, args.out)


if __name__ == "__main__":
    main()
