#ifndef STRMINE_REWRITE_H
#define STRMINE_REWRITE_H
#include "index/database.h"

// Reorders "merge.tmp" into D's descending suffix order and fills the counts
// per insertion gap c[0..n] of the result database (n = its length).
// Reads: "merge.tmp" (records in text order), D's SA. Writes: "merge.tmp"
// (one LCP code per suffix, from the last suffix-array position down), c
// (c[N - p]: the later suffixes in gap p). D's lcp is unmapped while it runs
// and mapped private again on return.
void rewrite(database* D, idx_t n, idx_t* c, const run_settings& settings);
#endif
