// The output modes: per result position q the lengths of its range that lie
// in the length window, each printed with its frequencies, or only counted.
#include "output/output_modes.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>

#include "output/frequencies.h"
#include "ranges/relevant_intervals.h"
#include "base/accounting.h"
#include "base/minmax.h"
#include "base/scratch_file.h"

bool plain_output(const run_settings& s) {
  return !s.counts && !s.closed && !s.count_only && s.min_length == 1 && s.max_length == IDX_MAX;
}

bool needs_frequencies(const run_settings& s) { return s.counts || s.closed; }

// Number and total bytes of the substrings printed; 64 bits would overflow
// (one line of 10 MB with distinct substrings holds about 1.7e20 bytes).
struct output_tally {
  unsigned __int128 lines;
  unsigned __int128 bytes;
};

static void put_decimal(unsigned __int128 v) {
  char digits[40];
  int k = sizeof digits;
  do {
    digits[--k] = (char)('0' + (int)(v % 10));
    v /= 10;
  } while (v != 0);
  fwrite_unlocked(digits + k, 1, sizeof digits - k, stdout);
}

bool selected_range(const database* D, const run_settings& s, idx_t q, idx_t* lo, idx_t* hi) {
  *lo = MAX(D->a[q], s.min_length);
  *hi = MIN(D->b[q], s.max_length);
  return *lo <= *hi;
}

static void put_frequencies(frequency_sources* f, idx_t q, idx_t L) {
  for (int k = 0; k < f->count; k++) {
    putc_unlocked('\t', stdout);
    put_decimal((unsigned)step_frequency(&f->readers[k], q, L));
  }
}

static void print_line(const database* D, idx_t q, idx_t L, frequency_sources* f, bool counts) {
  fwrite_unlocked(D->T + D->SA[q], 1, L, stdout);
  if (counts) put_frequencies(f, q, L);
  putc_unlocked('\n', stdout);
}

// note: lo + hi may pass the index type; it is summed in 64 bits.
static void tally_lengths(output_tally* t, idx_t lo, idx_t hi) {
  unsigned __int128 lines = (uint64_t)(hi - lo + 1);
  t->lines += lines;
  t->bytes += lines * (uint64_t)((int64_t)lo + hi) / 2;  // lines * (lo + hi) is even
}


// Prints or counts (q, L); the frequency sources are at (q, L) or before.
static void put_selected(const database* D, const run_settings& s, output_tally* tally, frequency_sources* f,
                         idx_t q, idx_t L) {
  if (s.count_only) tally_lengths(tally, L, L);
  else print_line(D, q, L, f, s.counts);
}

// The closed ones among the lengths lo..hi of q: the last of every run of
// equal frequency sums that no offer names.
static void put_closed(const database* D, const run_settings& s, output_tally* tally, frequency_sources* f,
                       closure* c, idx_t q, idx_t lo, idx_t hi) {
  for (idx_t L = lo; L <= hi;) {
    const frequency_run run = run_from(f, q, L, hi);
    if (closure_keeps(c, q, run.last, run.sum)) put_selected(D, s, tally, f, q, run.last);
    L = run.last + 1;
  }
}

void print_selected(const database* D, const run_settings& s, const std::vector<std::string>& steps_files,
                    closure* c) {
  assert(D != NULL && D->T != NULL && D->SA != NULL && D->a != NULL && D->b != NULL);
  assert((c != NULL) == s.closed);
  frequency_sources f;
  open_frequency_sources(&f, steps_files);
  output_tally tally = {0, 0};
  for (idx_t q = 0; q < D->n; q++) {
    idx_t lo, hi;
    if (!selected_range(D, s, q, &lo, &hi)) continue;
    if (c != NULL) put_closed(D, s, &tally, &f, c, q, lo, hi);
    else if (s.count_only) tally_lengths(&tally, lo, hi);
    else
      for (idx_t L = lo; L <= hi; L++) print_line(D, q, L, &f, s.counts);
  }
  if (s.count_only) {
    put_decimal(tally.lines);
    putc_unlocked('\t', stdout);
    put_decimal(tally.bytes);
    putc_unlocked('\n', stdout);
  }
  close_frequency_sources(&f);
  for (const std::string& name : steps_files) remove_scratch_file(name.c_str());
  check_output(fflush(stdout) == 0);
}
