// Growing stack of (position, value) pairs.
#include "ranges/lcp_stack.h"

#include <cassert>
#include <climits>
#include <cstring>

#include "base/accounting.h"

void lcp_stack_init(lcp_stack* s, int cap) {
  assert(cap >= 1 && cap <= INT_MAX / 4);
  s->pos = my_malloc(4 * cap);
  s->val = my_malloc(4 * cap);
  s->size = 0;
  s->cap = cap;
}

void lcp_stack_free(lcp_stack* s) {
  my_free(s->pos, 4 * s->cap);
  my_free(s->val, 4 * s->cap);
  s->pos = s->val = nullptr;
  s->size = s->cap = 0;
}

// note: the capacity stays within INT_MAX / 4 so that 4 * cap is a valid
// size; a walk over n positions never holds more than n + 1 entries.
void lcp_stack_grow(lcp_stack* s) {
  assert(s->cap < INT_MAX / 4);
  lcp_stack t;
  t.cap = s->cap <= INT_MAX / 8 ? 2 * s->cap : INT_MAX / 4;
  t.size = s->size;
  t.pos = my_malloc(4 * t.cap);
  t.val = my_malloc(4 * t.cap);
  memcpy(t.pos, s->pos, 4 * (size_t)s->size);
  memcpy(t.val, s->val, 4 * (size_t)s->size);
  lcp_stack_free(s);
  *s = t;
}
