// Closed output: a selected substring is left out when a selected one-byte
// extension, one byte more on the left or on the right, has its frequency in
// every database. The frequency of an extension is never larger in any
// database, so that is the same as an equal sum of the frequencies.
#ifndef STRMINE_CLOSED_H
#define STRMINE_CLOSED_H

#include <cstdint>
#include <climits>
#include <string>
#include <vector>

#include "index/database.h"

// Most selected substrings the closed output takes: their output numbers are
// index values (the first one of every result position, in a scratch array
// of n + 1 entries); their sums take 8 bytes each in one mapping.
const int64_t MAX_CLOSED_ITEMS = IDX_MAX;

// For every selected substring, numbered from 0 in output order, the
// largest frequency sum of its selected one-byte extensions (-1 for none),
// in a mapped scratch file.
struct closure {
  int64_t items;                 // selected substrings, at most MAX_CLOSED_ITEMS
  mapped_array<long long> best;  // best[0..items]: in its scratch file cx_
};

// Fills c for the ranges of D as s selects them, from the frequency steps of
// every database. D->T, D->SA, D->lcp, D->a and D->b mapped. The inverse
// suffix array and the previous-smaller-LCP array live in scratch files
// named after the first database (first_db_name) while this runs.
void find_closure(const database* D, const run_settings& s, const std::vector<std::string>& steps_files,
                  const char* first_db_name, closure* c);
void release_closure(closure* c);

#endif
