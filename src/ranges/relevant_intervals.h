#ifndef STRMINE_RELEVANT_INTERVALS_H
#define STRMINE_RELEVANT_INTERVALS_H
#include "index/database.h"

// Per suffix-array position, the range a[i]..b[i] of qualifying lengths.
// The work is split over settings.threads threads.
// Reads: lcp, C, the text file and the SA file (T and SA unmapped on entry;
// SA mapped private on return). Writes: a, b (a[i] and b[i]: the lowest and
// highest length whose frequency lies in [minf, maxf] and that stays inside
// one string; a[i] = n + 2 when none). C is used as work space.
void extract_relevant_substrings(database* D, idx_t* C, const run_settings& settings);
// Writes every substring the ranges describe to standard output; on several
// threads the output is formed in blocks in parallel and written in order.
void print_results(database* D, const run_settings& settings);
// Ends the run with "print_results: <system error>" unless the last write of
// the result succeeded and standard output has seen no error: a full disk or
// a closed pipe must not pass for a complete result.
void check_output(bool written);
#endif
