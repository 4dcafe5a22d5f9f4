// Matching a later text against the result index: every suffix of the later
// text is placed in the result's suffix array in one left-to-right pass over
// the text, walking the virtual suffix tree with the child table and jumping
// along suffix links after every mismatch. One record (insertion gap, LCP
// code) per suffix goes to "merge.tmp", in text order.
#include "match.h"

#include <cassert>
#include <cstddef>

#include "childtab.h"
#include "int_stream.h"

// Match state. The current later suffix starts at i - l and agrees with every
// result suffix in [cl..cr] on its first l bytes; mlcp is the depth of
// [cl..cr] (its l-value, or the leaf's suffix length with the terminator);
// [pl..pr] is the parent, or [cl..cr] itself when l = mlcp.
struct match_state {
  int i;
  int l;
  int cl, cr;
  int pl, pr;
  int mlcp;
};

// One record: gap p, then the LCP code v.
static void write_record(int_stream* out, int p, int v) {
  write_int(out, p);
  write_int(out, v);
}

// [*cl..*cr] <- the suffix-link target of the lcp-interval (or root) [a..b].
static void follow_suffix_link(const database* D, int a, int b, int* cl, int* cr) {
  int pos = get_first_l_index(D->childtab, a, b);
  assert(a < pos && pos <= b);
  int k = D->sr[pos];
  if (D->sl[k] > k) {
    *cl = k;
    *cr = D->sl[k];
  } else {
    assert(D->sl[k] < k);
    *cl = D->sl[k];
    *cr = k;
  }
}

// Depth of the interval [cl..cr] that was just entered.
static int depth_of(const database* D, int cl, int cr) {
  if (cl == cr) return D->n - D->SA[cr];
  return D->lcp[get_first_l_index(D->childtab, cl, cr)];
}

// The match ends at the node [cl..cr] (l = mlcp): descend by the byte T[i],
// or write the record of the current suffix and shorten the match along
// suffix links until a child by T[i] exists or the root is reached.
static void at_node(database* D, const unsigned char* T, int n, match_state* s, int_stream* out) {
  const int N = D->n;
  for (;;) {
    s->pl = s->cl;
    s->pr = s->cr;
    int larger = get_interval_starting_with(D, s->pl, s->pr, T[s->i], &s->cl, &s->cr);
    if (s->cl >= 0) {
      s->mlcp = depth_of(D, s->cl, s->cr);
      return;
    }
    // note: larger > pr only when every child's byte is below T[i]; then
    // larger = pr + 1 and the neighbour sharing l bytes is above the gap.
    write_record(out, larger, larger <= s->pr ? s->l : n + 1 + s->l);
    if (s->l == 0) {
      assert(s->pl == 0 && s->pr == N - 1);
      assert(T[s->i] != D->T[N - 1]);
      s->cl = 0;
      s->cr = N - 1;
      s->i++;
      return;
    }
    assert(s->pl != s->pr && T[s->i] != D->T[D->SA[s->pl] + s->l]);
    follow_suffix_link(D, s->pl, s->pr, &s->cl, &s->cr);
    s->mlcp--;
    s->l--;
  }
}

// Walks down from [cl..cr] to the interval that holds the current suffix's
// first l bytes, which are known to match: children are chosen by one
// already consumed byte each, nothing is compared.
static void rescan(database* D, const unsigned char* T, match_state* s) {
  while (s->cl < s->cr) {
    int pos = get_first_l_index(D->childtab, s->cl, s->cr);
    assert(s->cl < pos && pos <= s->cr);
    int depth = D->lcp[pos];
    if (depth < s->l) {
      s->pl = s->cl;
      s->pr = s->cr;
      get_interval_starting_with(D, s->pl, s->pr, T[s->i - s->l + depth], &s->cl, &s->cr);
      assert(s->pl <= s->cl && s->cr <= s->pr);
    } else {
      s->mlcp = depth;
      if (s->l == s->mlcp) {
        s->pl = s->cl;
        s->pr = s->cr;
      }
      return;
    }
  }
}

// The match ends inside the edge into [cl..cr] (l < mlcp): write the record
// of the current suffix, then continue with it shortened by its first byte,
// from the suffix-link target of the parent.
static void inside_edge(database* D, const unsigned char* T, int n, match_state* s,
                        int_stream* out) {
  unsigned char b = D->T[D->SA[s->cl] + s->l];
  // note: T[i] = b only when both are terminators: equal suffixes, the later
  // one placed after the result's.
  if (T[s->i] < b) write_record(out, s->cl, s->l);
  else write_record(out, s->cr + 1, n + 1 + s->l);
  assert(s->l > 0 && s->pl != s->pr && s->pl <= s->cl && s->cr <= s->pr);
  follow_suffix_link(D, s->pl, s->pr, &s->cl, &s->cr);
  s->l--;
  s->pl = s->cl;
  s->pr = s->cr;
  rescan(D, T, s);
  if (s->cl == s->cr) {
    s->mlcp = D->n - D->SA[s->cr];
    assert(s->mlcp >= s->l);
  } else {
    assert(s->cl < s->cr);
  }
}

void do_match(database* D, unsigned char* T, int n) {
  assert(D != NULL && D->childtab != NULL && D->sl != NULL && D->sr != NULL && D->T != NULL &&
         D->SA != NULL && D->lcp != NULL);
  assert(T != NULL);
  int_stream out;  // on the stack: its buffer is a few pages
  open_int_writer(&out, "merge.tmp", "could not open merge.tmp");
  match_state s = {0, 0, 0, D->n - 1, 0, D->n - 1, 0};
  // note: every record either shortens the match by one (suffix link) or, at
  // the root, passes over one byte, so the start i - l advances by one per
  // record; the later terminator alone ends at the result's terminator leaf.
  while (s.i < n - 1 || s.l > 0) {
    assert(s.l >= 0);
    while (s.i < n - 1 && s.l < s.mlcp && T[s.i] == D->T[D->SA[s.cl] + s.l]) {
      s.i++;
      s.l++;
    }
    assert(s.l <= s.mlcp);
    if (s.l == s.mlcp) at_node(D, T, n, &s, &out);
    else inside_edge(D, T, n, &s, &out);
  }
  close_int_writer(&out);
}
