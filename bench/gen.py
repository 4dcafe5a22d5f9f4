#!/usr/bin/env python3
"""Generates one benchmark input file.

Usage: gen.py KIND MEGABYTES OUT
       gen.py copies FILE COUNT OUT

KIND is one of
  dna     random DNA lines (ACGT, lengths 50..150) with three planted motifs,
          each in a few percent of the lines
  neg     the same kind of lines without the motifs (another seed)
  text    natural text: sentences from the system word list or, without
          one, the prose lines of the Debian copyright files, licences and
          changelogs, repeated with variation (random lowercasing,
          upper-casing and word shuffles)
  aline   lines of the single byte 'A' (lengths 50..150)

MEGABYTES (10^6 bytes, may be fractional) is the size aimed at. For text
and aline the file ends with the first newline at or after it; for dna and
neg the size counts the bases only, so the file is longer by a newline per
line (about 1 %: dna 200 writes 202 MB). The seed is fixed per kind and size,
so the same call always writes the same file.

copies writes COUNT copies of FILE one after the other, each with its lines
in another order (a seeded shuffle per copy, so again the same call writes
the same file): every substring is then in exactly COUNT times as many lines
as in FILE, and the file is COUNT times as large. Standard library only.
"""
import glob
import gzip
import os
import random
import sys
import zlib

MIN_LINE, MAX_LINE = 50, 150
# Planted motifs with the share of lines that carry each.
DNA_MOTIFS = [
    (b"GATTACAGATTACAGGCCTTAAGC", 0.030),
    (b"TTGACAATTAATCATCGGCTCGTATAATG", 0.020),
    (b"CCGCGGATCCAAGCTTGCATGC", 0.015),
]
DNA_TABLE = bytes(b"ACGT"[i & 3] for i in range(256))
WORDS = "/usr/share/dict/words"
BASE_CAP = 40 * 1000 * 1000  # bytes of distinct natural text lines to draw from


def seed_for(kind, megabytes):
    return zlib.crc32(("%s:%s" % (kind, megabytes)).encode())


# Random bytes are drawn in pieces of this many (a multiple of 4): one call
# of randbytes takes at most 2^31 - 1 bits, and pieces of whole 32-bit words
# give the same bytes as one call.
RANDOM_PIECE = 1 << 24


def random_bases(rng, n):
    """N random bases, the bytes of rng.randbytes(N) mapped to ACGT."""
    return b"".join(rng.randbytes(min(RANDOM_PIECE, n - at)).translate(DNA_TABLE)
                    for at in range(0, n, RANDOM_PIECE))


def dna_lines(rng, size, motifs):
    """Random ACGT lines of random length; motifs overwrite a random place."""
    bases = random_bases(rng, size + MAX_LINE)
    pos = 0
    while pos < size:
        length = rng.randint(MIN_LINE, MAX_LINE)
        line = bases[pos:pos + length]
        pos += length
        for motif, share in motifs:
            if rng.random() < share:
                at = rng.randrange(length - len(motif) + 1)
                line = line[:at] + motif + line[at + len(motif):]
        yield line


def aline_lines(rng, size):
    """Lines of one repeated byte, of random length."""
    pos = 0
    while pos < size:
        length = rng.randint(MIN_LINE, MAX_LINE)
        pos += length + 1
        yield b"A" * length


def clean(line):
    """Drops the bytes that a database may not hold and edge blanks."""
    return line.replace(b"\0", b"").replace(b"\x01", b"").replace(b"\r", b"").strip()


def base_text(rng):
    """Distinct lines of natural text found on this system, at most BASE_CAP bytes."""
    if os.path.exists(WORDS):
        with open(WORDS, "rb") as f:
            words = [clean(w) for w in f.read().split(b"\n") if clean(w)]
        # Sentences of 4..14 words drawn from the list.
        return [b" ".join(rng.choices(words, k=rng.randint(4, 14))) for _ in range(200000)]
    paths = sorted(glob.glob("/usr/share/doc/*/copyright"))
    paths += sorted(glob.glob("/usr/share/common-licenses/*"))
    paths += sorted(glob.glob("/usr/share/doc/*/changelog*.gz"))
    seen = set()
    lines = []
    total = 0
    for path in paths:
        if total >= BASE_CAP:
            break
        if not os.path.isfile(path):
            continue
        opener = gzip.open if path.endswith(".gz") else open
        with opener(path, "rb") as f:
            for raw in f.read().split(b"\n"):
                line = clean(raw)
                # Prose only: lists of file names and lone words are dropped.
                if line.count(b" ") >= 2 and line not in seen:
                    seen.add(line)
                    lines.append(line)
                    total += len(line) + 1
    if not lines:
        sys.exit("gen.py: no natural text found (%s nor /usr/share/doc)" % WORDS)
    return lines


def varied(rng, line):
    """The line as is, lowercased, uppercased or with its words shuffled."""
    r = rng.random()
    if r < 0.25:
        return line.lower()
    if r < 0.30:
        return line.upper()
    if r < 0.55:
        words = line.split()
        rng.shuffle(words)
        return b" ".join(words)
    return line


def text_lines(rng, size):
    lines = base_text(rng)
    pos = 0
    while pos < size:
        line = varied(rng, rng.choice(lines))
        pos += len(line) + 1
        yield line


def generate(kind, megabytes, out):
    size = int(float(megabytes) * 1000000)
    rng = random.Random(seed_for(kind, megabytes))
    if kind == "dna":
        lines = dna_lines(rng, size, DNA_MOTIFS)
    elif kind == "neg":
        lines = dna_lines(rng, size, [])
    elif kind == "text":
        lines = text_lines(rng, size)
    elif kind == "aline":
        lines = aline_lines(rng, size)
    else:
        sys.exit("gen.py: unknown kind %r (dna, neg, text, aline)" % kind)
    tmp = out + ".part"
    with open(tmp, "wb", buffering=1 << 20) as f:
        for line in lines:
            f.write(line)
            f.write(b"\n")
    os.replace(tmp, out)


def shuffled_copies(source, count, out):
    """COUNT copies of the lines of SOURCE, each in its own seeded order."""
    with open(source, "rb") as f:
        lines = f.read().split(b"\n")
    if lines[-1] == b"":
        lines.pop()
    tmp = out + ".part"
    with open(tmp, "wb", buffering=1 << 20) as f:
        for copy in range(count):
            order = list(range(len(lines)))
            random.Random(seed_for(os.path.basename(source), copy)).shuffle(order)
            f.writelines(lines[i] + b"\n" for i in order)
    os.replace(tmp, out)


def main():
    args = sys.argv[1:]
    if len(args) == 4 and args[0] == "copies":
        shuffled_copies(args[1], int(args[2]), args[3])
    elif len(args) == 3 and args[0] != "copies":
        generate(*args)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
