#ifndef STRMINE_WALK_MATCH_H
#define STRMINE_WALK_MATCH_H
#include "index/database.h"

// Locates every suffix of the later text T[0..n) in D's suffix array and
// writes the match records to "merge.tmp", on settings.threads threads: per
// suffix its insertion gap and its LCP code (crossdb/match_code.h).
// Reads: D's T, SA, lcp, sl, sr and childtab, all mapped.
void walk_match(database* D, unsigned char* T, idx_t n, const run_settings& settings);

// walk_match with the later positions 0 .. n-2 cut into `stretches` stretches
// of nearly equal length (empty ones when there are more stretches than
// positions), matched by `matchers` (1 to 16) interleaved walks per thread.
void walk_in_stretches(database* D, unsigned char* T, idx_t n, int stretches, int matchers,
                        const run_settings& settings);
#endif
