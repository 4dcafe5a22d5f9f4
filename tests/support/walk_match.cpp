// Matching a later text against the result index: every suffix of the later
// text is placed in the result's suffix array, walking the virtual suffix
// tree and jumping along suffix links after every mismatch. One record
// (insertion gap, LCP code) per suffix goes to "merge.tmp", in text order.
//
// note: nearly every step reads an array entry far from the last one (the
// arrays are N ints each), so the time goes to cache misses, and one walk
// waits for each miss before it knows the next address. The later text is
// therefore cut into stretches, each matched by its own walk that starts
// with a full descent from the root, and a group of walks (matchers) is
// advanced in turn: a matcher runs until it needs entries it has not
// fetched yet, requests them and yields, so the misses of all matchers in
// the group are in flight together. A record depends only on its suffix,
// so the records of a stretch are the ones a single pass writes there.
//
// Small intervals (most of those below the top of the tree) are read off
// their lcp entries, which lie in one or two lines; larger ones are
// navigated with the child table.
#include "walk_match.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "childtab.h"
#include "crossdb/match_code.h"
#include "base/accounting.h"
#include "base/scratch_file.h"
#include "base/run_end.h"
#include "base/int_stream.h"
#include "base/parallel.h"

static const int MATCHERS = 16;           // matchers advanced in turn
static const int STRETCH_BYTES = 1 << 14;  // later-text positions per stretch
static const int RECORD_BUFFER = 512;      // records a matcher holds before writing
static const int RECORD_INTS = 2;          // a record: gap, then code
static const int64_t RECORD_BYTES = RECORD_INTS * sizeof(int32_t);
// An interval of fewer than this many positions is small: its lcp and SA
// entries lie in at most two lines each, and its children are told by its
// lcp entries alone. Larger ones are navigated with the child table.
static const int SMALL_INTERVAL = 32;
static_assert(SMALL_INTERVAL <= 32, "child starts of a small interval are bits of an unsigned");
static const int INTS_PER_LINE = 16;  // 4-byte entries per 64-byte cache line

// The result's arrays, copied out of the record so that they stay in
// registers.
struct result_index {
  child* childtab;
  const idx_t* SA;
  const idx_t* lcp;
  const unsigned char* T;
  const idx_t* sl;
  const idx_t* sr;
  idx_t N;              // the result's n
  idx_t root_lidx;      // first l-index of the root
  unsigned root_starts;  // where the root's children start, if the root is small
};

// The later text and the file its records go to.
struct later_text {
  const unsigned char* T;  // T[0..n), T[n-1] = 0
  idx_t n;
  int fd;                   // "merge.tmp"
  const char* record_file;  // its name, for reports
};

// Where a matcher goes on when it runs next, after a yield: each of these
// steps reads entries that the step before requested.
enum match_step {
  STEP_AT_NODE,       // the bytes of the node's children: look for the child by T[i]
  STEP_RESCAN,        // the bytes of the children: descend by a consumed byte
  STEP_SMALL_SCAN,    // the bytes of the next children of a small interval being tested
  STEP_SCAN_ENTRIES,  // child-table entry and SA of the child of a large interval being tested
  STEP_SCAN_TEST,     // that child's byte and the l-value at its nextl
  STEP_LINK_READ,     // the suffix link sr[ppos] of the parent
  STEP_LINK_BOUNDS,   // sl[k] at the link's bound k, and lcp and SA there
  STEP_LINES,         // lcp and SA of a small [cl..cr], child table at a large one's bounds
  STEP_DEPTH,         // lcp and SA at the first l-index of a large [cl..cr]
  STEP_ROOT,          // nothing: a byte was passed over at the root
  // The result text below a new [cl..cr]; the walk goes on as `after` says.
  STEP_AFTER_CHILD,
  STEP_AFTER_NODE_LINK,
  STEP_AFTER_EDGE_LINK,
  STEP_AFTER_RESCAN,
};

