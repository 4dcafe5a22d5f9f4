// Suffix links of the result database: every lcp-interval is registered in sl
// under one of its bounds (its key), and sr, indexed by an interval's first
// l-index, holds the key of the interval of its prefix without the first byte.
//
// The links are found without descending the tree. For an lcp-interval I with
// l-value L > 0 and an l-index p of it, the suffixes SA[p-1] and SA[p] share
// their first L bytes; without the first byte they share L-1 bytes, so the
// suffix SA[p]+1, at rank x, lies in the target of I: the lcp-interval of
// l-value L-1 that encloses x. One pass in suffix order keeps the intervals
// open at each rank on a stack, and finds the rank p whose suffix is the one
// before SA[x] in the text (its predecessor rank, told by the byte before it
// and how often that byte came before in suffix order), so that at rank x the
// link of the interval with first l-index p is the open one of l-value L-1.
// Its key is known only when it closes: the pass leaves in sr[p] the target's
// first l-index and, in a table by first l-index, every interval's key; a
// last pass replaces the one by the other.
#include "suffixlinks.h"

#include <cassert>
#include <cstddef>
#include <cstdint>

#include "base/accounting.h"
#include "base/mapping.h"
#include "base/scratch_names.h"
#include "base/minmax.h"
#include "crossdb/lcp_split.h"
#include "base/parallel.h"

// Bit p is set when position p is the first l-index of an lcp-interval.
struct first_l_indices {
  uint64_t* bits;
  idx_t words;
  bool shared;  // set by several threads at once: bits are or-ed atomically
};

static bool is_first_l_index(const first_l_indices* F, idx_t p) { return (F->bits[p >> 6] >> (p & 63)) & 1; }

static void mark_first_l_index(first_l_indices* F, idx_t p) {
  uint64_t bit = 1ULL << (p & 63);
  if (F->shared) __atomic_fetch_or(&F->bits[p >> 6], bit, __ATOMIC_RELAXED);
  else F->bits[p >> 6] |= bit;
}

// Registers the lcp-interval [lb..rb] (not the root); next is lcp[rb+1], or 0
// past the last position. The interval takes its left bound as key unless it
// is the first child of its parent, whose left bound is the same and taken by
// the parent or an interval around it; the first child is the one whose lcp
// value at the left bound is below the one past its right bound.
static idx_t interval_key(const idx_t* lcp, idx_t n, idx_t lb, idx_t rb, idx_t next) {
  return rb == n - 1 || lcp[lb] >= next ? lb : rb;
}

// One pass over the positions first+1 .. last in suffix order, leaving out
// positions whose lcp value exceeds skip_above; last may be n, past the end,
// where every interval but the root ends. S is the stack of positions with
// increasing lcp values, first at its bottom, never popped; a position whose
// value equals the top's takes the top's place, one with a larger value is
// the first l-index of an interval and pushed: opened(i). When a smaller
// value arrives, the top entry is an l-index of an interval that ends just
// before it, and the entry below, the last position before with a smaller
// value, is that interval's left bound: closed(lb, rb, next, top). After the
// stack step at position i < n, at(i) is called.
template <typename Opened, typename Closed, typename At>
static void sweep_intervals(idx_t* S, const idx_t* lcp, idx_t n, idx_t first, idx_t last, idx_t skip_above,
                            Opened opened, Closed closed, At at) {
  idx_t height = 1;
  S[0] = first;
  for (idx_t i = first + 1; i <= last; i++) {
    idx_t next = i < n ? lcp[i] : 0;
    if (next > skip_above) continue;
    while (height > 1 && next < lcp[S[height - 1]]) {
      height--;
      closed(S[height - 1], i - 1, next, S[height]);
    }
    if (i == last) break;
    assert(next >= lcp[S[height - 1]]);
    bool same = next == lcp[S[height - 1]];
    if (!same) opened(i);
    height -= same;  // without a branch: equal values are frequent
    S[height++] = i;
    at(i);
  }
}

