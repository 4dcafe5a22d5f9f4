#ifndef STRMINE_RELEVANT_INTERVALS_H
#define STRMINE_RELEVANT_INTERVALS_H
#include "datastructures.h"

// Per suffix-array position, the range a[i]..b[i] of qualifying lengths.
void extract_relevant_substrings(database* D, int* C);
// Writes every substring the ranges describe to standard output.
void print_results(database* D);
#endif
