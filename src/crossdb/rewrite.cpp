// Rewriting the match records of a later database: "merge.tmp" goes from
// text order (gap, code per suffix) to descending suffix order (code only),
// and the result's counts array gets the number of later suffixes per gap.
#include "crossdb/rewrite.h"

#include <cassert>
#include <cstddef>
#include <sys/mman.h>

#include "base/minmax.h"
#include "base/mapping.h"
#include "base/scratch_names.h"
#include "base/int_stream.h"
#include "crossdb/match_code.h"
#include "index/separator_rank.h"

static const char* const MATCH_OPEN_FAILURE = "could not open merge.tmp";

// How far ahead of the gather the codes of later suffixes are fetched.
static const int GATHER_AHEAD = 32;

// Records read at a time: the counts of a block are fetched ahead of the
// increments, each being a miss at a place told by the record's gap.
static const int RECORD_BLOCK = 1024;
static const int COUNT_AHEAD = 16;

// Reads the next k records from in, their gaps into gap[0..k) and their
// codes into code[0..k).
static void read_block(int_stream* in, int k, idx_t n, idx_t* gap, lcp_code* code) {
  for (int r = 0; r < k; r++) {
    gap[r] = read_int(in);
    assert(gap[r] > 0 && gap[r] <= n);
    code[r] = code_from_int(read_int(in));
  }
}

// Counts the k gaps into c: c[n-p] for gap p.
static void count_gaps(const idx_t* gap, int k, idx_t n, idx_t* c) {
  for (int r = 0; r < k; r++) {
    if (r + COUNT_AHEAD < k) __builtin_prefetch(c + n - gap[r + COUNT_AHEAD], 1);
    c[n - gap[r]]++;
  }
}

// Reads the m-1 records of "merge.tmp" from in into code[0..m), indexed by
// text position, handing every block's gaps to take(gaps, first text
// position, count); the terminator's gap goes to it last.
// note: the terminator suffix has no record; it is the smallest later
// suffix, equal to the result's terminator, so it lies in gap 1 with code 0.
template <class Take>
static void read_records(int_stream* in, idx_t m, idx_t n, lcp_code* code, const run_settings& settings, Take take) {
  idx_t gap[RECORD_BLOCK];
  for (idx_t i = 0, count; i < m - 1; i += count) {
    count = capped_end(i, RECORD_BLOCK, m - 1) - i;
    read_block(in, count, n, gap, code + i);
    take(gap, i, count);
    meter_advance(settings, count);
  }
  const idx_t terminator_gap = 1;
  take(&terminator_gap, m - 1, 1);
  code[m - 1] = 0;
}

// Calls put(j, SA[j]) for j = m-1 down to 0: the later suffixes in
// descending suffix order.
// note: put reads at places told by SA, which is read in order, so the
// places are known early and fetched ahead from `fetched`.
template <class Put>
static void in_suffix_order(const idx_t* SA, idx_t m, const lcp_code* fetched, const run_settings& settings, Put put) {
  for (idx_t j = m - 1; j >= 0; j--) {
    if (j % METER_STEP == 0) meter_advance(settings, METER_STEP);
    if (j >= GATHER_AHEAD) __builtin_prefetch(fetched + SA[j - GATHER_AHEAD]);
    put(SA[j]);
  }
}

void rewrite(database* D, idx_t n, idx_t* c, const run_settings& settings) {
  assert(D != NULL && D->lcp != NULL && D->SA != NULL && c != NULL);
  const idx_t m = D->n;
  // The LCP array stays in its file while the work array exists. Nothing
  // reads that file from disk: the mapping below finds its pages in the page
  // cache, so it is not flushed.
  unmap_backing(&D->lcp);

  int_stream in;
  open_int_reader(&in, D->merge_filename.c_str(), MATCH_OPEN_FAILURE);
  // code[i]: LCP code of the later suffix at text position i
  const std::string code_file = work_file_name(settings, "wr_", D->db_name);
  const int64_t code_bytes = m * (int64_t)sizeof(lcp_code);
  lcp_code* code = (lcp_code*)work_array(settings, code_file, code_bytes);
  meter_start(settings, 2 * (int64_t)m);
  for (idx_t k = 0; k <= n; k++) c[k] = 0;
  read_records(&in, m, n, code, settings, [&](const idx_t* gap, idx_t, idx_t count) { count_gaps(gap, (int)count, n, c); });
  close_int_reader(&in);

  int_stream out;
  open_int_writer(&out, D->merge_filename.c_str(), MATCH_OPEN_FAILURE);
  in_suffix_order(D->SA, m, code, settings, [&](idx_t i) { write_int(&out, code_as_int(code[i])); });
  free_work_array(settings, code_file, code, code_bytes);
  close_int_writer(&out);

  map_backing(&D->lcp, MAP_PRIVATE);
}

void rewrite_with_gaps(database* D, idx_t n, const run_settings& settings) {
  assert(D != NULL && D->SA != NULL && D->T != NULL);
  const idx_t m = D->n;
  int_stream in;
  open_int_reader(&in, D->merge_filename.c_str(), MATCH_OPEN_FAILURE);
  // code[i] and gap[i]: LCP code and insertion gap of the later suffix at text position i
  const std::string code_file = work_file_name(settings, "wr_", D->db_name);
  const std::string gap_file = work_file_name(settings, "wg_", D->db_name);
  const int64_t bytes = m * (int64_t)sizeof(lcp_code);
  lcp_code* code = (lcp_code*)work_array(settings, code_file, bytes);
  idx_t* gaps = (idx_t*)work_array(settings, gap_file, bytes);
  meter_start(settings, 2 * (int64_t)m);
  read_records(&in, m, n, code, settings, [&](const idx_t* gap, idx_t first, idx_t count) {
    for (idx_t k = 0; k < count; k++) gaps[first + k] = gap[k];
  });
  close_int_reader(&in);

  string_end_bits ends;
  build_string_end_bits(&ends, D->T, m, settings.threads);
  int_stream out;
  open_int_writer(&out, D->merge_filename.c_str(), MATCH_OPEN_FAILURE);
  in_suffix_order(D->SA, m, code, settings, [&](idx_t i) {
    write_int(&out, gaps[i]);
    write_int(&out, code_as_int(code[i]));
    write_int(&out, string_end(&ends, i) - i);
  });
  close_int_writer(&out);
  free_string_end_bits(&ends);
  free_work_array(settings, gap_file, gaps, bytes);
  free_work_array(settings, code_file, code, bytes);
}
