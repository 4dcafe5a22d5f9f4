// The first position of the suffix-array interval of a prefix: for a
// position x and a length len >= 1, the largest y <= x with lcp[y] < len.
// Minima of the LCP array over blocks of BLOCK positions, of blocks of
// BLOCK blocks, and so on, answer it in a few scans of BLOCK entries,
// however long the run of larger LCP values before x.
#ifndef STRMINE_INTERVAL_STARTS_H
#define STRMINE_INTERVAL_STARTS_H

#include "base/index_type.h"

const int INTERVAL_BLOCK = 32;
const int MAX_MINIMA_LEVELS = 8;  // 32^7 > IDX_MAX

struct lcp_minima {
  const idx_t* lcp;  // level 0, not owned
  idx_t* min[MAX_MINIMA_LEVELS];  // min[k][i]: the least lcp of block i of level k - 1 (min[0] unused)
  idx_t size[MAX_MINIMA_LEVELS];  // entries of each level; size[0] = n
  int levels;
};

// lcp[0..n), n >= 1, lcp[0] = 0.
void build_lcp_minima(lcp_minima* m, const idx_t* lcp, idx_t n);
void free_lcp_minima(lcp_minima* m);

// The largest y <= x with lcp[y] < len; len >= 1, so position 0 is one.
idx_t interval_start(const lcp_minima* m, idx_t x, idx_t len);

#endif
