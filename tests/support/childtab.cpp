// Child table of the result database and the top-down navigation over its
// lcp-intervals (a virtual suffix tree over SA and lcp).
#include "childtab.h"

#include <cassert>
#include <cstddef>

#include "base/mapping.h"
#include "base/scratch_names.h"
#include "crossdb/lcp_split.h"
#include "base/parallel.h"

// The construction is one pass over lcp with a stack S[0..height) of
// positions whose lcp values do not decrease from the bottom up.

// Pops the top of the stack and returns it. If the lcp value of the new top
// differs from the popped one and is above next (the lcp value that caused
// the pop; -1 past the last position), the popped position is the first
// l-index of the new top's child interval: store it as a down value.
// note: runs of equal lcp values stay stacked, so the popped entry is the
// lowest position of its run.
static idx_t pop_and_link(child* childtab, const idx_t* lcp, idx_t* S, idx_t* height, idx_t next) {
  idx_t last_index = S[--*height];
  assert(*height > 0);
  idx_t top = S[*height - 1];
  if (lcp[top] != lcp[last_index] && next < lcp[top]) {
    assert(lcp[top] < lcp[last_index]);
    childtab[top].down = last_index;
  }
  return last_index;
}

// Takes position i into the stack of the given height: pops what it closes,
// stores the up value of i one position early and the nextl value of an
// equal top, pushes i. Returns the new height.
static inline idx_t take_position(child* childtab, const idx_t* lcp, idx_t* S, idx_t height, idx_t i) {
  idx_t last_index = -1;
  while (lcp[i] < lcp[S[height - 1]]) last_index = pop_and_link(childtab, lcp, S, &height, lcp[i]);
  if (last_index != -1) childtab[i - 1].up = last_index;  // up(i), stored one position early
  if (lcp[i] == lcp[S[height - 1]]) childtab[S[height - 1]].nextl = i;
  S[height] = i;
  return height + 1;
}

// The entries inside the deep interval [i..j], with the stack S (j-i+1 entries
// free). Entry i, entry j and the down value that the interval's first
// l-index gives entry i belong to the shallow pass: the closing pops stop
// before the bottom, and no up value is stored at j.
static void fill_deep_interval(child* childtab, const idx_t* lcp, idx_t n, idx_t* S, idx_t i, idx_t j) {
  idx_t height = 1;
  S[0] = i;
  for (idx_t k = i + 1; k <= j; k++) height = take_position(childtab, lcp, S, height, k);
  idx_t next = j + 1 < n ? lcp[j + 1] : -1;
  while (height > 2) pop_and_link(childtab, lcp, S, &height, next);
}

// The first l-index of the deep interval [i..j]: its first position with the
// smallest lcp value.
static idx_t first_l_index_of_run(const idx_t* lcp, idx_t i, idx_t j) {
  idx_t first = i + 1;
  for (idx_t k = i + 2; k <= j; k++)
    if (lcp[k] < lcp[first]) first = k;
  return first;
}

// The pass over the positions whose lcp value is at most depth; each deep
// interval takes part through its first l-index alone, whose entry it does
// not change. With nothing deep this is the whole construction.
static void fill_shallow(child* childtab, const idx_t* lcp, idx_t n, idx_t depth, idx_t* S) {
  idx_t height = 1;
  S[0] = 0;  // never popped: no lcp value is below lcp[0] = 0
  for (idx_t i = 1; i < n; i++) {
    if (lcp[i] <= depth) {
      height = take_position(childtab, lcp, S, height, i);
      continue;
    }
    idx_t j = i;
    while (j + 1 < n && lcp[j + 1] > depth) j++;
    height = take_position(childtab, lcp, S, height, first_l_index_of_run(lcp, i - 1, j));
    i = j;
  }
  // A virtual lcp value -1 after the last position closes every open interval.
  while (height > 1) pop_and_link(childtab, lcp, S, &height, -1);
  childtab[n - 1].nextl = 0;  // no up value for the virtual position n
}

void create_childtab(database* D, const run_settings& settings) {
  assert(D != NULL && D->childtab != NULL && D->lcp != NULL);
  const idx_t n = D->n;
  const idx_t* lcp = D->lcp;
  child* childtab = D->childtab;
  const std::string stack_file = work_file_name(settings, "wh_", D->db_name);
  idx_t* S = work_array(settings, stack_file, idx_bytes(n));
  lcp_split w;
  split_by_lcp(D, settings, &w);
  // Each part's deep intervals one after another, with their stack at the
  // start of the part's stretch of S.
  parallel_for(settings.threads, w.parts, [&](int k) {
    idx_t* stack = S + w.starts[k];
    for_each_deep_root(D, w.depth, w.starts[k], w.starts[k + 1],
                       [&](idx_t i, idx_t j) { fill_deep_interval(childtab, lcp, n, stack, i, j); });
  });
  fill_shallow(childtab, lcp, n, w.depth, S);
  free_work_array(settings, stack_file, S, idx_bytes(n));
}
