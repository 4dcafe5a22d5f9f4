// Splitting the suffix array of the result database into parts that no deep
// lcp-interval crosses, for the stages that walk its intervals on threads.
#ifndef STRMINE_LCP_SPLIT_H
#define STRMINE_LCP_SPLIT_H

#include "index/database.h"

// On threads the parts start where lcp is at most SHALLOW: no lcp-interval
// deeper than that crosses the start of a part. The shallow intervals are
// few and handled on one thread.
const int SHALLOW = 4;
const int MAX_PARTS = 1024;

// How the work is split: intervals deeper than depth go to the parts.
// Without threads nothing is deep, and the shallow pass does all the work.
struct lcp_split {
  idx_t depth;  // IDX_MAX: nothing is deep
  int parts;
  idx_t starts[MAX_PARTS + 1];  // part k is [starts[k]..starts[k+1])
};

// Each part starts at the first position, at or after one of nearly equal
// stretches of the suffix array, whose lcp value is at most the depth.
void split_by_lcp(const database* D, const run_settings& settings, lcp_split* w);

// Calls deep(i, j) for every lcp-interval [i..j] deeper than depth that no
// other such interval encloses and that starts in [start..end): each is a
// maximal run of positions i+1..j whose lcp values exceed depth, with the
// position i before it.
template <typename F>
void for_each_deep_root(const database* D, idx_t depth, idx_t start, idx_t end, F deep) {
  if (depth == IDX_MAX) return;  // without threads: nothing is deep
  for (idx_t i = start; i < end;) {
    idx_t j = i;
    while (j + 1 < D->n && D->lcp[j + 1] > depth) j++;
    if (j > i) deep(i, j);
    i = j + 1;
  }
}

#endif
