#!/usr/bin/env python3
"""Regenerates the demo databases of this directory.

actives.txt   300 protein-like sequences of an ABC-transporter-like family: most
              carry the Walker A loop GPSGSGKST, many the signature LSGGQ.
inactives.txt 300 sequences with the same residue composition in which no
              piece of four or more residues of either motif occurs.
demo.ini      mines the substrings found in at least MINF actives and in no
              inactive: the pieces of the two motifs.
single.ini    the first line of demo.ini alone: frequent substrings of the
              actives, single residues and short pairs included.

Standard library only; the fixed seed makes the files the same on every run.
Usage: python3 generate.py (from any directory; writes next to this script).
"""
import os
import random

SEED = 20240611
LINES = 300
MIN_LEN, MAX_LEN = 30, 60
WALKER_A = "GPSGSGKST"
SIGNATURE = "LSGGQ"
MOTIFS = [(WALKER_A, 0.70), (SIGNATURE, 0.45)]
FORBIDDEN_PIECE = 4  # inactives hold no motif piece of this length
MINF = 100

# Residue frequencies of natural proteins (percent), so that the background
# looks like real sequence rather than uniform noise.
RESIDUES = {
    "A": 8.25, "R": 5.53, "N": 4.06, "D": 5.45, "C": 1.37, "Q": 3.93, "E": 6.75,
    "G": 7.07, "H": 2.27, "I": 5.96, "L": 9.66, "K": 5.84, "M": 2.42, "F": 3.86,
    "P": 4.70, "S": 6.56, "T": 5.34, "W": 1.08, "Y": 2.92, "V": 6.87,
}


def background(rng, length):
    """A random sequence of the given length over the residue frequencies."""
    return "".join(rng.choices(list(RESIDUES), weights=list(RESIDUES.values()), k=length))


def plant(rng, seq, motif):
    """Overwrites seq at a random place with motif."""
    at = rng.randrange(len(seq) - len(motif) + 1)
    return seq[:at] + motif + seq[at + len(motif):]


def active(rng):
    """One family member: 'M' start, background, motifs at their rates."""
    seq = "M" + background(rng, rng.randint(MIN_LEN, MAX_LEN) - 1)
    for motif, rate in MOTIFS:
        if rng.random() < rate:
            # Walker A sits in the first half, the signature after it.
            half = len(seq) // 2
            if motif == WALKER_A:
                seq = plant(rng, seq[:half], motif) + seq[half:]
            else:
                seq = seq[:half] + plant(rng, seq[half:], motif)
    return seq


def motif_pieces():
    """Every piece of FORBIDDEN_PIECE residues of the motifs."""
    k = FORBIDDEN_PIECE
    return {m[i:i + k] for m, _ in MOTIFS for i in range(len(m) - k + 1)}


def inactive(rng, pieces):
    """A background sequence that holds no motif piece (redrawn until so)."""
    while True:
        seq = "M" + background(rng, rng.randint(MIN_LEN, MAX_LEN) - 1)
        if not any(p in seq for p in pieces):
            return seq


def write(path, text):
    with open(path, "w", encoding="ascii", newline="\n") as f:
        f.write(text)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    rng = random.Random(SEED)
    actives = [active(rng) for _ in range(LINES)]
    pieces = motif_pieces()
    inactives = [inactive(rng, pieces) for _ in range(LINES)]
    write(os.path.join(here, "actives.txt"), "\n".join(actives) + "\n")
    write(os.path.join(here, "inactives.txt"), "\n".join(inactives) + "\n")
    first = "actives.txt %d %d\n" % (MINF, LINES)
    write(os.path.join(here, "demo.ini"), first + "inactives.txt 0 0\n")
    write(os.path.join(here, "single.ini"), first)


if __name__ == "__main__":
    main()
