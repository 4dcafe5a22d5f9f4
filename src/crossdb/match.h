#ifndef STRMINE_MATCH_H
#define STRMINE_MATCH_H
#include "index/database.h"

// Locates every suffix of the later database L in the suffix array of the
// result D by merging the two suffix arrays, and writes the match records to
// "merge.tmp": per later text position 0 .. L->n - 2, in text order, the
// insertion gap and the LCP code (crossdb/match_code.h). The records do not
// depend on settings.threads.
// Reads: D's T, SA and lcp; L's T, SA and lcp; all mapped. When the suffix
// and LCP arrays all map their files, the pages the merge has passed leave
// the process.
void do_match(database* D, database* L, const run_settings& settings);

// do_match with the later suffix-array positions 1 .. L->n - 1 cut into
// `stretches` stretches of nearly equal length, each started from a binary
// search in D's suffix array, and the text positions into as many stretches
// for the passes in text order.
void match_in_stretches(database* D, database* L, int stretches, const run_settings& settings);
// Later suffix-array positions between two drops of the pages passed: at
// least this (16 KB of each array), and as many more, by powers of two, as
// keep the drops of a stretch below MATCH_RELEASES_MAX. Every drop interrupts
// the cores of the other threads to flush their TLBs, so with threads small
// steps on large arrays cost more than the pages they free.
const idx_t MATCH_RELEASE_STEP = 1 << 12;
const idx_t MATCH_RELEASES_MAX = 1 << 6;
#endif