// Where a walk goes on once it has entered a new interval: the step it
// resumes with (one of the last four).
enum match_resume {
  // A child by T[i] was found at a node: extend into it.
  AFTER_CHILD = STEP_AFTER_CHILD,
  // The suffix link of a node: look for a child by T[i] again.
  AFTER_NODE_LINK = STEP_AFTER_NODE_LINK,
  // The suffix link of a parent after a mismatch in an edge: rescan.
  AFTER_EDGE_LINK = STEP_AFTER_EDGE_LINK,
  // A child chosen by the rescan: rescan on.
  AFTER_RESCAN = STEP_AFTER_RESCAN,
};

// One walk over one stretch. The current later suffix starts at i - l and
// agrees with every result suffix in [cl..cr] on its first l bytes; mlcp is
// the depth of [cl..cr] (its l-value, or the leaf's suffix length with the
// terminator); [pl..pr] is the parent, or [cl..cr] itself when l = mlcp.
// cpos and ppos are the first l-indices of [cl..cr] (-1 for a leaf) and of
// [pl..pr]; cstarts and pstarts tell where the children of a small interval
// start (bit b: position left + b).
struct matcher {
  idx_t i;
  idx_t l;
  idx_t cl, cr, mlcp, cpos;
  unsigned cstarts;
  idx_t pl, pr, pdepth, ppos;
  unsigned pstarts;
  bool children_fetched;  // the bytes that tell [cl..cr]'s children apart are requested
  bool c_link_fetched;    // sr[cpos] is requested
  bool p_link_fetched;    // sr[ppos] is requested
  match_step step;
  match_resume after;
  // The search for the child of [pl..pr] by the byte scan_c; the node or
  // the rescan asked for it. In a large interval the child being tested
  // starts at scan_start, the next one at scan_next (-1 while not known); in
  // a small one scan_rest holds the starts of the children still to test
  // and scan_ready those whose bytes are requested.
  idx_t scan_start, scan_next;
  unsigned scan_rest, scan_ready;
  unsigned char scan_c;
  bool scan_at_node;
  idx_t link_bound;   // k = sr[ppos] while a suffix link is followed
  idx_t remaining;    // records still to write in this stretch
  int32_t* buf;       // RECORD_BUFFER records, gap then code
  int buffered;       // records in buf
  int64_t buf_start;  // start position of the suffix of buf's first record
};

// ---- records ----

static void flush_records(const later_text& t, matcher* m) {
  write_ints_at(t.fd, t.record_file, m->buf, RECORD_INTS * m->buffered, RECORD_BYTES * m->buf_start);
  m->buf_start += m->buffered;
  m->buffered = 0;
}

// Writes the record of the current suffix; false when it was the last one
// of the stretch.
static bool write_record(const later_text& t, matcher* m, idx_t p, lcp_code v) {
  m->buf[RECORD_INTS * m->buffered] = p;
  m->buf[RECORD_INTS * m->buffered + 1] = code_as_int(v);
  if (++m->buffered == RECORD_BUFFER) flush_records(t, m);
  return --m->remaining > 0;
}

// ---- intervals ----

static bool is_small(idx_t left, idx_t right) { return right - left < SMALL_INTERVAL; }

// Starts fetching the lines of array that hold positions left..right of a
// small interval (offsets from left: right + a line may pass the index type).
static void prefetch_lines(const idx_t* array, idx_t left, idx_t right) {
  const int width = right - left;
  for (int d = 0; d < width + INTS_PER_LINE; d += INTS_PER_LINE)
    __builtin_prefetch(array + left + (d < width ? d : width));
}

// Depth, first l-index and child starts of the small [cl..cr], from its lcp
// entries: its l-value is their least value at cl+1..cr, and its l-indices
// are the positions that hold it.
static void read_small_interval(const result_index& ix, matcher* m) {
  if (m->cl == m->cr) {
    m->mlcp = ix.N - ix.SA[m->cr];
    m->cpos = -1;
    m->cstarts = 0;
    return;
  }
  const idx_t* lcp = ix.lcp + m->cl;
  const int width = m->cr - m->cl;
  idx_t depth = lcp[1];
  for (int b = 2; b <= width; b++) depth = lcp[b] < depth ? lcp[b] : depth;
  unsigned starts = 1;
  for (int b = 1; b <= width; b++) starts |= (unsigned)(lcp[b] == depth) << b;
  m->mlcp = depth;
  m->cstarts = starts;
  m->cpos = m->cl + __builtin_ctz(starts & ~1u);
}

