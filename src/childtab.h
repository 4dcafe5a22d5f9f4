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

// The child search of get_interval_starting_with over the arrays themselves,
// for a caller that has the first l-index i1 of [left..right] at hand.
inline int get_child_interval(const child* childtab, const int* lcp, const int* SA,
                              const unsigned char* T, int left, int right, int i1,
                              unsigned char c, int* cleft, int* cright) {
  assert(left < i1 && i1 <= right);
  *cright = -1;
  *cleft = -1;
  int L = lcp[i1];
  int sa_k = SA[i1];
  // note: the next child's byte is fetched while this one's is compared;
  // each byte is a cache miss in the text, at a place told by SA.
  __builtin_prefetch(T + sa_k + L);
  unsigned char c2 = T[SA[left] + L];
  if (c2 == c) {
    *cleft = left;
    *cright = i1 - 1;
    return i1;
  }
  if (c2 > c) return left;
  // Later children, in increasing order of their byte at depth L; each starts
  // at an l-index k whose nextl value, if any, starts the next one.
  // note: SA[v] is read whether or not v is a nextl value (every entry is a
  // position of the table), so that its miss overlaps the one of lcp[v].
  int k = i1;
  for (;;) {
    int v = childtab[k].nextl;
    int sa_v = SA[v];
    bool more = v > k && lcp[v] == L;
    int i2 = more ? v : right + 1;
    int sa_next = more ? sa_v : 0;
    __builtin_prefetch(T + sa_next + L);
    c2 = T[sa_k + L];
    if (c2 == c) {
      *cleft = k;
      *cright = i2 - 1;
      return i2;
    }
    if (c < c2) return k;
    if (i2 > right) {
      assert(c2 < c && i2 == right + 1);
      return right + 1;
    }
    k = i2;
    sa_k = sa_next;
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
