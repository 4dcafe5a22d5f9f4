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
// The same for a match job, which walks the result's suffix array once
// with no counts file: "merge.tmp" becomes, from the last suffix-array
// position of D down, one triple per suffix: its insertion gap (in n + 1
// gaps, which then never increase), its LCP code, and the bytes from it to
// the end of its string. Reads D's SA and T (mapped).
void rewrite_with_gaps(database* D, idx_t n, const run_settings& settings);
#endif
