// Matching a later database against the result by merging the two suffix
// arrays: the later suffixes, taken in the later suffix order, have gaps
// that never decrease, so one cursor that only moves forward through the
// result's suffix array finds them all. The common prefixes with the result
// suffixes on both sides of the gap are carried from one later suffix to
// the next with the two LCP arrays (lcp(x, z) = min(lcp(x, y), lcp(y, z))
// for x <= y <= z), and text is compared only where they leave the order
// open.
//
// note: compared to the end, a later database that repeats the first (a
// copy, reshuffled lines, near-identical genomes) would have nearly every
// comparison run far, which is quadratic. So the merge compares at most
// DEPTH bytes: a later suffix that shares DEPTH bytes with result suffixes
// (deep) gets only the block of result positions that do. Its gap is found
// afterwards in text order from the end: the suffixes of the block sort
// before it exactly when their suffixes DEPTH bytes on sort before the later
// suffix DEPTH bytes on, whose gap is known by then. Its two common prefixes
// follow in one pass in text order from the start, which carries the bound
// of the Phi method: the longest common prefix of the later suffix at i + 1
// with a result suffix is at least that of the suffix at i minus one. Bytes
// compared: at most DEPTH per later suffix in the merge, linear in the pass
// in text order but for one comparison per stretch of it, which may run
// far; the gap of a deep suffix takes a binary search over its block, which
// compares no text.
#include "crossdb/match.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <sys/mman.h>

#include "base/mapped_file.h"
#include "base/mapping.h"
#include "base/parallel.h"
#include "base/scratch_file.h"
#include "base/scratch_names.h"
#include "crossdb/match_code.h"

// Bytes of a later suffix that the merge compares at most.
static const idx_t DEPTH = 32;
// Positions ahead of the current one whose scattered entries are fetched.
static const int AHEAD = 16;
// For the helpers that only fetch ahead: to the compiler such a function
// has no effect, and a call of it would be dropped before it is inlined.
#define FETCH_HELPER static inline __attribute__((always_inline)) void
// The code of a deep suffix between the passes that find its gap and its code.
static const lcp_code UNCODED = UINT32_MAX;
static_assert(2 * (uint64_t)IDX_MAX - 1 < UINT32_MAX, "no code of the largest text is UNCODED");

// One record of "merge.tmp".
struct match_record {
  int32_t gap;   // insertion gap; while deep: minus the gap past its block
  int32_t code;  // LCP code; while deep: the block's first position, then UNCODED
};
static_assert(sizeof(match_record) == 2 * sizeof(int32_t), "a record is two native ints");

// The two databases' arrays, copied out of the records.
struct merge_input {
  const unsigned char* X;  // X[0..m): the later text, zero bytes behind it
  const idx_t* SAX;
  const idx_t* LCPX;
  idx_t m;
  const unsigned char* R;  // R[0..N): the result text, zero bytes behind it
  const idx_t* SAR;
  const idx_t* LCPR;
  idx_t N;
  match_record* rec;  // rec[0..m-1): the record of every later text position
  bool release;       // the four index arrays map their files: passed pages may go
};

// Later positions between two drops of passed pages in a stretch of `length`.
static idx_t release_step(idx_t length) {
  idx_t step = MATCH_RELEASE_STEP;
  while (length / step > MATCH_RELEASES_MAX) step *= 2;
  return step;
}

// ---- comparing a later suffix with a result suffix ----

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the first byte of a word is its lowest");

static uint64_t load_word(const unsigned char* p) {
  uint64_t w;
  memcpy(&w, p, sizeof w);
  return w;
}

// 0x80 in the lowest zero byte of w (bytes above it may be flagged too).
static uint64_t zero_bytes(uint64_t w) { return (w - 0x0101010101010101ull) & ~w & 0x8080808080808080ull; }

struct comparison {
  idx_t lcp;         // common prefix, at most the cap
  bool later_first;  // the later suffix sorts first
  bool tie;          // equal up to the terminators (the later one sorts after)
};

