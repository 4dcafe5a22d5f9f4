// The extension sums of the closed output. Every selected substring t of two
// bytes or more is the one-byte extension of two substrings: t without its
// last byte and t without its first. Both are found as (position, length)
// pairs, and where they are selected t's frequency sum is offered to them.
#include "output/closed.h"

#include <sys/mman.h>

#include <cassert>
#include <cstdio>

#include "base/accounting.h"
#include "base/growth.h"
#include "base/minmax.h"
#include "base/mapping.h"
#include "base/run_end.h"
#include "base/scratch_names.h"
#include "output/output_modes.h"
#include "base/parallel.h"

// Loads ahead by this many elements hide the misses of the scattered accesses.
static const int PREFETCH_DISTANCE = 32;

// A mapped scratch array of n index values, created for this walk.
static void create_ints(mapped_array<idx_t>* a, const run_settings& s, const char* prefix, const char* db_name,
                        int64_t n) {
  a->name = output_file_name(s, prefix, db_name);
  create_backing(a, idx_bytes(n));
  map_backing(a, MAP_SHARED);
}

// before[x]: the largest y < x with lcp[y] < lcp[x], -1 for none. Each scan
// jumps over the positions already known to have larger values.
static void previous_smaller_lcp(const database* D, idx_t* before) {
  for (idx_t x = 0; x < D->n; x++) {
    idx_t y = x - 1;
    while (y >= 0 && D->lcp[y] >= D->lcp[x]) y = before[y];
    before[x] = y;
  }
}

// first[q]: the output number of the first selected substring of position
// q, the selected substrings before it; first[n] the number of them all.
// shortest[q]: its length.
static int64_t number_items(const database* D, const run_settings& s, idx_t* first, idx_t* shortest) {
  int64_t items = 0;
  for (idx_t q = 0; q < D->n; q++) {
    first[q] = (idx_t)items;
    idx_t lo, hi;
    const bool any = selected_range(D, s, q, &lo, &hi);
    shortest[q] = any ? lo : IDX_MAX;
    if (any) items += hi - lo + 1;
    if (items > MAX_CLOSED_ITEMS) fatal_error("too many substrings for --closed");
  }
  first[D->n] = (idx_t)items;
  return items;
}

// Pages of an array of D that the output reads again only later (a
// mapping of its file that nothing wrote to: the file keeps the contents).
static void release_pages(const database* D, const idx_t* array) {
  madvise((void*)array, idx_bytes(D->n), MADV_DONTNEED);
}

// shorter[q]: the position of the suffix one byte on from the suffix at q,
// for the positions whose selected lengths reach 2 bytes (t without its
// first byte is not empty); the others are not read.
static void next_suffix_positions(const database* D, const run_settings& s, const char* db_name,
                                  const idx_t* first, const idx_t* shortest, idx_t* shorter) {
  mapped_array<idx_t> rank;
  create_ints(&rank, s, "ci_", db_name, D->n);
  idx_t* const r = rank;
  const idx_t* const SA = D->SA;
  // Both passes miss at places that SA, read in order, tells well ahead
  // (tested against end - PREFETCH_DISTANCE: i + the distance may pass the
  // index type).
  split_range(s, 0, D->n, [&](idx_t begin, idx_t end) {
    for (idx_t i = begin; i < end; i++) {
      if (i < end - PREFETCH_DISTANCE) __builtin_prefetch(r + SA[i + PREFETCH_DISTANCE], 1);
      r[SA[i]] = i;
    }
  });
  split_range(s, 0, D->n, [&](idx_t begin, idx_t end) {
    for (idx_t q = begin; q < end; q++) {
      if (q < end - PREFETCH_DISTANCE) __builtin_prefetch(r + SA[q + PREFETCH_DISTANCE] + 1);
      if (first[q + 1] > first[q] && shortest[q] + (first[q + 1] - first[q]) > 2) shorter[q] = r[SA[q] + 1];
    }
  });
  remove_backing(&rank);
}

// The first position of the interval of the prefix of length len (>= 1) of
// the suffix at position x: the positions from it to x share len bytes.
static idx_t interval_start(const database* D, const idx_t* before, idx_t x, idx_t len) {
  idx_t y = x;
  while (D->lcp[y] >= len) y = before[y];
  return y;
}

