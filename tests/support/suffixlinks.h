#ifndef STRMINE_SUFFIXLINKS_H
#define STRMINE_SUFFIXLINKS_H
#include "index/database.h"

// Fills D->sl (the interval registry) and D->sr (suffix links of every
// lcp-interval), on up to settings.threads threads.
// Reads: T, SA, lcp. Writes: sl, sr.
void calculate_suffixlinks(database* D, const run_settings& settings);
#endif
