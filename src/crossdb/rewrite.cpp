// Rewriting the match records of a later database: "merge.tmp" goes from
// text order (gap, code per suffix) to descending suffix order (code only),
// and the result's counts array gets the number of later suffixes per gap.
#include "crossdb/rewrite.h"

#include <cassert>
#include <cstddef>
#include <sys/mman.h>

#include "base/minmax.h"
#include "base/mapping.h"
#include "base/run_end.h"
#include "base/scratch_file.h"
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

// Reads the next k records from in, their gaps into gap[0..k) and their codes
// into code[0..k); counts them into c: c[n-p] for gap p.
static void count_records(int_stream* in, int k, idx_t n, idx_t* c, idx_t* gap, lcp_code* code) {
  for (int r = 0; r < k; r++) {
    gap[r] = read_int(in);
    assert(gap[r] > 0 && gap[r] <= n);
    code[r] = code_from_int(read_int(in));
  }
  for (int r = 0; r < k; r++) {
    if (r + COUNT_AHEAD < k) __builtin_prefetch(c + n - gap[r + COUNT_AHEAD], 1);
    c[n - gap[r]]++;
  }
}

// Reads the m-1 records of "merge.tmp" from in into code[0..m), indexed by text
// position, and counts them into c[0..n]: c[k] = suffixes in gap n-k.
// note: the terminator suffix has no record; it is the smallest later
// suffix, equal to the result's terminator, so it lies in gap 1 with code 0.
static void read_records(int_stream* in, idx_t m, idx_t n, idx_t* c, lcp_code* code, const run_settings& settings) {
  for (idx_t k = 0; k <= n; k++) c[k] = 0;
  idx_t gap[RECORD_BLOCK];
  for (idx_t i = 0, count; i < m - 1; i += count) {
    count = capped_end(i, RECORD_BLOCK, m - 1) - i;
    count_records(in, count, n, c, gap, code + i);
    meter_advance(settings, count);
  }
  c[n - 1]++;
  code[m - 1] = 0;
}

// Writes code[SA[j]] for j = m-1 down to 0: the codes in descending suffix order.
// note: each code is a miss at a place told by SA, which is read in order, so
// the places are known early and fetched ahead.
static void write_in_suffix_order(int_stream* out, const idx_t* SA, const lcp_code* code, idx_t m,
                                  const run_settings& settings) {
  for (idx_t j = m - 1; j >= 0; j--) {
    if (j % METER_STEP == 0) meter_advance(settings, METER_STEP);
    if (j >= GATHER_AHEAD) __builtin_prefetch(code + SA[j - GATHER_AHEAD]);
    write_int(out, code_as_int(code[SA[j]]));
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
  read_records(&in, m, n, c, code, settings);
  close_int_reader(&in);

  int_stream out;
  open_int_writer(&out, D->merge_filename.c_str(), MATCH_OPEN_FAILURE);
  write_in_suffix_order(&out, D->SA, code, m, settings);
  free_work_array(settings, code_file, code, code_bytes);
  close_int_writer(&out);

  map_backing(&D->lcp, MAP_PRIVATE);
}

void rewrite_with_gaps(database* D, idx_t n, const run_settings& settings) {
  assert(D != NULL && D->SA != NULL && D->T != NULL);
  const idx_t m = D->n;
  // The records in text order, (gap, code) for positions 0 .. m-2 (the
  // terminator at m-1 has none, see read_records), read at random places:
  // a private copy on huge pages saves most of the TLB misses.
  mapped_array<int32_t> records;
  records.name = D->merge_filename;
  open_backing(&records, 2 * idx_bytes(m - 1));
  load_backing(&records);
  string_end_bits ends;
  build_string_end_bits(&ends, D->T, m, settings.threads);
  const std::string triples = D->merge_filename + ".gaps";
  register_scratch_file(triples.c_str());
  int_stream out;
  open_int_writer(&out, triples.c_str(), MATCH_OPEN_FAILURE);
  meter_start(settings, m);
  const int32_t* rec = records;
  for (idx_t j = m - 1; j >= 0; j--) {
    if (j % METER_STEP == 0) meter_advance(settings, METER_STEP);
    if (j >= GATHER_AHEAD && D->SA[j - GATHER_AHEAD] < m - 1) __builtin_prefetch(rec + 2 * D->SA[j - GATHER_AHEAD]);
    const idx_t i = D->SA[j];
    const bool terminator = i == m - 1;
    const idx_t gap = terminator ? 1 : rec[2 * i];
    assert(gap > 0 && gap <= n);
    write_int(&out, gap);
    write_int(&out, terminator ? code_as_int(0) : rec[2 * i + 1]);
    write_int(&out, string_end(&ends, i) - i);
  }
  close_int_writer(&out);
  free_string_end_bits(&ends);
  unmap_backing(&records);
  my_close(records.fd);
  // the triples take the records' name, under which the run removes them
  if (rename(triples.c_str(), D->merge_filename.c_str()) != 0) fatal_file_error("rename", triples.c_str());
  unregister_scratch_file(triples.c_str());
}