// Compares the later suffix x with the result suffix r, known to share
// `from` < cap bytes, up to cap bytes; at the cap the later one counts as
// sorting after. The later terminator stops a comparison: it sorts after the
// result's and before every other byte.
// note: a word read ends at most 7 bytes behind the later terminator or
// behind the byte where r differs, which is its terminator at the latest:
// inside the zero bytes behind both texts.
static comparison compare_suffixes(const unsigned char* x, const unsigned char* r, idx_t from, idx_t cap) {
  idx_t d = from;
  for (;;) {
    const uint64_t w = load_word(x + d);
    const uint64_t stop = (w ^ load_word(r + d)) | zero_bytes(w);
    if (stop != 0) {
      d += __builtin_ctzll(stop) / 8;
      break;
    }
    d += 8;
    if (d >= cap) break;
  }
  if (d >= cap) return {cap, false, false};
  return {d, x[d] < r[d], x[d] == r[d]};
}

// ---- the merge in later suffix order ----

// A later suffix placed among the result suffixes, by comparisons of at
// most DEPTH bytes.
struct placement {
  idx_t gap;    // the first result position whose suffix sorts after it
  idx_t upper;  // common prefix with the suffix before the gap, at most DEPTH
  idx_t lower;  // with the suffix at the gap, below DEPTH; -1 for gap N
  idx_t block;  // with upper = DEPTH: the first result position sharing DEPTH bytes
  bool tie;     // equal to the suffix before the gap up to the terminators
};

static idx_t capped(idx_t v) { return v < DEPTH ? v : DEPTH; }

// Fetches the bytes of suffix p that a comparison from `from` reads, up to
// DEPTH: where it starts, and where it ends when it runs to DEPTH.
FETCH_HELPER prefetch_compared(const unsigned char* p, idx_t from) {
  __builtin_prefetch(p + capped(from));
  __builtin_prefetch(p + DEPTH);
}

// The later terminator alone: after the result's terminator, which shares
// nothing with it, as does the suffix after it.
static placement terminator_placement() { return {1, 0, 0, -1, false}; }

// Moves the cursor on from result position q, whose predecessor sorts
// before x and shares L bytes with it (tie: all of x), to x's gap. The
// result's lcp decides without text where it differs from L.
static void scan_forward(const merge_input& in, const unsigned char* x, idx_t q, idx_t L, bool tie, placement* p) {
  for (; q < in.N; q++) {
    if (q < in.N - AHEAD) prefetch_compared(in.R + in.SAR[q + AHEAD], in.LCPR[q + AHEAD]);
    const idx_t l = capped(in.LCPR[q]);
    if (l > L || (l == DEPTH && L == DEPTH)) continue;  // sorts before x, as its predecessor
    if (l < L) {
      *p = {q, L, l, p->block, tie};
      return;
    }
    const comparison c = compare_suffixes(x, in.R + in.SAR[q], L, DEPTH);
    if (c.later_first) {
      *p = {q, L, c.lcp, p->block, tie};
      return;
    }
    L = c.lcp;
    tie = c.tie;
    if (L == DEPTH) p->block = q;
  }
  *p = {in.N, L, -1, p->block, tie};
}

// Places x, which shares h bytes (capped) with the later suffix placed in p
// and sorts after it.
static void place_next(const merge_input& in, const unsigned char* x, idx_t h, placement* p) {
  if (h > p->lower) {  // the same gap
    p->upper = std::min(p->upper, h);
    p->tie = false;
    return;
  }
  const idx_t q = p->gap;
  if (h < p->lower) return scan_forward(in, x, q + 1, h, false, p);
  const comparison c = compare_suffixes(x, in.R + in.SAR[q], h, DEPTH);
  if (c.later_first) {
    p->upper = std::min(p->upper, h);
    p->lower = c.lcp;
    p->tie = false;
    return;
  }
  if (c.lcp == DEPTH) p->block = q;
  scan_forward(in, x, q + 1, c.lcp, c.tie, p);
}

