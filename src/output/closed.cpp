// The extension sums of the closed output. Every selected substring t of two
// bytes or more is the one-byte extension of two substrings: t without its
// last byte and t without its first. Both are found as (position, length)
// pairs, and where they are selected t's frequency sum is offered to them.
#include "output/closed.h"

#include <sys/mman.h>

#include <cassert>
#include <climits>
#include <cstdio>

#include "base/accounting.h"
#include "base/minmax.h"
#include "base/mapping.h"
#include "base/scratch_file.h"
#include "base/run_end.h"
#include "base/scratch_names.h"
#include "output/output_modes.h"
#include "base/parallel.h"

// Loads ahead by this many elements hide the misses of the scattered accesses.
static const int PREFETCH_DISTANCE = 32;

// A mapped scratch array of n ints, created for this walk.
struct scratch_ints {
  int fd;
  int n;
  int* v;
  std::string name;
};

static void create_ints(scratch_ints* a, const run_settings& s, const char* prefix, const char* db_name, int n) {
  a->name = output_file_name(s, prefix, db_name);
  a->n = n;
  a->fd = open_truncate(a->name.c_str(), 4 * n);
  a->v = my_mmap(a->fd, 4 * n, MAP_SHARED);
}

static void remove_ints(scratch_ints* a) {
  my_munmap(a->v, 4 * a->n);
  close_unlink(a->fd, a->name.c_str());
}

// before[x]: the largest y < x with lcp[y] < lcp[x], -1 for none. Each scan
// jumps over the positions already known to have larger values.
static void previous_smaller_lcp(const database* D, int* before) {
  for (int x = 0; x < D->n; x++) {
    int y = x - 1;
    while (y >= 0 && D->lcp[y] >= D->lcp[x]) y = before[y];
    before[x] = y;
  }
}

// first[q]: the output number of the first selected substring of position
// q, the selected substrings before it; first[n] the number of them all.
// shortest[q]: its length.
static long long number_items(const database* D, const run_settings& s, int* first, int* shortest) {
  long long items = 0;
  for (int q = 0; q < D->n; q++) {
    first[q] = (int)items;
    int lo, hi;
    const bool any = selected_range(D, s, q, &lo, &hi);
    shortest[q] = any ? lo : INT_MAX;
    if (any) items += hi - lo + 1;
    // one 8-byte sum each, in one mapping of at most INT_MAX bytes
    if (items > INT_MAX / 8 - 1) fatal_error("too many substrings for --closed");
  }
  first[D->n] = (int)items;
  return items;
}

// Pages of an array of D that the output reads again only later (a
// mapping of its file that nothing wrote to: the file keeps the contents).
static void release_pages(const database* D, const int* array) {
  madvise((void*)array, 4 * (size_t)D->n, MADV_DONTNEED);
}

// shorter[q]: the position of the suffix one byte on from the suffix at q,
// for the positions whose selected lengths reach 2 bytes (t without its
// first byte is not empty); the others are not read.
static void next_suffix_positions(const database* D, const run_settings& s, const char* db_name,
                                  const int* first, const int* shortest, int* shorter) {
  scratch_ints rank;
  create_ints(&rank, s, "ci_", db_name, D->n);
  int* const r = rank.v;
  const int* const SA = D->SA;
  // Both passes miss at places that SA, read in order, tells well ahead.
  split_range(s, 0, D->n, [&](int begin, int end) {
    for (int i = begin; i < end; i++) {
      if (i + PREFETCH_DISTANCE < end) __builtin_prefetch(r + SA[i + PREFETCH_DISTANCE], 1);
      r[SA[i]] = i;
    }
  });
  split_range(s, 0, D->n, [&](int begin, int end) {
    for (int q = begin; q < end; q++) {
      if (q + PREFETCH_DISTANCE < end) __builtin_prefetch(r + SA[q + PREFETCH_DISTANCE] + 1);
      if (first[q + 1] > first[q] && shortest[q] + (first[q + 1] - first[q]) > 2) shorter[q] = r[SA[q] + 1];
    }
  });
  remove_ints(&rank);
}

