// Matching a later text against the result index: every suffix of the later
// text is placed in the result's suffix array in one left-to-right pass over
// the text, walking the virtual suffix tree with the child table and jumping
// along suffix links after every mismatch. One record (insertion gap, LCP
// code) per suffix goes to "merge.tmp", in text order.
//
// note: nearly every step reads an array entry far from the last one (the
// arrays are n ints each), so the time goes to cache and TLB misses. The code
// keeps the first l-index of the current and the parent interval instead of
// recomputing it, and prefetches entries as soon as their index is known.
#include "match.h"

#include <cassert>
#include <cstddef>

#include "childtab.h"
#include "int_stream.h"

// The result's arrays, copied out of the record so that they stay in
// registers across the record writes.
struct result_index {
  child* childtab;
  const int* SA;
  const int* lcp;
  const unsigned char* T;
  const int* sl;
  const int* sr;
  int N;  // the result's n
};

// Match state. The current later suffix starts at i - l and agrees with every
// result suffix in [cl..cr] on its first l bytes; mlcp is the depth of
// [cl..cr] (its l-value, or the leaf's suffix length with the terminator);
// [pl..pr] is the parent, or [cl..cr] itself when l = mlcp. cpos and ppos are
// the first l-indices of [cl..cr] (-1 for a leaf) and of [pl..pr].
struct match_state {
  int i;
  int l;
  int cl, cr;
  int pl, pr;
  int mlcp;
  int cpos, ppos;
};

// One record: gap p, then the LCP code v.
static void write_record(int_stream* out, int p, int v) {
  write_int(out, p);
  write_int(out, v);
}

// [cl..cr] becomes the interval [left..right], with its first l-index.
static void enter(const result_index& ix, match_state* s, int left, int right) {
  s->cl = left;
  s->cr = right;
  s->cpos = get_first_l_index(ix.childtab, left, right);
}

// The parent [pl..pr] becomes the current interval [cl..cr].
static void make_parent(const result_index& ix, match_state* s) {
  s->pl = s->cl;
  s->pr = s->cr;
  s->ppos = s->cpos;
  // note: a mismatch below this interval follows its suffix link, which
  // starts with sr[ppos]; fetch it while the search goes on below.
  __builtin_prefetch(ix.sr + s->ppos);
}

// Starts fetching the entries of every array at position k.
static void prefetch_entries(const result_index& ix, int k) {
  __builtin_prefetch(&ix.childtab[k]);
  __builtin_prefetch(ix.lcp + k);
  __builtin_prefetch(ix.SA + k);
  __builtin_prefetch(ix.sl + k);
  __builtin_prefetch(ix.sr + k);
}

// The rescan and the extension below [cl..cr] read the text of its suffixes
// at and a little past its depth, one random place in T per suffix: for a
// small interval, start fetching all of them now.
static void prefetch_suffix_text(const result_index& ix, const match_state* s) {
  const int max_prefetched = 16;
  if (s->cr - s->cl >= max_prefetched) return;
  int depth = ix.lcp[s->cpos];
  for (int x = s->cl; x <= s->cr; x++) __builtin_prefetch(ix.T + ix.SA[x] + depth);
}

// [cl..cr] <- the suffix-link target of the parent [pl..pr].
static void follow_suffix_link(const result_index& ix, match_state* s) {
  int pos = s->ppos;  // get_first_l_index(childtab, pl, pr)
  assert(s->pl < pos && pos <= s->pr);
  int k = ix.sr[pos];
  // note: k is one bound of the target, a region of the arrays not seen
  // before. Everything read next lies in or near the target: its bounds in
  // sl, its first l-index in childtab, its depth in lcp, its suffixes in SA,
  // and the suffix link of the interval the rescan ends in (sr). Fetch them
  // all at once instead of one miss after another.
  prefetch_entries(ix, k);
  int other = ix.sl[k];
  prefetch_entries(ix, other);
  if (other > k) {
    enter(ix, s, k, other);
  } else {
    assert(other < k);
    enter(ix, s, other, k);
  }
  prefetch_suffix_text(ix, s);
}

// Child of the parent [pl..pr] by the byte c, into [cl..cr] (-1, -1 if none);
// get_interval_starting_with with the parent's first l-index known.
static int child_of_parent(const result_index& ix, match_state* s, unsigned char c) {
  if (s->pl == s->pr) {
    s->cl = s->cr = -1;
    return s->pr;
  }
  return get_child_interval(ix.childtab, ix.lcp, ix.SA, ix.T, s->pl, s->pr, s->ppos, c, &s->cl,
                            &s->cr);
}

