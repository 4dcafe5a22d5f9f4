#ifndef STRMINE_MATCH_H
#define STRMINE_MATCH_H
#include "datastructures.h"

// Locates every suffix of the later text T[0..n) in D's suffix array and
// writes the match records to "merge.tmp".
void do_match(database* D, unsigned char* T, int n);
#endif
