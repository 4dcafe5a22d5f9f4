// Child table of the result database and the top-down navigation over its
// lcp-intervals (a virtual suffix tree over SA and lcp).
#include "childtab.h"

#include <cassert>
#include <cstddef>

#include "globals.h"

// Pops the top of the stack S[0..*height) and returns it. If the lcp value of
// the new top differs from the popped one and is above next (the lcp value
// that caused the pop; -1 past the last position), the popped position is the
// first l-index of the new top's child interval: store it as a down value.
// note: runs of equal lcp values stay stacked, so the popped entry is the
// lowest position of its run.
static int pop_and_link(child* childtab, const int* lcp, int* S, int* height, int next) {
  int last_index = S[--*height];
  assert(*height > 0);
  int top = S[*height - 1];
  if (lcp[top] != lcp[last_index] && next < lcp[top]) {
    assert(lcp[top] < lcp[last_index]);
    childtab[top].down = last_index;
  }
  return last_index;
}

void create_childtab(database* D) {
  assert(D != NULL && D->childtab != NULL && D->lcp != NULL);
  const int n = D->n;
  const int* lcp = D->lcp;
  child* childtab = D->childtab;
  int* S = my_malloc(n * 4);  // S[0..height): positions with non-decreasing lcp values
  int height = 1;
  S[0] = 0;  // never popped: no lcp value is below lcp[0] = 0
  for (int i = 1; i < n; i++) {
    int last_index = -1;
    while (lcp[i] < lcp[S[height - 1]]) last_index = pop_and_link(childtab, lcp, S, &height, lcp[i]);
    if (last_index != -1) childtab[i - 1].up = last_index;  // up(i), stored one position early
    if (lcp[i] == lcp[S[height - 1]]) childtab[S[height - 1]].nextl = i;
    S[height++] = i;
  }
  // A virtual lcp value -1 after the last position closes every open interval.
  while (height > 1) pop_and_link(childtab, lcp, S, &height, -1);
  childtab[n - 1].nextl = 0;  // no up value for the virtual position n
  my_free(S, n * 4);
}
