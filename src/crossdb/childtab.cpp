// Child table of the result database and the top-down navigation over its
// lcp-intervals (a virtual suffix tree over SA and lcp).
#include "crossdb/childtab.h"

#include <cassert>
#include <climits>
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
static int pop_and_link(child* childtab, const int* lcp, int* S, int* height, int next) {
  int last_index = S[--*height];
  assert(*height > 0);
  int top = S[*height - 1];
  if (lcp[top] != lcp[last_index] && next < lcp[top]) {
    assert(lcp[top] < lcp[last_index]);
    childtab[top].down = last_index;
  }
  return last_index;
}

// Takes position i into the stack of the given height: pops what it closes,
// stores the up value of i one position early and the nextl value of an
// equal top, pushes i. Returns the new height.
static inline int take_position(child* childtab, const int* lcp, int* S, int height, int i) {
  int last_index = -1;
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
static void fill_deep_interval(child* childtab, const int* lcp, int n, int* S, int i, int j) {
  int height = 1;
  S[0] = i;
  for (int k = i + 1; k <= j; k++) height = take_position(childtab, lcp, S, height, k);
  int next = j + 1 < n ? lcp[j + 1] : -1;
  while (height > 2) pop_and_link(childtab, lcp, S, &height, next);
}

// The first l-index of the deep interval [i..j]: its first position with the
// smallest lcp value.
static int first_l_index_of_run(const int* lcp, int i, int j) {
  int first = i + 1;
  for (int k = i + 2; k <= j; k++)
    if (lcp[k] < lcp[first]) first = k;
  return first;
}

// The pass over the positions whose lcp value is at most depth; each deep
// interval takes part through its first l-index alone, whose entry it does
// not change. With nothing deep this is the whole construction.
static void fill_shallow(child* childtab, const int* lcp, int n, int depth, int* S) {
  int height = 1;
  S[0] = 0;  // never popped: no lcp value is below lcp[0] = 0
  for (int i = 1; i < n; i++) {
    if (lcp[i] <= depth) {
      height = take_position(childtab, lcp, S, height, i);
      continue;
    }
    int j = i;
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
  const int n = D->n;
  const int* lcp = D->lcp;
  child* childtab = D->childtab;
  const std::string stack_file = work_file_name(settings, "wh_", D->db_name);
  int* S = work_array(settings, stack_file, 4LL * n);
  lcp_split w;
  split_by_lcp(D, settings, &w);
  // Each part's deep intervals one after another, with their stack at the
  // start of the part's stretch of S.
  parallel_for(settings.threads, w.parts, [&](int k) {
    int* stack = S + w.starts[k];
    for_each_deep_root(D, w.depth, w.starts[k], w.starts[k + 1],
                       [&](int i, int j) { fill_deep_interval(childtab, lcp, n, stack, i, j); });
  });
  fill_shallow(childtab, lcp, n, w.depth, S);
  free_work_array(settings, stack_file, S, 4LL * n);
}
