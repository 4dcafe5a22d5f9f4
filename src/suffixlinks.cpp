// Suffix links of the result database: every lcp-interval is registered in sl
// under one of its bounds (its key), and sr, indexed by an interval's first
// l-index, holds the key of the interval of its prefix without the first byte.
#include "suffixlinks.h"

#include <cassert>
#include <cstddef>

#include "childtab.h"
#include "globals.h"

// An lcp-interval [lb..rb] met by the walk, with its parent [plb..prb].
struct walk_step {
  int lb;
  int rb;
  int plb;
  int prb;
};

// Handles one lcp-interval of the walk and returns its key.
typedef int (*visit_fn)(database* D, const walk_step* s);

// Decodes the interval registered under key k into [*lb..*rb].
static void decode_key(const int* sl, int k, int* lb, int* rb) {
  *lb = MIN(k, sl[k]);
  *rb = MAX(k, sl[k]);
}

// Depth-first pre-order walk over every lcp-interval below the root, children
// from left to right, leaves skipped. qr[len-1] is the key of the interval
// whose children are visited, qr[len] the key of its last visited child or -1.
static void walk_intervals(int* qr, database* D, visit_fn visit) {
  const int* sl = D->sl;
  const int* lcp = D->lcp;
  const child* childtab = D->childtab;
  int len = 1;
  qr[0] = D->n - 1;  // the root's key
  qr[1] = -1;
  while (len > 0) {
    assert(len <= D->stack_size + 2);
    int lb2, rb2;
    decode_key(sl, qr[len - 1], &lb2, &rb2);
    assert(lb2 != rb2);
    int lb1 = qr[len];
    if (lb1 >= 0 && sl[lb1] > lb1) lb1 = sl[lb1];  // right bound of the last visited child
    bool descended = false;
    while (lb1 < rb2 && !descended) {
      int rb1;
      if (lb1 == -1) {
        rb1 = get_first_l_index(D->childtab, lb2, rb2) - 1;
        lb1 = lb2;
      } else {
        lb1 = lb1 + 1;
        int v = childtab[lb1].nextl;
        rb1 = (v > lb1 && lcp[v] == lcp[lb1]) ? v - 1 : rb2;
      }
      assert(lb2 <= lb1 && lb1 <= rb1 && rb1 <= rb2);
      assert(!(lb1 == lb2 && rb1 == rb2));
      if (lb1 == rb1) continue;  // a leaf
      walk_step s = {lb1, rb1, lb2, rb2};
      qr[len] = visit(D, &s);
      assert(len <= D->stack_size + 1);
      len++;
      qr[len] = -1;
      descended = true;
    }
    if (!descended) len--;  // back to the grandparent
  }
}

// Registers an interval under its left bound unless an enclosing interval
// with the same left bound holds it already; then under its right bound.
static int register_interval(database* D, const walk_step* s) {
  int* sl = D->sl;
  if (sl[s->lb] < 0) {
    sl[s->lb] = s->rb;
    return s->lb;
  }
  assert(sl[s->rb] < 0);
  sl[s->rb] = s->lb;
  return s->rb;
}

void calculate_sl_array(int* qr, database* D) {
  for (int k = 0; k < D->n; k++) D->sl[k] = -1;
  D->sl[D->n - 1] = 0;  // the root
  walk_intervals(qr, D, register_interval);
}

// The key under which [lb..rb] is registered.
static int key_of(const int* sl, int lb, int rb) {
  if (sl[lb] == rb) return lb;
  assert(sl[rb] == lb);
  return rb;
}

// Stores the suffix link of an interval: from its parent's target, descends by
// one byte per step until the l-value is one below the interval's own.
static int link_interval(database* D, const walk_step* s) {
  const int* sl = D->sl;
  const int* lcp = D->lcp;
  const int* SA = D->SA;
  const unsigned char* T = D->T;
  child* childtab = D->childtab;
  int key = key_of(sl, s->lb, s->rb);
  int pos = get_first_l_index(childtab, s->lb, s->rb);
  assert(s->lb < pos && pos <= s->rb);
  int mlcp = lcp[pos];
  int i1 = get_first_l_index(childtab, s->plb, s->prb);
  assert(s->plb < i1 && i1 <= s->prb);
  int l, r;
  decode_key(sl, D->sr[i1], &l, &r);  // set already: the walk is pre-order
  assert(l < r);
  for (;;) {
    i1 = get_first_l_index(childtab, l, r);
    assert(l < i1 && i1 <= r);
    if (lcp[i1] >= mlcp - 1) break;
    unsigned char c = T[SA[s->lb] + lcp[i1] + 1];
    int cl, cr;
    get_interval_starting_with(D, l, r, c, &cl, &cr);
    assert(0 <= cl && cl <= cr);
    assert(T[SA[cl] + lcp[i1]] == c);
    assert(cl < cr);
    l = cl;
    r = cr;
  }
  int* sr = D->sr;
  sr[pos] = key_of(sl, l, r);
  assert(MIN(sr[pos], sl[sr[pos]]) == l && MAX(sr[pos], sl[sr[pos]]) == r);
  return key;
}

void calculate_suffixlinks(database* D) {
  assert(D != NULL && D->childtab != NULL && D->sl != NULL && D->sr != NULL && D->T != NULL &&
         D->lcp != NULL && D->SA != NULL);
  D->stack_size = D->n;
  int* qr = my_malloc(D->n * 4 + 12);
  calculate_sl_array(qr, D);
  D->sr[get_first_l_index(D->childtab, 0, D->n - 1)] = D->n - 1;  // the root links to itself
  walk_intervals(qr, D, link_interval);
  my_free(qr, D->stack_size * 4 + 12);
}