// The match ends at the node [cl..cr] (l = mlcp): descend by the byte T[i],
// or write the record of the current suffix and shorten the match along
// suffix links until a child by T[i] exists or the root is reached.
static void at_node(const result_index& ix, const unsigned char* T, int n, match_state* s,
                    int_stream* out) {
  const int N = ix.N;
  for (;;) {
    make_parent(ix, s);
    int larger = child_of_parent(ix, s, T[s->i]);
    if (s->cl >= 0) {
      enter(ix, s, s->cl, s->cr);
      s->mlcp = s->cpos < 0 ? N - ix.SA[s->cr] : ix.lcp[s->cpos];
      return;
    }
    // note: larger > pr only when every child's byte is below T[i]; then
    // larger = pr + 1 and the neighbour sharing l bytes is above the gap.
    write_record(out, larger, larger <= s->pr ? s->l : n + 1 + s->l);
    if (s->l == 0) {
      assert(s->pl == 0 && s->pr == N - 1);
      assert(T[s->i] != ix.T[N - 1]);
      s->cl = 0;
      s->cr = N - 1;
      s->cpos = s->ppos;  // the root's
      s->i++;
      return;
    }
    assert(s->pl != s->pr && T[s->i] != ix.T[ix.SA[s->pl] + s->l]);
    follow_suffix_link(ix, s);
    s->mlcp--;
    s->l--;
  }
}

// Walks down from [cl..cr] to the interval that holds the current suffix's
// first l bytes, which are known to match: children are chosen by one
// already consumed byte each, nothing is compared.
static void rescan(const result_index& ix, const unsigned char* T, match_state* s) {
  while (s->cl < s->cr) {
    int pos = s->cpos;  // get_first_l_index(childtab, cl, cr)
    assert(s->cl < pos && pos <= s->cr);
    int depth = ix.lcp[pos];
    if (depth < s->l) {
      make_parent(ix, s);
      child_of_parent(ix, s, T[s->i - s->l + depth]);
      assert(s->pl <= s->cl && s->cr <= s->pr);
      enter(ix, s, s->cl, s->cr);
    } else {
      s->mlcp = depth;
      if (s->l == s->mlcp) make_parent(ix, s);
      return;
    }
  }
}

// The match ends inside the edge into [cl..cr] (l < mlcp): write the record
// of the current suffix, then continue with it shortened by its first byte,
// from the suffix-link target of the parent.
static void inside_edge(const result_index& ix, const unsigned char* T, int n, match_state* s,
                        int_stream* out) {
  unsigned char b = ix.T[ix.SA[s->cl] + s->l];
  // note: T[i] = b only when both are terminators: equal suffixes, the later
  // one placed after the result's.
  if (T[s->i] < b) write_record(out, s->cl, s->l);
  else write_record(out, s->cr + 1, n + 1 + s->l);
  assert(s->l > 0 && s->pl != s->pr && s->pl <= s->cl && s->cr <= s->pr);
  follow_suffix_link(ix, s);
  s->l--;
  make_parent(ix, s);
  rescan(ix, T, s);
  if (s->cl == s->cr) {
    s->mlcp = ix.N - ix.SA[s->cr];
    assert(s->mlcp >= s->l);
  } else {
    assert(s->cl < s->cr);
  }
}

void do_match(database* D, unsigned char* T, int n) {
  assert(D != NULL && D->childtab != NULL && D->sl != NULL && D->sr != NULL && D->T != NULL &&
         D->SA != NULL && D->lcp != NULL);
  assert(T != NULL);
  const result_index ix = {D->childtab, D->SA, D->lcp, D->T, D->sl, D->sr, D->n};
  int_stream out;  // on the stack: its buffer is a few pages
  open_int_writer(&out, D->merge_filename, "could not open merge.tmp");
  match_state s = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  enter(ix, &s, 0, ix.N - 1);
  make_parent(ix, &s);
  // note: every record either shortens the match by one (suffix link) or, at
  // the root, passes over one byte, so the start i - l advances by one per
  // record; the later terminator alone ends at the result's terminator leaf.
  while (s.i < n - 1 || s.l > 0) {
    assert(s.l >= 0);
    const unsigned char* r = ix.T + ix.SA[s.cl];  // a suffix of [cl..cr]
    while (s.i < n - 1 && s.l < s.mlcp && T[s.i] == r[s.l]) {
      s.i++;
      s.l++;
    }
    assert(s.l <= s.mlcp);
    if (s.l == s.mlcp) at_node(ix, T, n, &s, &out);
    else inside_edge(ix, T, n, &s, &out);
  }
  close_int_writer(&out);
}