// Starts fetching the result bytes at depth mlcp of the first suffixes of
// the first two children of [cl..cr], which the choice of a child reads
// (the child search fetches those of later children when it gets there),
// and the interval's suffix link, which the walk follows from it or from
// its child.
static void prefetch_child_bytes(const result_index& ix, matcher* m) {
  const idx_t L = m->mlcp;
  __builtin_prefetch(ix.T + ix.SA[m->cl] + L);
  __builtin_prefetch(ix.T + ix.SA[m->cpos] + L);
  __builtin_prefetch(ix.sr + m->cpos);
  m->children_fetched = true;
  m->c_link_fetched = true;
}

// Depth known: fetch the result text the walk reads next. It extends from
// depth l (l - 1 after a suffix link), and it chooses a child by one byte
// when the interval is no deeper than that, or likely soon when it is one
// deeper.
static bool depth_known(const result_index& ix, matcher* m) {
  idx_t from = m->after == AFTER_NODE_LINK || m->after == AFTER_EDGE_LINK ? m->l - 1 : m->l;
  if (m->mlcp > from) __builtin_prefetch(ix.T + ix.SA[m->cl] + from);
  if (m->cpos >= 0 && m->mlcp <= from + 1) prefetch_child_bytes(ix, m);
  m->step = (match_step)m->after;
  return false;
}

// The lines of [cl..cr] at hand: a small interval is read off its lcp
// entries; a large one's first l-index is in the child table, and its
// depth far from its bounds.
static bool lines_known(const result_index& ix, matcher* m) {
  if (is_small(m->cl, m->cr)) {
    read_small_interval(ix, m);
    return depth_known(ix, m);
  }
  m->cpos = get_first_l_index(ix.childtab, m->cl, m->cr);
  m->cstarts = 0;
  __builtin_prefetch(ix.lcp + m->cpos);
  __builtin_prefetch(ix.SA + m->cpos);
  __builtin_prefetch(&ix.childtab[m->cpos]);  // where its third child starts
  m->step = STEP_DEPTH;
  return false;
}

static bool large_depth(const result_index& ix, matcher* m) {
  m->mlcp = ix.lcp[m->cpos];
  return depth_known(ix, m);
}

// [cl..cr] becomes [left..right]; the walk goes on with `after` once its
// entries are at hand. lines_fetched: the lines lines_known reads are
// requested already.
static bool enter(const result_index& ix, matcher* m, idx_t left, idx_t right, match_resume after,
                  bool lines_fetched) {
  m->cl = left;
  m->cr = right;
  m->after = after;
  m->children_fetched = false;
  m->c_link_fetched = false;
  if (lines_fetched) return lines_known(ix, m);
  if (is_small(left, right)) {
    prefetch_lines(ix.lcp, left, right);
    prefetch_lines(ix.SA, left, right);
  } else {
    __builtin_prefetch(&ix.childtab[left]);
    __builtin_prefetch(&ix.childtab[right]);
    __builtin_prefetch(ix.SA + left);
  }
  m->step = STEP_LINES;
  return false;
}

// The parent [pl..pr] becomes the current interval [cl..cr].
static void make_parent(matcher* m) {
  m->pl = m->cl;
  m->pr = m->cr;
  m->pdepth = m->mlcp;
  m->ppos = m->cpos;
  m->pstarts = m->cstarts;
  m->p_link_fetched = m->c_link_fetched;
}

// [cl..cr] becomes the root.
static void enter_root(const result_index& ix, matcher* m) {
  m->cl = 0;
  m->cr = ix.N - 1;
  m->mlcp = 0;
  m->cpos = ix.root_lidx;
  m->cstarts = ix.root_starts;
  m->children_fetched = true;  // the root's entries stay in the cache
  m->c_link_fetched = true;    // and it has no link to follow
}

