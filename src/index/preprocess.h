#ifndef STRMINE_PREPROCESS_H
#define STRMINE_PREPROCESS_H
#include "index/database.h"

// Builds SA (sorted), a (ranks) and lcp of D, each in its backing file; the
// passes after the sort run on settings.threads threads.
void preprocess(database* D, const run_settings& settings);
// The two halves of preprocess: the suffix sort into SA (created), on one
// thread; then the ranks in a and lcp (both created). Unless the run works
// from its scratch files, T is replaced by a private copy, and SA and a,
// written at random places, are built in private memory (see
// stage_backing): SA stays so after the sort alone, and goes to its file and
// is mapped shared when the ranks follow; a stays so.
// Reads: T. Writes: SA (suffix array); a (ranks: a[SA[k]] = k); lcp (LCP
// array). All four stay mapped.
void sort_suffixes(database* D, const run_settings& settings);
void rank_and_lcp(database* D, const run_settings& settings);
// Fills a with the ranks and lcp (newly created) by the Phi method.
void construct_lcparray(database* D, const run_settings& settings);
#endif
