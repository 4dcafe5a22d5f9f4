// Part K of N of a database: the K-th of N contiguous stretches of its
// samples (of its strings, when every string is a sample of its own), cut
// from the text that reading the whole database gave.
#ifndef STRMINE_INDEX_DATABASE_PART_H
#define STRMINE_INDEX_DATABASE_PART_H

#include "index/database.h"

// Keeps of D's text (mapped shared, as read_database leaves it) and of its
// sample_of file (not mapped) the samples of part k of n, 1 <= k <= n:
// samples * (k - 1) / n up to samples * k / n, renumbered from 0. The text
// file is cut to the part; n, strings and samples are the part's. A part
// without samples leaves samples and strings 0 and n 1 (the terminator).
void keep_database_part(database* D, int k, int n);

#endif