// Registers the intervals that end before one of the positions first+1 ..
// last (see sweep_intervals), marks their first l-indices and leaves in sr
// at each of them the interval's l-value.
static void register_intervals(idx_t* S, database* D, first_l_indices* F, idx_t first, idx_t last,
                               idx_t skip_above) {
  const idx_t n = D->n;
  const idx_t* lcp = D->lcp;
  idx_t* sl = D->sl;
  idx_t* sr = D->sr;
  sweep_intervals(
      S, lcp, n, first, last, skip_above,
      [&](idx_t i) {
        mark_first_l_index(F, i);
        sr[i] = lcp[i];
      },
      [&](idx_t lb, idx_t rb, idx_t next, idx_t) {
        idx_t key = interval_key(lcp, n, lb, rb, next);
        assert(sl[key] < 0);
        sl[key] = key == lb ? rb : lb;
      },
      [](idx_t) {});
}

// The registry, the first l-indices and their l-values in sr, on up to
// settings.threads threads.
static void calculate_sl_array(idx_t* qr, first_l_indices* F, database* D, const run_settings& settings) {
  lcp_split w;
  split_by_lcp(D, settings, &w);
  F->shared = w.parts > 1;
  // The deep intervals of each part, one after another with their stack at
  // the start of the part's stretch of qr: a deep root [i..j] nests at most
  // j-i+1 intervals.
  parallel_for(settings.threads, w.parts, [&](int k) {
    idx_t* stack = qr + w.starts[k];
    for (idx_t p = w.starts[k]; p < w.starts[k + 1]; p++) D->sl[p] = -1;
    for_each_deep_root(D, w.depth, w.starts[k], w.starts[k + 1],
                       [&](idx_t i, idx_t j) { register_intervals(stack, D, F, i, j + 1, IDX_MAX); });
  });
  F->shared = false;
  D->sl[D->n - 1] = 0;  // the root
  register_intervals(qr, D, F, 0, D->n, w.depth);
}


// Ranks whose links wait in the pass: the byte before each suffix is fetched
// LINK_AHEAD ranks before its predecessor rank is found, and that rank's sr
// entry LINK_AHEAD ranks before it is used.
static const int LINK_AHEAD = 64;
static const int LINK_RING = 2 * LINK_AHEAD;

// The pass in suffix order: the predecessor rank of each suffix from the
// byte before it, counted per byte value from the first rank of the suffixes
// starting with it.
struct predecessor_ranks {
  const idx_t* SA;
  const unsigned char* T;
  idx_t n;
  idx_t next_rank[256];   // the rank of the next suffix met that follows the byte
  idx_t ring[LINK_RING];  // predecessor ranks of the ranks ahead, -1 for none
};

// note: ranks ahead are tested as y < n - LINK_AHEAD, since y + LINK_AHEAD
// may pass the index type near the largest n.
static void find_predecessor(predecessor_ranks* P, const idx_t* sr, idx_t y) {
  if (y < P->n - LINK_AHEAD) __builtin_prefetch(P->T + P->SA[y + LINK_AHEAD] - 1);
  idx_t s = P->SA[y];
  idx_t p = -1;
  if (s > 0) {
    p = P->next_rank[P->T[s - 1]]++;
    __builtin_prefetch(sr + p, 1);
  }
  P->ring[y % LINK_RING] = p;
}

// First rank of the suffixes starting with each byte value (the ranks where
// lcp is 0), and the largest lcp value.
static idx_t first_ranks(const database* D, idx_t* next_rank) {
  idx_t deepest = 0;
  for (idx_t x = 0; x < D->n; x++) {
    deepest = MAX(deepest, D->lcp[x]);
    if (D->lcp[x] == 0) next_rank[D->T[D->SA[x]]] = x;
  }
  return deepest;
}

