// A stack of (position, value) pairs for bottom-up walks over the LCP array:
// two parallel arrays of index values from the accounted allocator that
// double when full, so that a walk holds only as much as its deepest nesting
// needs.
#ifndef STRMINE_LCP_STACK_H
#define STRMINE_LCP_STACK_H

#include "base/index_type.h"

struct lcp_stack {
  idx_t* pos;  // pos[0..size): suffix-array positions, bottom first
  idx_t* val;  // val[0..size): the value stored with each position
  idx_t size;  // entries held
  idx_t cap;   // entries allocated in each array
};

// An empty stack with room for cap >= 1 entries.
void lcp_stack_init(lcp_stack* s, idx_t cap);
// Releases both arrays.
void lcp_stack_free(lcp_stack* s);
// Doubles the capacity, up to IDX_MAX entries, keeping the entries.
void lcp_stack_grow(lcp_stack* s);
// The capacity that lcp_stack_grow gives a full stack of cap entries.
idx_t lcp_stack_grown(idx_t cap);

// Hot loops keep their stack in a local variable whose address they never
// pass on (growing works on a copy): its size then stays in a register
// instead of being reloaded after every store through an int pointer.
inline void lcp_stack_push(lcp_stack& s, idx_t pos, idx_t val) {
  if (__builtin_expect(s.size == s.cap, 0)) {
    lcp_stack copy = s;
    lcp_stack_grow(&copy);
    s = copy;
  }
  s.pos[s.size] = pos;
  s.val[s.size] = val;
  s.size++;
}

#endif
