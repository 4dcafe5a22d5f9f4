// Suffix links of the result database: every lcp-interval is registered in sl
// under one of its bounds (its key), and sr, indexed by an interval's first
// l-index, holds the key of the interval of its prefix without the first byte.
#include "suffixlinks.h"

#include <cassert>
#include <climits>
#include <cstddef>

#include "childtab.h"
#include "globals.h"
#include "lcp_split.h"
#include "parallel.h"

// An lcp-interval [lb..rb] met by the walk; the descent to its target
// starts at the interval whose key is in sr[from] (its parent's target).
// A deep interval that the shallow walk does not enter only gets its
// parent's target in sr at its own first l-index (stash), where its descent
// starts later.
struct walk_step {
  int lb;
  int rb;
  int from;
  bool stash;
};

// Decodes the interval registered under key k into [*lb..*rb].
static void decode_key(const int* sl, int k, int* lb, int* rb) {
  *lb = MIN(k, sl[k]);
  *rb = MAX(k, sl[k]);
}

// The key under which [lb..rb] is registered.
static int key_of(const int* sl, int lb, int rb) {
  if (sl[lb] == rb) return lb;
  assert(sl[rb] == lb);
  return rb;
}

// Registers the lcp-interval [lb..rb] (not the root); next is lcp[rb+1], or 0
// past the last position. The interval takes its left bound as key unless it
// is the first child of its parent, whose left bound is the same and taken by
// the parent or an interval around it; the first child is the one whose lcp
// value at the left bound is below the one past its right bound.
static void register_interval(int* sl, const int* lcp, int n, int lb, int rb, int next) {
  bool by_left = rb == n - 1 || lcp[lb] >= next;
  int key = by_left ? lb : rb;
  assert(sl[key] < 0);
  sl[key] = by_left ? rb : lb;
}

// Registers the intervals that end before one of the positions first+1 ..
// last, leaving out positions whose lcp value exceeds skip_above; last may be
// n, past the end, where every interval but the root ends. S is the stack of
// positions with increasing lcp values, first at its bottom, never popped; a
// position whose value equals the top's takes the top's place. When a smaller
// value arrives, the top entry is an l-index of an interval that ends just
// before it, and the entry below, the last position before with a smaller
// value, is that interval's left bound.
static void register_intervals(int* S, database* D, int first, int last, int skip_above) {
  const int n = D->n;
  const int* lcp = D->lcp;
  int height = 1;
  S[0] = first;
  for (int i = first + 1; i <= last; i++) {
    int next = i < n ? lcp[i] : 0;
    if (next > skip_above) continue;
    while (height > 1 && next < lcp[S[height - 1]]) {
      height--;
      register_interval(D->sl, lcp, n, S[height - 1], i - 1, next);
    }
    if (i == last) break;
    assert(next >= lcp[S[height - 1]]);
    height -= next == lcp[S[height - 1]];  // without a branch: equal values are frequent
    S[height++] = i;
  }
}

void calculate_sl_array(int* qr, database* D, const run_settings& settings) {
  lcp_split w;
  split_by_lcp(D, settings, &w);
  // The deep intervals of each part, one after another with their stack at
  // the start of the part's stretch of qr: a deep root [i..j] nests at most
  // j-i+1 intervals.
  parallel_for(settings.threads, w.parts, [&](int k) {
    int* stack = qr + w.starts[k];
    for (int p = w.starts[k]; p < w.starts[k + 1]; p++) D->sl[p] = -1;
    for_each_deep_root(D, w.depth, w.starts[k], w.starts[k + 1],
                       [&](int i, int j) { register_intervals(stack, D, i, j + 1, INT_MAX); });
  });
  D->sl[D->n - 1] = 0;  // the root
  register_intervals(qr, D, 0, D->n, w.depth);
}

// Lcp-intervals whose links wait in the walk's queue: the text byte that
// starts the descent of each is fetched while the links before it are found.
static const int LINK_QUEUE = 16;

struct link_queue {
  walk_step steps[LINK_QUEUE];
  int head;  // oldest waiting step
  int size;
};

