// Correction terms: per LCP position, the number of pairs of neighbouring
// suffixes of one unit of frequency (a sample, or a string where every
// string is a sample of its own) whose common prefix is decided there.
#include "ranges/correction_terms.h"

#include <algorithm>
#include <cassert>
#include <cstddef>

#include "base/accounting.h"
#include "base/minmax.h"
#include "base/mapping.h"
#include "base/scratch_file.h"
#include "base/scratch_names.h"
#include "index/text.h"
#include "base/int_stream.h"
#include "ranges/lcp_stack.h"
#include "base/parallel.h"
#include "index/separator_rank.h"

// a[i] <- number of the string holding text position i (SEPARATORs before
// i), in stretches of the text that start from the count R gives.
static void number_strings(database* D, const separator_rank* R, int threads) {
  const int parts = MIN(stretch_count(threads), D->n);
  for_each_stretch(threads, parts, D->n, [&](idx_t i, idx_t last) {
    for (idx_t nwords = string_number(R, i); i < last; i++) {
      D->a[i] = nwords;
      if (D->T[i] == SEPARATOR) nwords++;
    }
  });
}

// The directory that numbers the units of frequency: the one of every
// string, or, when the strings are grouped into samples, one that counts
// only the SEPARATORs that end a sample; a suffix's unit then costs the
// same lookup as its string number. The terminator is a unit of its own.
static void number_units(const database* D, separator_rank* rank, int threads) {
  if (D->sample_of == NULL) return;
  separator_rank samples;
  build_sample_rank(&samples, rank, D->n, D->sample_of, D->strings, threads);
  assert(samples.separators == D->samples);
  free_separator_rank(rank);
  *rank = samples;
}

static void release_text_and_sa(database* D) {
  unmap_backing(&D->T);
  unmap_backing(&D->SA);
}

// Suffix-array positions handled per block, and how far ahead of the current
// position the last-occurrence entry of a suffix's unit is fetched: a cache
// miss that would otherwise be waited for.
static const int PAIR_BLOCK = 4096;
static const int AHEAD_LAST = 16;

// Makes j, with value v = lcp[j], the top of the stack of open minima.
// note: the stack holds positions with non-decreasing lcp values, and every
// value strictly between two neighbouring entries is larger than the upper
// one; so each entry is the leftmost minimum of lcp from just after the entry
// below it up to j, and the bottom one that of everything since the walk began.
static inline void push_position(lcp_stack& s, idx_t j, idx_t v) {
  while (s.size > 0 && s.val[s.size - 1] > v) s.size--;
  lcp_stack_push(s, j, v);
}

// Index of the lowest entry at or after position `from`, the top being at or
// after it: the leftmost minimum of lcp from `from` up to the top (a binary
// search without branches).
static inline idx_t lowest_entry_from(const idx_t* pos, idx_t size, idx_t from) {
  const idx_t* base = pos;
  idx_t len = size;
  while (len > 1) {
    idx_t half = len / 2;
    base += half & -(idx_t)(base[half - 1] < from);
    len -= half;
  }
  return (idx_t)(base - pos);
}

// One stretch of suffix-array positions, walked on its own: it counts the
// pairs whose two suffixes both lie in it, and keeps what the pairs that
// cross into it from an earlier stretch need.
struct pair_part {
  idx_t begin, end;  // positions begin .. end-1
  // last[w]: 1 + the latest position of the stretch holding a suffix of
  // unit w, 0 for none. The first stretch's table is b itself.
  idx_t* last;
  // first[w]: for the first suffix j of unit w in the stretch, 1 + the
  // index in `minima` of the leftmost minimum of lcp[begin .. j]; 0 for none.
  // Null for the first stretch, which no pair crosses into.
  idx_t* first;
  lcp_stack minima;  // each position of lcp[begin ..] below all before it, with its value
  lcp_stack open;    // the stack of open minima at the end of the stretch
};

// How far ahead of the current position the rank block of a suffix is
// fetched, and then, once it is there, the suffix's unit number formed and
// its last-occurrence entry fetched: cache misses that would otherwise be
// waited for one after another.
static const int AHEAD_RANK = 48;

