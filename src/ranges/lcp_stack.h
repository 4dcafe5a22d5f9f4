// A stack of (position, value) pairs for bottom-up walks over the LCP array:
// two parallel int arrays from the accounted allocator that double when full,
// so that a walk holds only as much as its deepest nesting needs.
#ifndef STRMINE_LCP_STACK_H
#define STRMINE_LCP_STACK_H

struct lcp_stack {
  int* pos;  // pos[0..size): suffix-array positions, bottom first
  int* val;  // val[0..size): the value stored with each position
  int size;  // entries held
  int cap;   // entries allocated in each array
};

// An empty stack with room for cap >= 1 entries.
void lcp_stack_init(lcp_stack* s, int cap);
// Releases both arrays.
void lcp_stack_free(lcp_stack* s);
// Doubles the capacity, keeping the entries.
void lcp_stack_grow(lcp_stack* s);

// Hot loops keep their stack in a local variable whose address they never
// pass on (growing works on a copy): its size then stays in a register
// instead of being reloaded after every store through an int pointer.
inline void lcp_stack_push(lcp_stack& s, int pos, int val) {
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
