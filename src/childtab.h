#ifndef STRMINE_CHILDTAB_H
#define STRMINE_CHILDTAB_H
#include <cassert>
#include <cstddef>

#include "datastructures.h"

// Fills D->childtab from D->lcp, on up to settings.threads threads.
void create_childtab(database* D, const run_settings& settings);

// The navigation below is defined here so that the matcher and the suffix-link
// construction inline it: they call it once or twice per text byte.

// First l-index of the lcp-interval (or root) [left..right]; -1 for a leaf.
inline int get_first_l_index(child* childtab, int left, int right) {
  assert(childtab != NULL);
  if (left == right) return -1;
  // note: both entries are read before either is tested, so that their cache
  // misses overlap instead of the second waiting for the first.
  int up = childtab[right].up;
  int down = childtab[left].down;  // or, for the root, nextl(0)
  if (left < up && up <= right) return up;
  assert(left < down && down <= right);
  return down;
}

// The l-index after the l-index k of an interval [..right] with l-value L,
// or right + 1 after its last one: childtab[k] holds a next l-index only when
// that position is above k and has the interval's l-value.
inline int next_l_index(const child* childtab, const int* lcp, int k, int L, int right) {
  int v = childtab[k].nextl;
  return (v > k && lcp[v] == L) ? v : right + 1;
}

// Where the byte c lies against the byte at depth L of the child whose
// first suffix is at position start.
enum child_order { CHILD_IS_C, CHILD_AFTER_C, CHILD_BEFORE_C };

inline child_order compare_child(const int* SA, const unsigned char* T, int start, int L,
                                 unsigned char c) {
  unsigned char b = T[SA[start] + L];
  return b == c ? CHILD_IS_C : c < b ? CHILD_AFTER_C : CHILD_BEFORE_C;
}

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
