// Child-interval lookups over the child table, as the tests use them to check
// the table: a reference beside the matcher's own descent.
#ifndef STRMINE_TESTS_INTERVAL_NAVIGATION_H
#define STRMINE_TESTS_INTERVAL_NAVIGATION_H

#include <cassert>
#include <cstddef>

#include "childtab.h"

// The child search of get_interval_starting_with over the arrays themselves,
// for a caller that has the first l-index i1 of [left..right] at hand.
inline int get_child_interval(const child* childtab, const int* lcp, const int* SA,
                              const unsigned char* T, int left, int right, int i1,
                              unsigned char c, int* cleft, int* cright) {
  assert(left < i1 && i1 <= right);
  *cright = -1;
  *cleft = -1;
  const int L = lcp[i1];
  // The children [start..next-1] in increasing order of their byte at depth
  // L; each but the first starts at an l-index whose nextl value, if any,
  // starts the next one.
  int start = left, next = i1;
  for (;;) {
    // note: the next child's byte is fetched while this one's is compared;
    // each byte is a cache miss in the text, at a place told by SA.
    if (next <= right) __builtin_prefetch(T + SA[next] + L);
    child_order order = compare_child(SA, T, start, L, c);
    if (order == CHILD_IS_C) {
      *cleft = start;
      *cright = next - 1;
      return next;
    }
    if (order == CHILD_AFTER_C) return start;
    if (next > right) {
      assert(next == right + 1);
      return right + 1;
    }
    start = next;
    next = next_l_index(childtab, lcp, start, L, right);
  }
}

// Child of [left..right] whose byte at the interval's depth is c: its bounds
// go to *cleft, *cright (-1, -1 if none); returns the index past the child,
// or the insertion gap when there is none.
inline int get_interval_starting_with(database* D, int left, int right, unsigned char c,
                                      int* cleft, int* cright) {
  assert(D != NULL && D->childtab != NULL && cleft != NULL && cright != NULL);
  *cright = -1;
  *cleft = -1;
  if (left == right) return right;
  int i1 = get_first_l_index(D->childtab, left, right);
  assert(left < i1 && i1 <= right);
  return get_child_interval(D->childtab, D->lcp, D->SA, D->T, left, right, i1, c, cleft, cright);
}

#endif
