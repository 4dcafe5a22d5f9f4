#ifndef STRMINE_CORRECTION_TERMS_H
#define STRMINE_CORRECTION_TERMS_H
#include "index/database.h"

// Returns the correction terms C[0..n) (released by release_c); leaves the
// string numbers in a and the last-occurrence table in b. The pairs counted
// are of suffixes of one sample when D->sample_of is mapped (the frequency
// of a substring is then its number of samples), else of one string. The
// work is split over settings.threads threads.
// Reads: T, SA (both unmapped on return), lcp, the SA file as a stream.
// Writes: a (a[i]: the string number of text position i); b (created: the
// last-occurrence table of the samples, or of the strings).
idx_t* calculate_c(database* D, const run_settings& settings);
// A zero-filled C[0..n) for D, as calculate_c makes it: for correction
// terms read from elsewhere. Released by release_c.
idx_t* allocate_c(const database* D, const run_settings& settings);
// Releases the C that calculate_c returned for D.
void release_c(const database* D, idx_t* C, const run_settings& settings);
#endif
