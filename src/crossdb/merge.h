#ifndef STRMINE_MERGE_H
#define STRMINE_MERGE_H
#include "index/database.h"

// Narrows the result's ranges D1->a, D1->b by the later database D2.
// Reads: "merge.tmp" (codes) and the counts file c of D1, each thread its
// own parts of them front to back, D1's lcp, D2's a and b (D2's ranges).
// Writes: D1's a and b, the same for every thread count. Removes "merge.tmp".
void merge(database* D1, database* D2, const run_settings& settings);
#endif