// The positions x, before[x], before[before[x]], ... up to the first whose
// lcp is below len: their lcp values fall, and the interval start of every
// length from len up is one of them.
struct start_chain {
  idx_t* y;
  idx_t size;
  idx_t cap;
};

// note: the chain holds at most lcp[x] + 1 <= n positions, so its capacity
// stops at IDX_MAX.
static void follow_chain(start_chain* c, const database* D, const idx_t* before, idx_t x, idx_t len) {
  c->size = 0;
  for (;; x = before[x]) {
    if (c->size == c->cap) {
      const idx_t room = (idx_t)grown_capacity(c->cap, (int64_t)c->cap + 1, IDX_MAX);
      resize_ints(&c->y, c->cap, room);
      c->cap = room;
    }
    c->y[c->size++] = x;
    if (D->lcp[x] < len) return;
  }
}

struct closure_walk {
  const database* D;
  const idx_t* before;
  const idx_t* first;
  const idx_t* shortest;
  closure* c;
};

// Offers the sum of an extension to the selected substring (q, L), if it is one.
static void offer(closure_walk* w, idx_t q, idx_t L, long long sum) {
  idx_t lo = w->shortest[q];
  if (L < lo || L - lo >= w->first[q + 1] - w->first[q]) return;
  int64_t item = (int64_t)w->first[q] + (L - lo);
  if (w->c->best[item] < sum) w->c->best[item] = sum;
}

// Bytes of the sums' mapping: one entry more, so that it is never empty.
static int64_t sums_bytes(const closure* c) { return (int64_t)sizeof(long long) * (c->items + 1); }

void find_closure(const database* D, const run_settings& s, const std::vector<std::string>& steps_files,
                  const char* first_db_name, closure* c) {
  assert(D->T != NULL && D->SA != NULL && D->lcp != NULL && D->a != NULL && D->b != NULL);
  const idx_t n = D->n;
  mapped_array<idx_t> shorter, before, first, shortest;
  create_ints(&first, s, "cn_", first_db_name, (int64_t)n + 1);
  create_ints(&shortest, s, "cl_", first_db_name, n);
  c->items = number_items(D, s, first, shortest);
  release_pages(D, D->a);
  release_pages(D, D->b);
  release_pages(D, D->lcp);
  create_ints(&shorter, s, "cp_", first_db_name, n);
  next_suffix_positions(D, s, first_db_name, first, shortest, shorter);
  release_pages(D, D->SA);
  create_ints(&before, s, "cv_", first_db_name, n);
  previous_smaller_lcp(D, before);
  c->best.name = output_file_name(s, "cx_", first_db_name);
  create_backing(&c->best, sums_bytes(c));
  map_backing(&c->best, MAP_SHARED);
  for (int64_t k = 0; k < c->items; k++) c->best[k] = -1;

  closure_walk w = {D, before, first, shortest, c};
  frequency_sources f;
  open_frequency_sources(&f, steps_files);
  start_chain chain = {my_malloc(idx_bytes(64)), 0, 64};
  meter_start(s, n);
  for (idx_t q = 0; q < n; q++) {
    if (q % METER_STEP == 0) meter_advance(s, METER_STEP);
    // note: hi <= b[q] <= n; without a selected length shortest is IDX_MAX
    // and the count 0, so the sum stays within the index type.
    const idx_t lo = MAX(shortest[q], 2), hi = shortest[q] + (first[q + 1] - first[q]) - 1;
    if (lo > hi) continue;
    // t = (q, L) without its first byte starts the suffix one byte on
    follow_chain(&chain, D, before, shorter[q], lo - 1);
    idx_t at = chain.size - 1;
    for (idx_t L = lo; L <= hi; L++) {
      long long sum = frequency_sum(&f, q, L);
      offer(&w, interval_start(D, before, q, L - 1), L - 1, sum);
      while (at > 0 && D->lcp[chain.y[at - 1]] < L - 1) at--;
      offer(&w, chain.y[at], L - 1, sum);
    }
  }
  my_free(chain.y, idx_bytes(chain.cap));
  close_frequency_sources(&f);
  for (mapped_file* a : {&shorter, &before, &first, &shortest}) remove_backing(a);
}

void release_closure(closure* c) { remove_backing(&c->best); }
