#ifndef STRMINE_CROSSDB_CHILDTAB_H
#define STRMINE_CROSSDB_CHILDTAB_H
#include <cassert>
#include <cstddef>

#include "index/database.h"

// Fills D->childtab from D->lcp, on up to settings.threads threads.
// Reads: lcp. Writes: childtab (up, down and next l-index of every position).
void create_childtab(database* D, const run_settings& settings);

// The navigation below is defined here so that the matcher and the suffix-link
// construction inline it: they call it once or twice per text byte.

// First l-index of the lcp-interval (or root) [left..right]; -1 for a leaf.
inline idx_t get_first_l_index(child* childtab, idx_t left, idx_t right) {
  assert(childtab != NULL);
  if (left == right) return -1;
  // note: both entries are read before either is tested, so that their cache
  // misses overlap instead of the second waiting for the first.
  idx_t up = childtab[right].up;
  idx_t down = childtab[left].down;  // or, for the root, nextl(0)
  if (left < up && up <= right) return up;
  assert(left < down && down <= right);
  return down;
}

// The l-index after the l-index k of an interval [..right] with l-value L,
// or right + 1 after its last one: childtab[k] holds a next l-index only when
// that position is above k and has the interval's l-value.
inline idx_t next_l_index(const child* childtab, const idx_t* lcp, idx_t k, idx_t L, idx_t right) {
  idx_t v = childtab[k].nextl;
  return (v > k && lcp[v] == L) ? v : right + 1;
}

// Where the byte c lies against the byte at depth L of the child whose
// first suffix is at position start.
enum child_order { CHILD_IS_C, CHILD_AFTER_C, CHILD_BEFORE_C };

inline child_order compare_child(const idx_t* SA, const unsigned char* T, idx_t start, idx_t L,
                                 unsigned char c) {
  unsigned char b = T[SA[start] + L];
  return b == c ? CHILD_IS_C : c < b ? CHILD_AFTER_C : CHILD_BEFORE_C;
}

#endif