// ---- suffix links ----

// sr[ppos] at hand: one bound k of the link's target.
static bool link_read(const result_index& ix, matcher* m) {
  idx_t k = ix.sr[m->ppos];
  // note: k is one bound of the target, a region of the arrays not seen
  // before: its partner in sl and the entries at k are fetched together.
  __builtin_prefetch(ix.sl + k);
  __builtin_prefetch(ix.SA + k);
  __builtin_prefetch(ix.lcp + k);
  m->link_bound = k;
  m->step = STEP_LINK_BOUNDS;
  return false;
}

// Starts following the suffix link of the parent [pl..pr]; the walk goes on
// with `after` in its target.
static bool follow_suffix_link(const result_index& ix, matcher* m, match_resume after) {
  assert(m->pl < m->ppos && m->ppos <= m->pr);  // ppos = get_first_l_index(childtab, pl, pr)
  m->after = after;
  if (m->p_link_fetched) return link_read(ix, m);
  __builtin_prefetch(ix.sr + m->ppos);
  m->step = STEP_LINK_READ;
  return false;
}

// sl[k] at hand: the target of the link is [k..sl[k]] or [sl[k]..k]. A
// small one within the line of k has its entries at hand too.
static bool link_bounds(const result_index& ix, matcher* m) {
  const idx_t k = m->link_bound;
  const idx_t other = ix.sl[k];
  assert(other != k);
  const idx_t left = other < k ? other : k, right = other < k ? k : other;
  bool in_line = is_small(left, right) && left / INTS_PER_LINE == right / INTS_PER_LINE;
  return enter(ix, m, left, right, m->after, in_line);
}

// ---- the child search ----

static bool node_child_known(const result_index& ix, const later_text& t, matcher* m, idx_t larger);
static bool rescan_child_known(const result_index& ix, matcher* m);

// The search for the child of the parent [pl..pr] ends: its bounds in
// [cl..cr] (-1, -1 if none), larger the index past it or the insertion gap
// (as get_interval_starting_with).
static bool child_known(const result_index& ix, const later_text& t, matcher* m, idx_t left,
                        idx_t right, idx_t larger) {
  m->cl = left;
  m->cr = right;
  return m->scan_at_node ? node_child_known(ix, t, m, larger) : rescan_child_known(ix, m);
}

// The lowest two set bits of bits.
static unsigned lowest_two(unsigned bits) {
  unsigned above = bits & (bits - 1);
  return bits & ~(above & (above - 1));
}

// Tests the children of the small [pl..pr] in scan_rest against scan_c;
// before a child whose byte is not requested yet, it and the next one are
// fetched.
static bool small_child(const result_index& ix, const later_text& t, matcher* m) {
  for (;;) {
    unsigned rest = m->scan_rest;
    const idx_t start = m->pl + __builtin_ctz(rest);
    if ((m->scan_ready & rest & -rest) == 0) {
      unsigned two = lowest_two(rest);
      for (unsigned r = two; r != 0; r &= r - 1)
        __builtin_prefetch(ix.T + ix.SA[m->pl + __builtin_ctz(r)] + m->pdepth);
      m->scan_ready |= two;
      m->step = STEP_SMALL_SCAN;
      return false;
    }
    rest &= rest - 1;
    m->scan_rest = rest;
    const idx_t next = rest != 0 ? m->pl + __builtin_ctz(rest) : m->pr + 1;
    child_order order = compare_child(ix.SA, ix.T, start, m->pdepth, m->scan_c);
    if (order == CHILD_IS_C) return child_known(ix, t, m, start, next - 1, next);
    if (order == CHILD_AFTER_C) return child_known(ix, t, m, -1, -1, start);
    if (rest == 0) return child_known(ix, t, m, -1, -1, m->pr + 1);
  }
}

