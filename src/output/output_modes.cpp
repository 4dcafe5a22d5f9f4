// The output modes: per result position q the lengths of its range that lie
// in the length window, each printed with its frequencies, or only counted.
#include "output/output_modes.h"

#include <sys/stat.h>

#include <cassert>
#include <cstdio>
#include <cstdlib>

#include "output/frequencies.h"
#include "output/sample_output.h"
#include "output/strands.h"
#include "ranges/relevant_intervals.h"
#include "base/accounting.h"
#include "base/minmax.h"
#include "base/run_end.h"
#include "base/scratch_file.h"

bool plain_output(const run_settings& s) {
  return !s.counts && !s.closed && !s.count_only && s.min_length == 1 && s.max_length == IDX_MAX &&
         !s.both_strands && !per_sample_output(s);
}

bool per_sample_output(const run_settings& s) { return s.samples || !s.rtab.empty(); }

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

// One line of standard output: the substring (q, L) at str, its
// frequencies, its samples.
static void print_line(const unsigned char* str, idx_t q, idx_t L, frequency_sources* f, const run_settings& s,
                       sample_occurrences* o) {
  fwrite_unlocked(str, 1, L, stdout);
  if (s.counts) put_frequencies(f, q, L);
  if (s.samples) put_sample_list(o, stdout);
  putc_unlocked('\n', stdout);
}

// note: lo + hi may pass the index type; it is summed in 64 bits.
static void tally_lengths(output_tally* t, idx_t lo, idx_t hi) {
  unsigned __int128 lines = (uint64_t)(hi - lo + 1);
  t->lines += lines;
  t->bytes += lines * (uint64_t)((int64_t)lo + hi) / 2;  // lines * (lo + hi) is even
}

// One substring of L bytes counted: two additions, where tally_lengths
// multiplies and divides in 128 bits.
static void tally_one(output_tally* t, idx_t L) {
  t->lines += 1;
  t->bytes += (uint64_t)L;
}


// Where the selected substrings go: printed or counted, with their
// frequencies, samples and presence rows as the run asks.
struct output_sinks {
  output_tally tally;
  frequency_sources* f;
  sample_occurrences* o;  // null without per-sample output
  FILE* table;            // the presence table; null without one
};

// Prints or counts (q, L), unless its reverse complement sorts first; the
// frequency sources are at (q, L) or before.
// note: --closed has decided on (q, L) before, on both strands of a pair.
static void put_selected(const database* D, const run_settings& s, output_sinks* out, idx_t q, idx_t L) {
  const unsigned char* str = D->T + D->SA[q];
  if (s.both_strands && !sorts_before_its_reverse_complement(str, L)) return;
  if (out->o != NULL) occurrences_of(out->o, q, L);
  if (s.count_only) tally_one(&out->tally, L);
  else print_line(str, q, L, out->f, s, out->o);
  if (out->table != NULL) put_presence_row(out->o, out->table, str, L);
}

// The closed ones among the lengths lo..hi of q: the last of every run of
// equal frequency sums that no offer names.
static void put_closed(const database* D, const run_settings& s, output_sinks* out, closure* c, idx_t q,
                       idx_t lo, idx_t hi) {
  for (idx_t L = lo; L <= hi;) {
    const frequency_run run = run_from(out->f, q, L, hi);
    if (closure_keeps(c, q, run.last, run.sum)) put_selected(D, s, out, q, run.last);
    L = run.last + 1;
  }
}

// The presence table's file, with its header row; null without one. Until
// it is whole, a run that fails removes it, when it is a file (reached
// through any links) and not a device or a pipe: a table cut short would
// read as a table of fewer substrings. *removed is then its path, else "".
static FILE* open_presence_table(const run_settings& s, const sample_occurrences* o, std::string* removed) {
  if (s.rtab.empty()) return NULL;
  FILE* out = fopen(s.rtab.c_str(), "w");
  if (out == NULL) fatal_file_error("could not open the presence table", s.rtab.c_str());
  struct stat st;
  char* path = fstat(fileno(out), &st) == 0 && S_ISREG(st.st_mode) ? realpath(s.rtab.c_str(), NULL) : NULL;
  if (path != NULL) {
    *removed = path;
    free(path);
    register_scratch_file(removed->c_str());
  }
  put_presence_header(o, out);
  return out;
}

