// Growing stack of (position, value) pairs.
#include "ranges/lcp_stack.h"

#include <cassert>
#include <cstring>

#include "base/accounting.h"
#include "base/growth.h"

void lcp_stack_init(lcp_stack* s, idx_t cap) {
  assert(cap >= 1);
  s->pos = my_malloc(idx_bytes(cap));
  s->val = my_malloc(idx_bytes(cap));
  s->size = 0;
  s->cap = cap;
}

void lcp_stack_free(lcp_stack* s) {
  my_free(s->pos, idx_bytes(s->cap));
  my_free(s->val, idx_bytes(s->cap));
  s->pos = s->val = nullptr;
  s->size = s->cap = 0;
}

// note: the size is an index value, so the capacity stops at IDX_MAX; a walk
// over n positions never holds more than n + 1 entries, and n + 1 fits.
idx_t lcp_stack_grown(idx_t cap) { return (idx_t)grown_capacity(cap, (int64_t)cap + 1, IDX_MAX); }

void lcp_stack_grow(lcp_stack* s) {
  assert(s->cap < IDX_MAX);
  const idx_t room = lcp_stack_grown(s->cap);
  resize_ints(&s->pos, s->cap, room);
  resize_ints(&s->val, s->cap, room);
  s->cap = room;
}
