// Interval starts over levels of block minima of the LCP array.
#include "output/interval_starts.h"

#include <cassert>

#include "base/accounting.h"
#include "base/minmax.h"

static const idx_t* level(const lcp_minima* m, int k) { return k == 0 ? m->lcp : m->min[k]; }

void build_lcp_minima(lcp_minima* m, const idx_t* lcp, idx_t n) {
  assert(n >= 1 && lcp[0] == 0);
  m->lcp = lcp;
  m->size[0] = n;
  m->levels = 1;
  while (m->size[m->levels - 1] > 1) {
    const int k = m->levels++;
    assert(k < MAX_MINIMA_LEVELS);
    const idx_t below = m->size[k - 1];
    m->size[k] = (below - 1) / INTERVAL_BLOCK + 1;
    m->min[k] = my_malloc(idx_bytes(m->size[k]));
    const idx_t* from = level(m, k - 1);
    for (idx_t i = 0; i < m->size[k]; i++) {
      const idx_t end = capped_end(i * INTERVAL_BLOCK, INTERVAL_BLOCK, below);
      idx_t least = from[i * INTERVAL_BLOCK];
      for (idx_t j = i * INTERVAL_BLOCK + 1; j < end; j++) least = MIN(least, from[j]);
      m->min[k][i] = least;
    }
  }
}

void free_lcp_minima(lcp_minima* m) {
  for (int k = 1; k < m->levels; k++) my_free(m->min[k], idx_bytes(m->size[k]));
  m->levels = 0;
}

// The largest j in [first, x] with entry j of level k below len, or -1.
static idx_t last_below(const idx_t* v, idx_t first, idx_t x, idx_t len) {
  for (idx_t j = x; j >= first; j--)
    if (v[j] < len) return j;
  return -1;
}

idx_t interval_start(const lcp_minima* m, idx_t x, idx_t len) {
  assert(len >= 1 && x >= 0 && x < m->size[0]);
  // Up: the block of x at each level, then the blocks before it, until one
  // holds a value below len.
  int k = 0;
  idx_t j = last_below(m->lcp, x - x % INTERVAL_BLOCK, x, len);
  while (j < 0) {
    x = x / INTERVAL_BLOCK - 1;
    k++;
    assert(k < m->levels && x >= 0);  // lcp[0] = 0 < len
    j = last_below(m->min[k], x - x % INTERVAL_BLOCK, x, len);
  }
  // Down: within the block of j, the last entry below len.
  for (; k > 0; k--) {
    const idx_t first = j * INTERVAL_BLOCK;
    j = last_below(level(m, k - 1), first, capped_end(first, INTERVAL_BLOCK, m->size[k - 1]) - 1, len);
    assert(j >= 0);
  }
  return j;
}