// Tests the child [scan_start..scan_next-1] of the large [pl..pr] against
// scan_c; the next child is fetched before it is tested.
static bool scan_test(const result_index& ix, const later_text& t, matcher* m) {
  const idx_t L = m->pdepth;
  const idx_t start = m->scan_start;
  if (m->scan_next < 0) m->scan_next = next_l_index(ix.childtab, ix.lcp, start, L, m->pr);
  const idx_t next = m->scan_next;
  child_order order = compare_child(ix.SA, ix.T, start, L, m->scan_c);
  if (order == CHILD_IS_C) return child_known(ix, t, m, start, next - 1, next);
  if (order == CHILD_AFTER_C) return child_known(ix, t, m, -1, -1, start);
  if (next > m->pr) {
    assert(next == m->pr + 1);
    return child_known(ix, t, m, -1, -1, m->pr + 1);
  }
  // The next child's child-table entry tells where the one after it
  // starts, and SA where its byte is.
  m->scan_start = next;
  m->scan_next = -1;
  __builtin_prefetch(&ix.childtab[next]);
  __builtin_prefetch(ix.SA + next);
  m->step = STEP_SCAN_ENTRIES;
  return false;
}

// The entries of the child being tested at hand: fetch its byte and the
// l-value at its nextl.
static bool scan_entries(const result_index& ix, matcher* m) {
  const idx_t start = m->scan_start;
  __builtin_prefetch(ix.lcp + ix.childtab[start].nextl);
  __builtin_prefetch(ix.T + ix.SA[start] + m->pdepth);
  m->step = STEP_SCAN_TEST;
  return false;
}

// Starts the search for the child of the parent [pl..pr] by the byte c;
// the node (at_node) or the rescan goes on with the child found.
static bool find_child(const result_index& ix, const later_text& t, matcher* m, unsigned char c,
                       bool at_node) {
  m->scan_c = c;
  m->scan_at_node = at_node;
  if (m->pl == m->pr) return child_known(ix, t, m, -1, -1, m->pr);  // a leaf has none
  if (is_small(m->pl, m->pr)) {
    // prefetch_child_bytes requested the bytes of the first two children.
    m->scan_rest = m->pstarts;
    m->scan_ready = lowest_two(m->pstarts);
    return small_child(ix, t, m);
  }
  m->scan_start = m->pl;
  m->scan_next = m->ppos;
  return scan_test(ix, t, m);
}

// ---- the steps of the walk ----

static bool at_node(const result_index& ix, const later_text& t, matcher* m);

// Compares the later bytes with the result's below [cl..cr]; only here are
// bytes of the two texts compared, and never the later terminator.
static bool extend(const result_index& ix, const later_text& t, matcher* m) {
  assert(m->l >= 0);
  const unsigned char* r = ix.T + ix.SA[m->cl];  // a suffix of [cl..cr]
  while (m->i < t.n - 1 && m->l < m->mlcp && t.T[m->i] == r[m->l]) {
    m->i++;
    m->l++;
  }
  assert(m->l <= m->mlcp);
  if (m->l == m->mlcp) return at_node(ix, t, m);
  // The match ends inside the edge into [cl..cr]: write the record, then go
  // on with the suffix shortened by its first byte, from the suffix-link
  // target of the parent (not of [cl..cr], whose depth exceeds l).
  unsigned char b = r[m->l];
  // note: T[i] = b only when both are terminators: equal suffixes, the later
  // one placed after the result's.
  bool more = t.T[m->i] < b ? write_record(t, m, m->cl, plain_code(m->l))
                            : write_record(t, m, m->cr + 1, offset_code(t.n, m->l));
  if (!more) return false;
  assert(m->l > 0 && m->pl != m->pr && m->pl <= m->cl && m->cr <= m->pr);
  return follow_suffix_link(ix, m, AFTER_EDGE_LINK);
}

// The match ends at the node [cl..cr] (l = mlcp): look for its child by the
// byte T[i].
static bool at_node(const result_index& ix, const later_text& t, matcher* m) {
  if (m->cpos >= 0 && !m->children_fetched) {
    prefetch_child_bytes(ix, m);
    m->step = STEP_AT_NODE;
    return false;
  }
  make_parent(m);
  return find_child(ix, t, m, t.T[m->i], true);
}

