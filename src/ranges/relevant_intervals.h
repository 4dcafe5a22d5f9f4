#ifndef STRMINE_RELEVANT_INTERVALS_H
#define STRMINE_RELEVANT_INTERVALS_H
#include "index/database.h"

// Per suffix-array position, the range a[i]..b[i] of qualifying lengths.
// The work is split over settings.threads threads.
void extract_relevant_substrings(database* D, idx_t* C, const run_settings& settings);
// Writes every substring the ranges describe to standard output; on several
// threads the output is formed in blocks in parallel and written in order.
void print_results(database* D, const run_settings& settings);
// Ends the run with "print_results: <system error>" unless the last write of
// the result succeeded and standard output has seen no error: a full disk or
// a closed pipe must not pass for a complete result.
void check_output(bool written);
#endif