// The first result position in [lo, hi) whose suffix fails `before`, a
// test that holds for a prefix of the positions; hi if none.
template <class Test>
static idx_t first_failing(idx_t lo, idx_t hi, Test before) {
  while (lo < hi) {
    const idx_t mid = lo + (hi - lo) / 2;
    if (before(mid)) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// Places x by binary search over the result positions 1 .. N-1 (every
// later suffix sorts after the result's terminator at 0).
// note: x shares with a suffix between two others at least the lesser of
// what it shares with them, so a probe compares from there.
static placement place_by_search(const merge_input& in, const unsigned char* x) {
  idx_t left_lcp = 0, right_lcp = 0;
  const idx_t gap = first_failing(1, in.N, [&](idx_t q) {
    const comparison c = compare_suffixes(x, in.R + in.SAR[q], std::min(left_lcp, right_lcp), DEPTH);
    (c.later_first ? right_lcp : left_lcp) = c.lcp;
    return !c.later_first;
  });
  const comparison up = compare_suffixes(x, in.R + in.SAR[gap - 1], 0, DEPTH);
  const idx_t lower = gap < in.N ? compare_suffixes(x, in.R + in.SAR[gap], 0, DEPTH).lcp : -1;
  placement p = {gap, up.lcp, lower, -1, up.tie};
  if (up.lcp == DEPTH)
    p.block = first_failing(1, gap, [&](idx_t q) { return compare_suffixes(x, in.R + in.SAR[q], 0, DEPTH).lcp < DEPTH; });
  return p;
}

// The record of a placement; a deep one is only marked.
static match_record record_of(const placement& p, idx_t m) {
  if (p.upper == DEPTH) return {-p.gap, p.block};
  const lcp_code v = p.tie || p.upper > p.lower ? offset_code(m, p.upper) : plain_code(p.lower);
  return {p.gap, code_as_int(v)};
}

// Merges the later suffix-array positions [begin, end), 1 <= begin, the
// first placed by binary search unless it follows the terminator; returns
// how many of them are deep.

// Both suffix arrays and LCP arrays behind the later cursor at k and behind
// the result suffix before the gap of p.
struct released_upto {
  idx_t later;
  idx_t result;
};

static void release_passed(const merge_input& in, idx_t k, const placement& p, released_upto* done) {
  if (!in.release) return;
  release_behind(in.SAX, done->later, k);
  release_behind(in.LCPX, done->later, k);
  done->later = k;
  const idx_t r = p.gap - 1;
  if (r <= done->result) return;
  release_behind(in.SAR, done->result, r);
  release_behind(in.LCPR, done->result, r);
  done->result = r;
}

static_assert(METER_STEP % MATCH_RELEASE_STEP == 0, "a meter step holds whole release steps");

static int64_t merge_stretch(const merge_input& in, idx_t begin, idx_t end, const run_settings& settings) {
  placement p = terminator_placement();
  int64_t deep = 0;
  released_upto done = {begin, -1};
  const idx_t step = release_step(end - begin);
  for (idx_t k = begin; k < end; k++) {
    if ((k - begin) % MATCH_RELEASE_STEP == MATCH_RELEASE_STEP - 1) {
      if ((k - begin) % METER_STEP == METER_STEP - 1) meter_advance(settings, METER_STEP);
      if ((k - begin) % step == step - 1) release_passed(in, k, p, &done);
    }
    if (k < end - AHEAD) {
      const idx_t ahead = in.SAX[k + AHEAD];
      prefetch_compared(in.X + ahead, in.LCPX[k + AHEAD]);
      __builtin_prefetch(&in.rec[ahead], 1);
    }
    const idx_t i = in.SAX[k];
    if (k == begin && begin > 1) p = place_by_search(in, in.X + i);
    else place_next(in, in.X + i, capped(in.LCPX[k]), &p);
    in.rec[i] = record_of(p, in.m);
    if (k == begin) done.result = p.gap - 1;  // where this stretch's cursor begins
    deep += p.upper == DEPTH;
  }
  meter_advance(settings, (end - begin) % METER_STEP);
  return deep;
}

// ---- the deep suffixes in text order ----

// Gap of the deep suffix at text position i: its block's suffixes sort
// before it exactly when their ranks DEPTH bytes on lie below the gap of the
// later suffix DEPTH bytes on (the terminator alone: gap 1).
// note: the suffixes of the block share DEPTH bytes, so those ranks rise
// through the block.
static void resolve_gap(const merge_input& in, const idx_t* ISA, idx_t i) {
  match_record* r = &in.rec[i];
  const idx_t shifted = i + DEPTH;
  const idx_t shifted_gap = shifted == in.m - 1 ? 1 : in.rec[shifted].gap;
  assert(shifted_gap > 0);
  const idx_t gap = first_failing(r->code, -r->gap, [&](idx_t q) { return ISA[in.SAR[q] + DEPTH] < shifted_gap; });
  *r = {gap, code_as_int(UNCODED)};
}

// Fetches ahead what resolve_gap reads for deep positions below i, a stage
// at a time: the block's first SA entry two rounds ahead, the rank it leads
// to one round ahead.
FETCH_HELPER prefetch_resolve(const merge_input& in, const idx_t* ISA, idx_t i) {
  if (i >= DEPTH) {
    const match_record r = in.rec[i - DEPTH];
    if (r.gap < 0) __builtin_prefetch(ISA + in.SAR[r.code] + DEPTH);
  }
  if (i >= 2 * DEPTH) {
    const match_record r = in.rec[i - 2 * DEPTH];
    if (r.gap < 0) __builtin_prefetch(in.SAR + r.code);
  }
}

// Resolves the deep positions whose remainder mod DEPTH lies in
// [first, past), from the end of the text down: the gap DEPTH positions on
// is then known. Each remainder is a chain of its own, so the remainders
// can be split over threads.
static void resolve_gaps(const merge_input& in, const idx_t* ISA, idx_t first, idx_t past) {
  const idx_t last = in.m - 2;
  for (idx_t base = last / DEPTH * DEPTH; base >= 0; base -= DEPTH) {
    for (idx_t i = base + first; i < base + past && i <= last; i++) {
      prefetch_resolve(in, ISA, i);
      if (in.rec[i].gap < 0) resolve_gap(in, ISA, i);
    }
  }
}

// The longest common prefix of a later suffix with a result suffix, and
// where that result suffix starts.
struct longest_match {
  idx_t length;
  idx_t at;  // -1: not known
};

// The LCP code of the deep suffix at i with its gap known, from `prev`, the
// longest match of the suffix at i - 1 (length 0 if it was not deep); returns
// the longest match of the suffix at i. That match is with one of the two
// suffixes beside the gap; with the other the common prefix is the lesser
// one, the result's lcp at the gap.
// note: the Phi bound: if the suffix at i - 1 shares L >= 1 bytes with the
// result suffix at j, the one at i shares L - 1 with that at j + 1, so its
// longest match is at least L - 1 long; when the result suffix at j + 1 is
// beside the gap, that is its side.
static longest_match code_deep(const merge_input& in, idx_t i, longest_match prev) {
  match_record* r = &in.rec[i];
  const idx_t gap = r->gap;
  const idx_t bound = std::max(DEPTH, prev.length - 1);
  const idx_t shifted = prev.length - 1 >= DEPTH ? prev.at + 1 : -1;  // its match, when it reaches the bound
  const unsigned char* x = in.X + i;
  const idx_t before = in.SAR[gap - 1];
  comparison up, down = {-1, true, false};
  if (gap == in.N) {
    up = compare_suffixes(x, in.R + before, bound, IDX_MAX);
  } else {
    const idx_t after = in.SAR[gap];
    const idx_t lesser = in.LCPR[gap];
    if (lesser >= bound) {
      up = compare_suffixes(x, in.R + before, lesser, IDX_MAX);
      down = compare_suffixes(x, in.R + after, lesser, IDX_MAX);
    } else if (before == shifted || (after != shifted && x[lesser] == in.R[before + lesser])) {  // longer above
      up = compare_suffixes(x, in.R + before, bound, IDX_MAX);
      down.lcp = lesser;
    } else {
      up = {lesser, false, false};
      down = compare_suffixes(x, in.R + after, bound, IDX_MAX);
    }
  }
  const lcp_code v = up.tie || up.lcp > down.lcp ? offset_code(in.m, up.lcp) : plain_code(down.lcp);
  r->code = code_as_int(v);
  return up.lcp >= down.lcp ? longest_match{up.lcp, before} : longest_match{down.lcp, in.SAR[gap]};
}

// Fetches ahead what code_deep reads at an uncoded position: the SA and lcp
// entries at its gap two stages ahead, the result text one stage ahead
// (from the bound it will likely start at, and where the lcp at the gap
// tells the sides apart).
FETCH_HELPER prefetch_code(const merge_input& in, idx_t i, idx_t end, idx_t bound) {
  if (i + 2 * AHEAD < end) {
    const match_record r = in.rec[i + 2 * AHEAD];
    if (code_from_int(r.code) == UNCODED) {
      __builtin_prefetch(in.SAR + r.gap - 1);
      __builtin_prefetch(in.LCPR + r.gap);
    }
  }
  if (i + AHEAD < end) {
    const match_record r = in.rec[i + AHEAD];
    if (code_from_int(r.code) == UNCODED) {
      const idx_t from = std::max(DEPTH, bound - AHEAD);
      __builtin_prefetch(in.R + in.SAR[r.gap - 1] + from);
      if (r.gap < in.N) {
        __builtin_prefetch(in.R + in.SAR[r.gap] + from);
        __builtin_prefetch(in.R + in.SAR[r.gap - 1] + in.LCPR[r.gap]);
      }
    }
  }
}

// Codes the deep positions of [begin, end) in text order. A stretch starts
// without the Phi bound, so its first deep suffix may compare far.
static void code_stretch(const merge_input& in, idx_t begin, idx_t end) {
  longest_match prev = {0, -1};
  for (idx_t i = begin; i < end; i++) {
    prefetch_code(in, i, end, prev.length);
    if (code_from_int(in.rec[i].code) != UNCODED) {
      prev = {0, -1};
      continue;
    }
    prev = code_deep(in, i, prev);
  }
}

// ISA[SA[q]] = q for q in [begin, end).
static void scatter_ranks(const idx_t* SA, idx_t* ISA, idx_t begin, idx_t end) {
  for (idx_t q = begin; q < end; q++) {
    if (q < end - AHEAD) __builtin_prefetch(ISA + SA[q + AHEAD], 1);
    ISA[SA[q]] = q;
  }
}

// The gaps, then the codes, of the deep positions; the result's inverse
// suffix array exists meanwhile.
static void place_deep(const merge_input& in, const std::string& db_name, int stretches, const run_settings& settings) {
  const std::string isa_file = work_file_name(settings, "wi_", db_name);
  const int64_t isa_bytes = idx_bytes(in.N);
  idx_t* ISA = (idx_t*)work_array(settings, isa_file, isa_bytes);
  for_each_stretch(settings.threads, stretches, in.N, [&](idx_t begin, idx_t end) { scatter_ranks(in.SAR, ISA, begin, end); });
  const int chains = std::min<int>(settings.threads, DEPTH);
  parallel_for(chains, chains, [&](int k) { resolve_gaps(in, ISA, stretch_start(DEPTH, chains, k), stretch_start(DEPTH, chains, k + 1)); });
  free_work_array(settings, isa_file, ISA, isa_bytes);
  for_each_stretch(settings.threads, stretches, in.m - 1, [&](idx_t begin, idx_t end) { code_stretch(in, begin, end); });
}

// ---- the whole match ----

void match_in_stretches(database* D, database* L, int stretches, const run_settings& settings) {
  assert(D != NULL && D->T != NULL && D->SA != NULL && D->lcp != NULL);
  assert(L != NULL && L->T != NULL && L->SA != NULL && L->lcp != NULL && L->n >= 2 && stretches >= 1);
  const idx_t m = L->n;
  mapped_array<match_record> records;
  records.name = L->merge_filename;
  create_backing(&records, (int64_t)(m - 1) * (int64_t)sizeof(match_record));
  map_for_scattered_writes(&records, settings);
  const bool release = L->SA.file_pages && L->lcp.file_pages && D->SA.file_pages && D->lcp.file_pages;
  const merge_input in = {L->T, L->SA, L->lcp, m, D->T, D->SA, D->lcp, D->n, records, release};
  meter_start(settings, m - 1);
  std::atomic<int64_t> deep{0};
  // Later suffix-array positions 1 .. m-1: position 0 is the terminator alone,
  // which has no record.
  for_each_stretch(settings.threads, stretches, m - 1, [&](idx_t begin, idx_t end) {
    if (begin < end) deep += merge_stretch(in, begin + 1, end + 1, settings);
  });
  if (deep > 0) place_deep(in, L->db_name, stretches, settings);
  // Read back through the page cache, which has the writes: no flush.
  unmap_backing(&records);
  my_close(records.fd);
}

void do_match(database* D, database* L, const run_settings& settings) {
  match_in_stretches(D, L, stretch_count(settings.threads), settings);
}