// The first position of the interval of the prefix of length len (>= 1) of
// the suffix at position x: the positions from it to x share len bytes.
static int interval_start(const database* D, const int* before, int x, int len) {
  int y = x;
  while (D->lcp[y] >= len) y = before[y];
  return y;
}

// The positions x, before[x], before[before[x]], ... up to the first whose
// lcp is below len: their lcp values fall, and the interval start of every
// length from len up is one of them.
struct start_chain {
  int* y;
  int size;
  int cap;
};

static void follow_chain(start_chain* c, const database* D, const int* before, int x, int len) {
  c->size = 0;
  for (;; x = before[x]) {
    if (c->size == c->cap) {
      c->y = my_realloc(c->y, 4 * c->cap, 8 * c->cap);
      c->cap *= 2;
    }
    c->y[c->size++] = x;
    if (D->lcp[x] < len) return;
  }
}

struct closure_walk {
  const database* D;
  const int* before;
  const int* first;
  const int* shortest;
  closure* c;
};

// Offers the sum of an extension to the selected substring (q, L), if it is one.
static void offer(closure_walk* w, int q, int L, long long sum) {
  int lo = w->shortest[q];
  if (L < lo || L - lo >= w->first[q + 1] - w->first[q]) return;
  long long item = (long long)w->first[q] + (L - lo);
  if (w->c->best[item] < sum) w->c->best[item] = sum;
}

// Bytes of the sums' mapping: one entry more, so that it is never empty.
static int sums_bytes(const closure* c) { return (int)(8 * (c->items + 1)); }

void find_closure(const database* D, const run_settings& s, const std::vector<std::string>& steps_files,
                  const char* first_db_name, closure* c) {
  assert(D->T != NULL && D->SA != NULL && D->lcp != NULL && D->a != NULL && D->b != NULL);
  const int n = D->n;
  scratch_ints shorter, before, first, shortest;
  create_ints(&first, s, "cn_", first_db_name, n + 1);
  create_ints(&shortest, s, "cl_", first_db_name, n);
  c->items = number_items(D, s, first.v, shortest.v);
  release_pages(D, D->a);
  release_pages(D, D->b);
  release_pages(D, D->lcp);
  create_ints(&shorter, s, "cp_", first_db_name, n);
  next_suffix_positions(D, s, first_db_name, first.v, shortest.v, shorter.v);
  release_pages(D, D->SA);
  create_ints(&before, s, "cv_", first_db_name, n);
  previous_smaller_lcp(D, before.v);
  snprintf(c->filename, sizeof c->filename, "%s", output_file_name(s, "cx_", first_db_name).c_str());
  c->fd = open_truncate(c->filename, sums_bytes(c));
  c->best = (long long*)my_mmap(c->fd, sums_bytes(c), MAP_SHARED);
  for (long long k = 0; k < c->items; k++) c->best[k] = -1;

  closure_walk w = {D, before.v, first.v, shortest.v, c};
  frequency_sources f;
  open_frequency_sources(&f, steps_files);
  start_chain chain = {my_malloc(4 * 64), 0, 64};
  meter_start(s, n);
  for (int q = 0; q < n; q++) {
    if (q % METER_STEP == 0) meter_advance(s, METER_STEP);
    const int lo = MAX(shortest.v[q], 2), hi = shortest.v[q] + (first.v[q + 1] - first.v[q]) - 1;
    if (lo > hi) continue;
    // t = (q, L) without its first byte starts the suffix one byte on
    follow_chain(&chain, D, before.v, shorter.v[q], lo - 1);
    int at = chain.size - 1;
    for (int L = lo; L <= hi; L++) {
      long long sum = frequency_sum(&f, q, L);
      offer(&w, interval_start(D, before.v, q, L - 1), L - 1, sum);
      while (at > 0 && D->lcp[chain.y[at - 1]] < L - 1) at--;
      offer(&w, chain.y[at], L - 1, sum);
    }
  }
  my_free(chain.y, 4 * chain.cap);
  close_frequency_sources(&f);
  remove_ints(&shorter);
  remove_ints(&before);
  remove_ints(&first);
  remove_ints(&shortest);
}

void release_closure(closure* c) {
  my_munmap(c->best, sums_bytes(c));
  close_unlink(c->fd, c->filename);
}