// Counts the pairs of suffix-array positions start .. start+count-1, whose
// suffixes start at sa[0..count): for each, the previous suffix of the same
// unit (last[w] - 1) and the position of the smallest LCP between them. A
// unit's first suffix in the part has no previous one there. word[0..count)
// receives the unit numbers, which R gives.
static void count_pairs(const separator_rank* R, const idx_t* sa, idx_t* word, idx_t start, int count,
                        const idx_t* lcp, pair_part* part, idx_t* C) {
  lcp_stack open = part->open;
  idx_t* last = part->last;
  idx_t* first = part->first;
  for (int k = 0; k < MIN(AHEAD_RANK, count); k++) __builtin_prefetch(rank_block_of(R, sa[k]));
  for (int k = 0; k < MIN(AHEAD_LAST, count); k++) word[k] = string_number(R, sa[k]);
  for (int k = 0; k < count; k++) {
    if (k + AHEAD_RANK < count) __builtin_prefetch(rank_block_of(R, sa[k + AHEAD_RANK]));
    if (k + AHEAD_LAST < count) {
      word[k + AHEAD_LAST] = string_number(R, sa[k + AHEAD_LAST]);
      __builtin_prefetch(&last[word[k + AHEAD_LAST]]);
    }
    idx_t j = start + k;
    push_position(open, j, lcp[j]);
    if (first != NULL && open.size == 1) lcp_stack_push(part->minima, j, lcp[j]);
    idx_t w = word[k];
    idx_t previous = last[w];
    if (previous > 0) {
      C[open.pos[lowest_entry_from(open.pos, open.size, previous)]]++;
    } else if (first != NULL) {
      first[w] = part->minima.size;
    }
    last[w] = j + 1;
  }
  part->open = open;
}

// Walks the part over its stretch of the suffix array from the file.
static void walk_part(const database* D, const separator_rank* R, pair_part* part, idx_t* C) {
  int_stream sa_file;  // on the stack: its buffer is a few pages
  open_int_reader(&sa_file, D->SA.name.c_str(), "could not open SA file");
  seek_int_reader(&sa_file, part->begin);
  idx_t sa[PAIR_BLOCK], word[PAIR_BLOCK];
  for (idx_t start = part->begin, count; start < part->end; start += count) {
    count = capped_end(start, PAIR_BLOCK, part->end) - start;
    for (int k = 0; k < count; k++) sa[k] = read_int(&sa_file);
    count_pairs(R, sa, word, start, count, D->lcp, part, C);
  }
  close_int_reader(&sa_file);
}

// A position and its lcp value.
struct lcp_entry {
  idx_t pos, val;
};

// The leftmost minimum of lcp[p+1 .. j] for a pair whose suffixes lie at p,
// in part from, and at j, in the later part to, j being the first suffix of
// its string there: from the stack that part from ended with, the whole
// parts in between, and the minimum of part to up to j (index m of its
// minima). Candidates come from left to right: a later one wins only when
// smaller.
static idx_t crossing_minimum(const pair_part* parts, int from, idx_t p, int to, idx_t m) {
  lcp_entry best = {-1, IDX_MAX};
  const lcp_stack& left = parts[from].open;
  if (p + 1 < parts[from].end) {
    idx_t e = lowest_entry_from(left.pos, left.size, p + 1);
    best = {left.pos[e], left.val[e]};
  }
  for (int k = from + 1; k < to; k++) {
    const lcp_stack& whole = parts[k].open;
    if (whole.size > 0 && whole.val[0] < best.val) best = {whole.pos[0], whole.val[0]};
  }
  const lcp_stack& right = parts[to].minima;
  if (right.val[m] < best.val) best = {right.pos[m], right.val[m]};
  return best.pos;
}

// Terms of crossing pairs, counted per position before they reach C: the
// minima of many pairs fall on the same few positions (the small lcp values
// between parts), where atomic increments from several threads at once
// would contend. A position that meets another in its slot goes to C with
// its count so far.
static const int TERM_SLOTS = 256;

struct term_cache {
  idx_t x[TERM_SLOTS];  // position held by the slot, -1 for none
  idx_t count[TERM_SLOTS];
};

static void init_terms(term_cache* t) {
  for (int k = 0; k < TERM_SLOTS; k++) t->x[k] = -1, t->count[k] = 0;
}

// Other threads count into C at the same time: every addition is atomic.
static void flush_slot(term_cache* t, int k, idx_t* C) {
  if (t->count[k] > 0) __atomic_fetch_add(&C[t->x[k]], t->count[k], __ATOMIC_RELAXED);
  t->count[k] = 0;
}

static void add_term(term_cache* t, idx_t* C, idx_t x) {
  int k = (int)(((unsigned)x * 2654435761u) >> 24);
  if (t->x[k] != x) {
    flush_slot(t, k, C);
    t->x[k] = x;
  }
  t->count[k]++;
}

static void flush_terms(term_cache* t, idx_t* C) {
  for (int k = 0; k < TERM_SLOTS; k++) flush_slot(t, k, C);
}