// The pass in suffix order (see the top of the file): sr at each first
// l-index p becomes the first l-index of its target, key_at[f] the key of
// the interval with first l-index f. S and opened hold deepest+2 entries:
// opened[v] is the first l-index of the open interval of l-value v.
static void find_targets(database* D, const first_l_indices* F, idx_t* key_at, idx_t root_first) {
  const idx_t n = D->n;
  const idx_t* lcp = D->lcp;
  idx_t* sr = D->sr;
  predecessor_ranks P = {D->SA, D->T, n, {}, {}};
  idx_t deepest = first_ranks(D, P.next_rank);
  const int64_t stack_bytes = idx_bytes((int64_t)deepest + 2);
  idx_t* S = my_malloc(stack_bytes);
  idx_t* opened = my_malloc(stack_bytes);
  opened[0] = root_first;
  for (idx_t y = 0; y <= LINK_AHEAD && y < n; y++) find_predecessor(&P, sr, y);
  sweep_intervals(
      S, lcp, n, 0, n, IDX_MAX, [&](idx_t i) { opened[lcp[i]] = i; },
      [&](idx_t lb, idx_t rb, idx_t next, idx_t top) { key_at[opened[lcp[top]]] = interval_key(lcp, n, lb, rb, next); },
      [&](idx_t x) {
        idx_t p = P.ring[x % LINK_RING];
        if (x < n - LINK_AHEAD) find_predecessor(&P, sr, x + LINK_AHEAD);
        if (p <= 0 || !is_first_l_index(F, p)) return;
        idx_t l = sr[p];
        if (l > 0) sr[p] = opened[l - 1];
      });
  my_free(S, stack_bytes);
  my_free(opened, stack_bytes);
}

// Positions of first l-indices gathered at a time in the last pass, so that
// the keys they read are fetched ahead.
static const int GATHER = 256;
static const int GATHER_AHEAD = 16;

// sr[p] = key_at[sr[p]] at the first l-indices p in the words [w0, w1) of F.
static void gather_keys(idx_t* sr, const idx_t* key_at, const first_l_indices* F, idx_t w0, idx_t w1) {
  idx_t list[GATHER + 64];
  for (idx_t w = w0; w < w1;) {
    int count = 0;
    for (; w < w1 && count <= GATHER; w++)
      for (uint64_t bits = F->bits[w]; bits != 0; bits &= bits - 1) list[count++] = w * 64 + __builtin_ctzll(bits);
    for (int k = 0; k < count; k++) {
      if (k + GATHER_AHEAD < count) __builtin_prefetch(key_at + sr[list[k + GATHER_AHEAD]]);
      sr[list[k]] = key_at[sr[list[k]]];
    }
  }
}

// The links of a registered tree of more than one position; key_at (n
// entries) is free to use.
static void link_intervals(database* D, first_l_indices* F, idx_t* key_at, const run_settings& settings) {
  const idx_t n = D->n;
  // The root's first l-index: lcp[1] = 0, since SA[0] is the terminator.
  const idx_t root_first = 1;
  mark_first_l_index(F, root_first);
  D->sr[root_first] = 0;  // l-value 0: no target to find
  find_targets(D, F, key_at, root_first);
  D->sr[root_first] = root_first;
  key_at[root_first] = n - 1;  // the root links to itself
  for_each_stretch(settings.threads, settings.threads, F->words,
                   [&](idx_t first, idx_t last) { gather_keys(D->sr, key_at, F, first, last); });
}

void calculate_suffixlinks(database* D, const run_settings& settings) {
  assert(D != NULL && D->sl != NULL && D->sr != NULL && D->T != NULL && D->lcp != NULL && D->SA != NULL);
  const idx_t n = D->n;
  D->stack_size = n;
  const std::string qr_file = work_file_name(settings, "wl_", D->db_name);
  const int64_t qr_bytes = idx_bytes((int64_t)n + 3);
  idx_t* qr = work_array(settings, qr_file, qr_bytes);
  first_l_indices F = {(uint64_t*)my_calloc(n / 64 + 1, 8), n / 64 + 1, false};
  meter_start(settings, 2);
  calculate_sl_array(qr, &F, D, settings);
  meter_advance(settings, 1);
  if (n > 1) link_intervals(D, &F, qr, settings);
  meter_advance(settings, 1);
  my_free(F.bits, F.words * (int64_t)8);
  free_work_array(settings, qr_file, qr, qr_bytes);
}