static void close_presence_table(const run_settings& s, FILE* out, const std::string& removed) {
  if (out == NULL) return;
  if (ferror(out) || fclose(out) != 0) fatal_file_error("could not write the presence table", s.rtab.c_str());
  if (!removed.empty()) unregister_scratch_file(removed.c_str());
}

// Whether the selected lengths of a position are only counted, so that no
// substring needs a look of its own but for the strand choice.
static bool ranges_counted(const run_settings& s) { return s.count_only && s.rtab.empty(); }

// Counts the lengths lo..hi of str that sort before their reverse
// complements. Without a branch on the choice, which goes either way at
// random: it cost more than the choice itself.
static void tally_one_strand(output_tally* t, const unsigned char* str, idx_t lo, idx_t hi) {
  uint64_t lines = 0, bytes = 0;  // bytes < (hi - lo + 1) * hi < 2^62
  for (idx_t L = lo; L <= hi; L++) {
    const uint64_t keep = sorts_before_its_reverse_complement(str, L);
    lines += keep;
    bytes += keep * (uint64_t)L;
  }
  t->lines += lines;
  t->bytes += bytes;
}

// Positions ahead whose text is fetched: they come in suffix order, so the
// text of each is a miss of its own.
static const idx_t TEXT_AHEAD = 16;

void print_selected(const database* D, const run_settings& s, const std::vector<std::string>& steps_files,
                    closure* c) {
  assert(D != NULL && D->T != NULL && D->SA != NULL && D->a != NULL && D->b != NULL);
  assert((c != NULL) == s.closed);
  assert(!(s.samples && s.count_only));
  frequency_sources f;
  open_frequency_sources(&f, steps_files);
  sample_occurrences occ;
  sample_occurrences* o = per_sample_output(s) ? &occ : NULL;
  if (o != NULL) open_sample_occurrences(o, D);
  std::string removed;  // the table's path while a failed run removes it
  FILE* table = o != NULL ? open_presence_table(s, o, &removed) : NULL;
  output_sinks out = {{0, 0}, &f, o, table};
  // Counted closed substrings are not looked at either: put_selected reads
  // their text only for the strand choice.
  const bool reads_text = !ranges_counted(s) || s.both_strands;
  for (idx_t q = 0; q < D->n; q++) {
    if (reads_text && q + TEXT_AHEAD < D->n) __builtin_prefetch(D->T + D->SA[q + TEXT_AHEAD]);
    idx_t lo, hi;
    if (!selected_range(D, s, q, &lo, &hi)) continue;
    if (c != NULL) {
      put_closed(D, s, &out, c, q, lo, hi);
    } else if (ranges_counted(s) && s.both_strands) {
      tally_one_strand(&out.tally, D->T + D->SA[q], lo, hi);
    } else if (ranges_counted(s)) {
      tally_lengths(&out.tally, lo, hi);
    } else {
      for (idx_t L = lo; L <= hi; L++) put_selected(D, s, &out, q, L);
    }
  }
  // The table first: a run whose table fails prints no count.
  close_presence_table(s, table, removed);
  if (s.count_only) {
    put_decimal(out.tally.lines);
    putc_unlocked('\t', stdout);
    put_decimal(out.tally.bytes);
    putc_unlocked('\n', stdout);
  }
  if (o != NULL) close_sample_occurrences(o);
  close_frequency_sources(&f);
  for (const std::string& name : steps_files) remove_scratch_file(name.c_str());
  check_output(fflush(stdout) == 0);
}
