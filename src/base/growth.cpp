/*
 * Growth of int arrays: grown_capacity picks the new size, resize_ints moves the block.
 */
#include "base/growth.h"

#include <algorithm>
#include <cassert>

#include "base/accounting.h"

// Doubles, but at least to need: 100 with need 250 gives 250.
int64_t grown_capacity(int64_t cap, int64_t need, int64_t limit) {
  assert(need <= limit && limit <= IDX_MAX);
  return std::min(std::max(2 * cap, need), limit);
}

void resize_ints(idx_t** p, int64_t old_cap, int64_t new_cap) {
  *p = my_realloc(*p, idx_bytes(old_cap), idx_bytes(new_cap));
}
