// The output modes: per result position q the lengths of its range that lie
// in the length window, each printed with its frequencies, or only counted.
#include "output_modes.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>

#include "frequencies.h"
#include "globals.h"

bool plain_output(const run_settings& s) {
  return !s.counts && !s.closed && !s.count_only && s.min_length == 1 && s.max_length == INT_MAX;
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

static void put_frequencies(step_reader* readers, int count, int q, int L) {
  for (int k = 0; k < count; k++) {
    putc_unlocked('\t', stdout);
    put_decimal((unsigned)step_frequency(&readers[k], q, L));
  }
}

// The lengths lo..hi of position q, each on its line.
static void print_lengths(const database* D, int q, int lo, int hi, step_reader* readers, int count) {
  const unsigned char* s = D->T + D->SA[q];
  for (int L = lo; L <= hi; L++) {
    fwrite_unlocked(s, 1, L, stdout);
    put_frequencies(readers, count, q, L);
    putc_unlocked('\n', stdout);
  }
}

static void tally_lengths(output_tally* t, int lo, int hi) {
  unsigned __int128 lines = (unsigned)(hi - lo + 1);
  t->lines += lines;
  t->bytes += lines * (unsigned)(lo + hi) / 2;  // lines * (lo + hi) is even
}

// A full disk or a closed pipe must not pass for a complete result.
static void finish_output() {
  if (fflush(stdout) != 0 || ferror(stdout)) {
    perror("print_results");
    exit(1);
  }
}

void print_selected(const database* D, const run_settings& s, const std::vector<std::string>& steps_files) {
  assert(D != NULL && D->T != NULL && D->SA != NULL && D->a != NULL && D->b != NULL);
  const int count = s.counts ? (int)steps_files.size() : 0;
  step_reader* readers = count > 0 ? (step_reader*)my_malloc(count * (int)sizeof(step_reader)) : NULL;
  for (int k = 0; k < count; k++) open_step_reader(&readers[k], steps_files[k].c_str());
  output_tally tally = {0, 0};
  for (int q = 0; q < D->n; q++) {
    int lo = MAX(D->a[q], s.min_length), hi = MIN(D->b[q], s.max_length);
    if (lo > hi) continue;
    if (s.count_only) tally_lengths(&tally, lo, hi);
    else print_lengths(D, q, lo, hi, readers, count);
  }
  if (s.count_only) {
    put_decimal(tally.lines);
    putc_unlocked('\t', stdout);
    put_decimal(tally.bytes);
    putc_unlocked('\n', stdout);
  }
  for (int k = 0; k < count; k++) close_step_reader(&readers[k]);
  if (readers != NULL) my_free(readers, count * (int)sizeof(step_reader));
  for (const std::string& f : steps_files) remove_scratch_file(f.c_str());
  finish_output();
}
