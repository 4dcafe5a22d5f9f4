// Growing heap arrays of index values: one policy for every array that
// grows as a stage runs (stacks, staircases, chains, buffers).
#ifndef STRMINE_BASE_GROWTH_H
#define STRMINE_BASE_GROWTH_H

#include <cstdint>

#include "base/index_type.h"

// The capacity after cap entries are full: doubled, at least need, at most
// limit (the most entries the array can ever hold; a size is an index value,
// so limit is at most IDX_MAX).
int64_t grown_capacity(int64_t cap, int64_t need, int64_t limit);

// Moves the accounted block *p of old_cap index values into one of new_cap,
// its contents kept.
void resize_ints(idx_t** p, int64_t old_cap, int64_t new_cap);

#endif
