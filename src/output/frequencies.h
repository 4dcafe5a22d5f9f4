// Frequencies of the result's substrings in every database, for the output
// modes that print or compare them. For each database a scratch file of
// frequency steps: per result position q with a nonempty range and per run
// of lengths L of equal frequency, the record (q, first L of the run, f).
// The walks that find them go down the result's suffix array, so the file is
// written back to front and read from its end (read_steps_backwards).
#ifndef STRMINE_FREQUENCIES_H
#define STRMINE_FREQUENCIES_H

#include <cstdint>
#include <string>
#include <vector>

#include "index/database.h"
#include "output/packed_steps.h"

// Writes the inclusive prefix sums of the n correction terms C to the
// scratch file fname: entry k is C[0] + ... + C[k], so the strings among the
// suffixes of the interval [l..r] are (r - l + 1) - (sums[r] - sums[l]).
void save_correction_sums(const idx_t* C, idx_t n, const char* fname);

// The steps of the result database D itself into steps_file, from its
// correction sums in sums_file. D->lcp, D->a and D->b mapped.
void first_database_steps(const database* D, const char* sums_file, const char* steps_file);

// The steps of the later database L (its correction sums in sums_file) for
// every length of D's current ranges, from the rewritten match codes and
// the counts per gap that the merge reads after it. D->lcp, D->a, D->b and
// L->n needed; "merge.tmp" and the counts file stay.
void later_database_steps(const database* D, const database* L, const char* sums_file,
                          const char* steps_file);

// The steps of a match job's later database L (its correction sums in
// sums_file) at every result position that L reaches, for every length of
// D's strings, from the triples of "merge.tmp" that rewrite_with_gaps
// writes, packed (output/packed_steps.h) into steps_file; returns their
// number. A position with frequency 0 at every length has no steps. One
// pass down D's lcp (mapped from its file), whose pages leave the process
// behind it; nothing else of D is read.
int64_t match_steps_at_index(const database* D, const database* L, const char* sums_file, const char* steps_file);

// A file of frequency steps read from its end, which gives the records in
// increasing (q, L), and the frequency at any (q, L) asked in that order.
struct step_reader {
  const char* name;  // the steps file, for reports; the caller keeps the name
  int fd;
  int64_t first;   // offset of the first record: what lies before is no step
  int64_t left;    // bytes not yet read, before the buffered ones
  idx_t* buf;      // STEP_BUFFER integers
  int pos;         // next integer of buf (of a packed file: byte), counting down
  bool packed;     // the steps are packed (output/packed_steps.h)
  idx_t last[3];   // of a packed file: the record read last, {0, 0, 0} before the first
  idx_t cur[3];    // the record in force: q, first L, f
  idx_t next[3];   // the record after it; q = -1 at the end
};

void open_step_reader(step_reader* r, const char* fname);
// The same for steps that begin first bytes into the file, packed or not.
void open_step_reader_at(step_reader* r, const char* fname, int64_t first, bool packed);
// The frequency of (q, L); calls come in increasing (q, L), and (q, L) lies
// in a range the steps were written for.
idx_t step_frequency(step_reader* r, idx_t q, idx_t L);
void close_step_reader(step_reader* r);

// The frequency sum of the run of equal sums at q from length L on, and
// the last length of the run, at most hi.
struct frequency_run {
  long long sum;
  idx_t last;
};

// The frequency steps of every database, read in increasing (q, L).
struct frequency_sources {
  step_reader* readers;
  int count;
  bool absent_is_zero = false;  // a position a file has no steps of has frequency 0 there
};
void open_frequency_sources(frequency_sources* f, const std::vector<std::string>& steps_files);
// The same for files of packed steps (output/packed_steps.h) whose steps
// begin firsts[k] bytes in, file k read from the record starts[k] on (end
// -1: from its end).
void open_packed_sources_at(frequency_sources* f, const std::vector<std::string>& steps_files,
                            const std::vector<int64_t>& firsts, const std::vector<step_seek>& starts);
frequency_run run_from(frequency_sources* f, idx_t q, idx_t L, idx_t hi);
void close_frequency_sources(frequency_sources* f);

#endif