// The child of the node [pl..pr] by T[i] is known: descend into it, or
// write the record of the current suffix and shorten the match along the
// suffix link, or at the root pass over the byte.
static bool node_child_known(const result_index& ix, const later_text& t, matcher* m, idx_t larger) {
  if (m->cl >= 0) return enter(ix, m, m->cl, m->cr, AFTER_CHILD, is_small(m->pl, m->pr));
  // note: larger > pr only when every child's byte is below T[i]; then
  // larger = pr + 1 and the neighbour sharing l bytes is above the gap.
  if (!write_record(t, m, larger, larger <= m->pr ? plain_code(m->l) : offset_code(t.n, m->l))) return false;
  if (m->l == 0) {
    assert(m->pl == 0 && m->pr == ix.N - 1);
    assert(t.T[m->i] != ix.T[ix.N - 1]);
    enter_root(ix, m);
    m->i++;
    // note: the walk goes on from the dispatcher, so that a long run of
    // bytes that start no result suffix is no deep chain of calls.
    m->step = STEP_ROOT;
    return true;
  }
  assert(m->pl != m->pr && t.T[m->i] != ix.T[ix.SA[m->pl] + m->l]);
  return follow_suffix_link(ix, m, AFTER_NODE_LINK);
}

// Walks down from [cl..cr] to the interval that holds the current suffix's
// first l bytes, which are known to match: children are chosen by one
// already consumed byte each, nothing is compared.
static bool rescan(const result_index& ix, const later_text& t, matcher* m) {
  if (m->cl < m->cr && m->mlcp < m->l) {
    if (!m->children_fetched) {
      prefetch_child_bytes(ix, m);
      m->step = STEP_RESCAN;
      return false;
    }
    make_parent(m);
    return find_child(ix, t, m, t.T[m->i - m->l + m->pdepth], false);
  }
  assert(m->mlcp >= m->l);  // a leaf reached by the rescan is deep enough
  if (m->l == m->mlcp) make_parent(m);
  return extend(ix, t, m);
}

// The rescan's child of [pl..pr] is known (it always exists): descend.
static bool rescan_child_known(const result_index& ix, matcher* m) {
  assert(m->cl >= 0 && m->pl <= m->cl && m->cr <= m->pr);
  return enter(ix, m, m->cl, m->cr, AFTER_RESCAN, is_small(m->pl, m->pr));
}

// After a suffix link: the target's l-value is l - 1.
static bool after_node_link(const result_index& ix, const later_text& t, matcher* m) {
  assert(m->mlcp == m->l - 1);  // so l = mlcp still holds
  m->l--;
  return at_node(ix, t, m);
}

static bool after_edge_link(const result_index& ix, const later_text& t, matcher* m) {
  m->l--;
  make_parent(m);
  return rescan(ix, t, m);
}

// Runs the matcher from its step on; false when it waits for entries it
// requested, or its stretch is done (remaining = 0). A step goes on into
// the next one by calling it, except at the root, where a byte that starts
// no result suffix is passed over and the dispatcher goes on.
static bool run_step(const result_index& ix, const later_text& t, matcher* m) {
  switch (m->step) {
    case STEP_AT_NODE: return at_node(ix, t, m);
    case STEP_RESCAN: return rescan(ix, t, m);
    case STEP_SMALL_SCAN: return small_child(ix, t, m);
    case STEP_SCAN_ENTRIES: return scan_entries(ix, m);
    case STEP_SCAN_TEST: return scan_test(ix, t, m);
    case STEP_LINK_READ: return link_read(ix, m);
    case STEP_LINK_BOUNDS: return link_bounds(ix, m);
    case STEP_LINES: return lines_known(ix, m);
    case STEP_DEPTH: return large_depth(ix, m);
    case STEP_ROOT: return extend(ix, t, m);
    case STEP_AFTER_CHILD: return extend(ix, t, m);
    case STEP_AFTER_NODE_LINK: return after_node_link(ix, t, m);
    case STEP_AFTER_EDGE_LINK: return after_edge_link(ix, t, m);
    case STEP_AFTER_RESCAN: return rescan(ix, t, m);
  }
  assert(false);
  return false;
}