// For the units w_begin .. w_end-1: counts the pairs that cross from one
// part into a later one, the latest suffix of w before a part being the last
// one of the nearest earlier part that holds w; leaves in b (the first part's
// table) the table of the whole array.
static void count_crossing_pairs(pair_part* parts, int nparts, idx_t w_begin, idx_t w_end, idx_t* C) {
  term_cache terms;
  init_terms(&terms);
  idx_t* b = parts[0].last;
  for (idx_t w = w_begin; w < w_end; w++) {
    idx_t latest = b[w];
    int latest_part = 0;
    for (int k = 1; k < nparts; k++) {
      idx_t m = parts[k].first[w];
      if (m == 0) continue;
      if (latest > 0) add_term(&terms, C, crossing_minimum(parts, latest_part, latest - 1, k, m - 1));
      latest = parts[k].last[w];
      latest_part = k;
    }
    b[w] = latest;
  }
  flush_terms(&terms, C);
}

// Bytes that the tables of the later parts may take together: the stage
// holds 16 bytes per position besides.
static int64_t table_budget(idx_t n) { return std::max<int64_t>(2 * (int64_t)n, 1 << 20); }

// One part per thread, as long as the two tables of every part after the
// first (a last and a first occurrence per unit) fit in the budget.
static int pair_part_count(idx_t n, idx_t units, int threads) {
  int64_t tables = 2 * idx_bytes(units);
  return (int)std::min<int64_t>(threads, 1 + table_budget(n) / tables);
}

static void start_part(pair_part* part, idx_t n, int nparts, int k, idx_t units, idx_t* b) {
  const stretch s = stretch_bounds(n, nparts, k);
  part->begin = s.begin;
  part->end = s.end;
  part->last = k == 0 ? b : my_calloc(units, sizeof(idx_t));
  part->first = k == 0 ? NULL : my_calloc(units, sizeof(idx_t));
  lcp_stack_init(&part->minima, 16);
  lcp_stack_init(&part->open, 1024);
}

static void free_part(pair_part* part, idx_t units) {
  if (part->first != NULL) {
    my_free(part->last, idx_bytes(units));
    my_free(part->first, idx_bytes(units));
  }
  lcp_stack_free(&part->minima);
  lcp_stack_free(&part->open);
}

// The suffix array is split into one stretch per part, each walked on its
// own thread; then the pairs that cross between stretches are counted on
// stretches of unit numbers.
static void count_all_pairs(database* D, const separator_rank* R, idx_t* C, int threads) {
  const idx_t n = D->n;
  const idx_t units = R->separators + 1;  // the terminator's unit too
  const int nparts = pair_part_count(n, units, threads);
  pair_part parts[MAX_STRETCHES];
  assert(nparts <= MAX_STRETCHES);
  parallel_for(threads, nparts, [&](int k) {
    start_part(&parts[k], n, nparts, k, units, D->b);
    walk_part(D, R, &parts[k], C);
  });
  const int wparts = nparts == 1 ? 0 : MIN(stretch_count(threads), units);
  for_each_stretch(threads, wparts, units,
                   [&](idx_t first, idx_t last) { count_crossing_pairs(parts, nparts, first, last, C); });
  for (int k = 0; k < nparts; k++) free_part(&parts[k], units);
}

// Where C lies when the run works from its scratch files.
static std::string c_file(const database* D, const run_settings& settings) {
  return work_file_name(settings, "wc_", D->db_name);
}

idx_t* allocate_c(const database* D, const run_settings& settings) {
  return (idx_t*)work_array(settings, c_file(D, settings), idx_bytes(D->n));
}

idx_t* calculate_c(database* D, const run_settings& settings) {
  assert(D != NULL && D->a != NULL && D->T != NULL && D->SA != NULL && D->lcp != NULL);
  const idx_t n = D->n;
  separator_rank rank;
  meter_start(settings, 3);  // the stage's three passes
  build_separator_rank(&rank, D->T, n, settings.threads);
  meter_advance(settings, 1);
  number_strings(D, &rank, settings.threads);
  number_units(D, &rank, settings.threads);
  meter_advance(settings, 1);
  release_text_and_sa(D);
  idx_t* C = allocate_c(D, settings);
  create_backing(&D->b, idx_bytes(n));
  map_backing(&D->b, MAP_SHARED);
  count_all_pairs(D, &rank, C, settings.threads);
  meter_advance(settings, 1);
  free_separator_rank(&rank);
  return C;
}

void release_c(const database* D, idx_t* C, const run_settings& settings) {
  free_work_array(settings, c_file(D, settings), C, idx_bytes(D->n));
}