// Stores the suffix link of an interval: from the interval in sr[from],
// descends by one byte per step until the l-value is one below its own.
static void link_interval(database* D, const walk_step* s) {
  const int* sl = D->sl;
  const int* lcp = D->lcp;
  const int* SA = D->SA;
  const unsigned char* T = D->T;
  child* childtab = D->childtab;
  int pos = get_first_l_index(childtab, s->lb, s->rb);
  assert(s->lb < pos && pos <= s->rb);
  if (s->stash) {
    D->sr[pos] = D->sr[s->from];
    return;
  }
  int mlcp = lcp[pos];
  int l, r;
  decode_key(sl, D->sr[s->from], &l, &r);  // set already: parents are linked before their children
  assert(l < r);
  for (;;) {
    int i1 = get_first_l_index(childtab, l, r);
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
}

// Queues the interval s of the walk; the oldest one is linked once the queue is full.
// note: the descent of s starts with the byte after its first byte at the
// parent's depth, a cache miss at a place told by SA[lb]: it is fetched now.
static void queue_link(database* D, link_queue* q, const walk_step* s) {
  const int* lcp = D->lcp;
  int parent_depth = MAX(lcp[s->lb], s->rb + 1 < D->n ? lcp[s->rb + 1] : 0);
  __builtin_prefetch(D->T + D->SA[s->lb] + parent_depth);
  if (q->size == LINK_QUEUE) {
    link_interval(D, &q->steps[q->head]);
    q->head = (q->head + 1) % LINK_QUEUE;
    q->size--;
  }
  q->steps[(q->head + q->size) % LINK_QUEUE] = *s;
  q->size++;
}

static void drain_links(database* D, link_queue* q) {
  for (; q->size > 0; q->size--, q->head = (q->head + 1) % LINK_QUEUE)
    link_interval(D, &q->steps[q->head]);
}

// How a walk treats the intervals it meets: those with an l-value above
// max_depth are stashed and not entered, the others are queued and entered.
struct walker {
  int max_depth;
  link_queue* q;
};

// Depth-first pre-order walk below the interval with key root, children from
// left to right, leaves skipped; parents are linked or queued before their
// children. qr[0..size) is the stack: qr[len-1] is the key of the interval
// whose children are visited, qr[len] the key of its last visited child or -1.
static void walk_intervals(int* qr, int size, database* D, int root, const walker* w) {
  const int* sl = D->sl;
  const int* lcp = D->lcp;
  const child* childtab = D->childtab;
  int len = 1;
  qr[0] = root;
  qr[1] = -1;
  while (len > 0) {
    assert(len <= size - 1);
    int lb2, rb2;
    decode_key(sl, qr[len - 1], &lb2, &rb2);
    assert(lb2 != rb2);
    int first = get_first_l_index(D->childtab, lb2, rb2);
    int lb1 = qr[len];
    if (lb1 >= 0 && sl[lb1] > lb1) lb1 = sl[lb1];  // right bound of the last visited child
    bool descended = false;
    while (lb1 < rb2 && !descended) {
      int rb1;
      if (lb1 == -1) {
        rb1 = first - 1;
        lb1 = lb2;
      } else {
        lb1 = lb1 + 1;
        int v = childtab[lb1].nextl;
        rb1 = (v > lb1 && lcp[v] == lcp[lb1]) ? v - 1 : rb2;
      }
      assert(lb2 <= lb1 && lb1 <= rb1 && rb1 <= rb2);
      assert(!(lb1 == lb2 && rb1 == rb2));
      if (lb1 == rb1) continue;  // a leaf: the next child starts after it
      walk_step s = {lb1, rb1, first, false};
      if (w->max_depth != INT_MAX) {
        int pos = get_first_l_index(D->childtab, lb1, rb1);
        s.stash = lcp[pos] > w->max_depth;
      }
      queue_link(D, w->q, &s);
      if (s.stash) {
        lb1 = rb1;  // the next child starts after it
        continue;
      }
      qr[len] = key_of(sl, lb1, rb1);
      assert(len <= size - 2);
      len++;
      qr[len] = -1;
      descended = true;
    }
    if (!descended) len--;  // back to the grandparent
  }
}

// Links every interval deeper than depth in [start..end): each deep root
// starts its descent where the shallow walk left it, then its subtree is
// walked with qr[start..end) as stack (a root [i..j] needs j-i+1 entries).
static void link_deep_intervals(int* qr, database* D, int depth, int start, int end) {
  link_queue q = {};
  walker deep = {INT_MAX, &q};
  for_each_deep_root(D, depth, start, end, [&](int i, int j) {
    walk_step s = {i, j, get_first_l_index(D->childtab, i, j), false};
    queue_link(D, &q, &s);
    walk_intervals(qr + start, j - i + 1, D, key_of(D->sl, i, j), &deep);
  });
  drain_links(D, &q);
}

void calculate_suffixlinks(database* D, const run_settings& settings) {
  assert(D != NULL && D->childtab != NULL && D->sl != NULL && D->sr != NULL && D->T != NULL &&
         D->lcp != NULL && D->SA != NULL);
  D->stack_size = D->n;
  int* qr = my_malloc(D->n * 4 + 12);
  calculate_sl_array(qr, D, settings);
  D->sr[get_first_l_index(D->childtab, 0, D->n - 1)] = D->n - 1;  // the root links to itself
  lcp_split w;
  split_by_lcp(D, settings, &w);
  link_queue q = {};
  walker shallow = {w.depth, &q};
  walk_intervals(qr, D->stack_size + 3, D, D->n - 1, &shallow);
  drain_links(D, &q);
  parallel_for(settings.threads, w.parts,
               [&](int k) { link_deep_intervals(qr, D, w.depth, w.starts[k], w.starts[k + 1]); });
  my_free(qr, D->stack_size * 4 + 12);
}