// ---- stretches ----

// Stretches of the later positions 0 .. n-2, handed out in order to the
// matchers of every thread as they become free.
struct stretch_queue {
  std::atomic<int> next;  // next stretch to hand out
  int count;              // stretches of the whole text
  idx_t n;                // later text length
  const run_settings* settings;  // its meter counts the positions handed out
};

// Puts m at the root with the start position of the next stretch that holds
// a position; false when none is left.
static bool start_stretch(const result_index& ix, stretch_queue* q, matcher* m) {
  const int64_t positions = q->n - 1;
  for (int k; (k = q->next.fetch_add(1)) < q->count;) {
    const stretch s = stretch_bounds(positions, q->count, k);
    const idx_t first = s.begin, past = s.end;
    if (first == past) continue;
    meter_advance(*q->settings, past - first);
    m->i = first;
    m->l = 0;
    enter_root(ix, m);
    make_parent(m);
    m->step = STEP_ROOT;
    m->remaining = past - first;
    m->buffered = 0;
    m->buf_start = first;
    return true;
  }
  return false;
}

// Matches stretches of q with up to `matchers` interleaved walks until none
// is left; one thread's share of the work.
static void match_group(const result_index& ix, const later_text& t, stretch_queue* q,
                        int matchers) {
  assert(matchers >= 1 && matchers <= MATCHERS);
  const int64_t buf_bytes = RECORD_BYTES * RECORD_BUFFER * matchers;
  int32_t* bufs = my_malloc(buf_bytes);
  matcher m[MATCHERS];
  int active = 0;
  for (int k = 0; k < matchers; k++) {
    m[active].buf = bufs + RECORD_INTS * RECORD_BUFFER * k;
    if (start_stretch(ix, q, &m[active])) active++;
  }
  while (active > 0) {
    for (int k = 0; k < active;) {
      while (run_step(ix, t, &m[k])) {
      }
      if (m[k].remaining > 0) {
        k++;
        continue;
      }
      flush_records(t, &m[k]);
      if (start_stretch(ix, q, &m[k])) {
        k++;
        continue;
      }
      // note: the finished matcher's place is taken by the last active one,
      // which keeps its own buffer.
      m[k] = m[--active];
    }
  }
  my_free(bufs, buf_bytes);
}

void walk_in_stretches(database* D, unsigned char* T, idx_t n, int stretches, int matchers,
                        const run_settings& settings) {
  assert(D != NULL && D->childtab != NULL && D->sl != NULL && D->sr != NULL && D->T != NULL &&
         D->SA != NULL && D->lcp != NULL);
  assert(T != NULL && n >= 2 && stretches >= 1);
  result_index ix = {D->childtab, D->SA, D->lcp, D->T, D->sl, D->sr, D->n, -1, 0};
  ix.root_lidx = get_first_l_index(D->childtab, 0, D->n - 1);
  if (is_small(0, D->n - 1)) {
    matcher root;
    root.cl = 0;
    root.cr = D->n - 1;
    read_small_interval(ix, &root);
    assert(root.mlcp == 0 && root.cpos == ix.root_lidx);
    ix.root_starts = root.cstarts;
  }
  const char* records = D->merge_filename.c_str();
  int fd = create_scratch_file(records);
  if (fd < 0) fatal_error("could not open merge.tmp");
  const later_text t = {T, n, fd, records};
  stretch_queue q;
  q.next = 0;
  q.count = stretches;
  q.n = n;
  q.settings = &settings;
  meter_start(settings, n - 1);
  parallel_for(settings.threads, settings.threads, [&](int) { match_group(ix, t, &q, matchers); });
  if (close(fd) != 0) fatal_system_error(records);
}

void walk_match(database* D, unsigned char* T, idx_t n, const run_settings& settings) {
  // n - 1 >= 1 positions; (n - 2 + STRETCH_BYTES) would pass the index type.
  int stretches = (n - 2) / STRETCH_BYTES + 1;
  walk_in_stretches(D, T, n, stretches, MATCHERS, settings);
}
