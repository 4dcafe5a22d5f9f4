// Interval merge: narrows the result's length ranges a[q]..b[q] to the
// lengths that also qualify in a later database, in one pass over both
// suffix arrays from their last positions down.
#include "crossdb/merge.h"

#include <cassert>
#include <cstddef>

#include "base/minmax.h"
#include "base/scratch_file.h"
#include "base/int_stream.h"
#include "crossdb/match_code.h"

// Running state of the walk. Result position p1-1 is the one above gap p1,
// p1 the one below it; a_out..b_out is empty while a_out > b_out.
struct merge_state {
  idx_t p1;      // current gap; result position p1 is finalised after it
  idx_t p2;      // later suffix-array position whose code is read next
  idx_t lcp;     // upper LCP of the current later suffix (with result position p1-1)
  idx_t lcp2;    // lower LCP (with result position p1); -1 in gap N
  idx_t mlcp;    // largest LCP of result position p1-1 with the later suffixes seen
  idx_t mlcp2;   // the same for result position p1
  idx_t a_out;   // qualifying lengths gathered for result position p1-1
  idx_t b_out;
  idx_t a_out2;  // qualifying lengths gathered for result position p1
  idx_t b_out2;
};

// Sets lcp and lcp2 of the later suffix from its code v; the LCP on the
// other side of the gap is the result's own lcp[p1] (-1 in gap N).
static void decode(merge_state* s, lcp_code v, const database* D1, idx_t m) {
  gap_lcps g = decode_match_code(v, m, s->p1 < D1->n ? D1->lcp[s->p1] : -1);
  s->lcp = g.upper;
  s->lcp2 = g.lower;
}

// Adds the lengths of later position p2 that the result suffix above the
// gap shares (cut at lcp) and those the one below shares (cut at lcp2).
static void gather(merge_state* s, const database* D2) {
  const idx_t p2 = s->p2;
  if (D2->a[p2] > D2->b[p2]) return;
  idx_t a_out = s->a_out, b_out = s->b_out, lcp = s->lcp;
  if (D2->a[p2] <= lcp) {
    // note: the pieces of different later suffixes never share a length.
    assert(MAX(a_out, D2->a[p2]) > MIN(b_out, MIN(lcp, D2->b[p2])));
    s->a_out = MIN(a_out, D2->a[p2]);
    s->b_out = MAX(b_out, MIN(lcp, D2->b[p2]));
  }
  idx_t a_out2 = s->a_out2, b_out2 = s->b_out2, lcp2 = s->lcp2;
  if (D2->a[p2] <= lcp2) {
    assert(MAX(a_out2, D2->a[p2]) > MIN(b_out2, MIN(lcp2, D2->b[p2])));
    s->a_out2 = MIN(a_out2, D2->a[p2]);
    s->b_out2 = MAX(b_out2, MIN(lcp2, D2->b[p2]));
  }
}

// Processes the c later suffixes of gap p1, bottom of the gap first.
static void process_gap(merge_state* s, idx_t c, int_stream* codes, const database* D1,
                        const database* D2) {
  const idx_t m = D2->n;
  for (; c > 0; c--) {
    idx_t p2 = s->p2;
    assert(p2 >= 0);
    decode(s, code_from_int(read_int(codes)), D1, m);
    s->mlcp2 = MAX(s->mlcp2, s->lcp2);
    s->mlcp = MAX(s->mlcp, s->lcp);
    if (s->p1 < D1->n) {
      idx_t p1 = s->p1, lcp = s->lcp, lcp2 = s->lcp2;
      assert(lcp >= D1->lcp[p1] && lcp2 >= D1->lcp[p1]);
    }
    gather(s, D2);
    s->p2--;
  }
}

// Intersects result position p1's range with what qualifies in the later
// database. With minf 0 every length the later database lacks (above mlcp2)
// qualifies too, so only the lower end can rise.
static void finalise(const merge_state* s, database* D1, const database* D2) {
  const idx_t p1 = s->p1;
  if (D2->minf != 0) {
    D1->a[p1] = MAX(D1->a[p1], s->a_out2);
    D1->b[p1] = MIN(D1->b[p1], s->b_out2);
  } else if (s->a_out2 <= s->b_out2) {
    D1->a[p1] = MAX(D1->a[p1], s->a_out2);
  } else {
    D1->a[p1] = MAX(D1->a[p1], s->mlcp2 + 1);
  }
}

// Moves up one result position: what was gathered for p1-1 now belongs to
// the position below the next gap, cut to the common prefix with p1-2.
static void carry_up(merge_state* s, const database* D1) {
  s->a_out2 = s->a_out;
  s->b_out2 = s->b_out;
  s->mlcp2 = s->mlcp;
  s->mlcp = MIN(s->mlcp, D1->lcp[s->p1 - 1]);
  if (s->a_out > s->mlcp) {
    s->a_out = D1->n + 1;
    s->b_out = 0;
  } else {
    s->b_out = MIN(s->b_out, s->mlcp);
  }
}

void merge(database* D1, database* D2, const run_settings& settings) {
  assert(D1 != NULL && D1->lcp != NULL && D1->a != NULL && D1->b != NULL);
  assert(D2 != NULL && D2->a != NULL && D2->b != NULL);
  int_stream codes, counts;  // on the stack: their buffers are a few pages
  open_int_reader(&codes, D1->merge_filename.c_str(), "could not open merge.tmp");
  open_int_reader(&counts, D1->c.name.c_str(), "could not open file containing c");
  // The driver raises a first database's minf 0 to 1, which selects the same
  // ranges; with 0 a result position without pieces would not be emptied.
  assert(D1->minf > 0);

  const idx_t N = D1->n;
  merge_state s = {N, D2->n - 1, 0, -1, 0, 0, N + 1, 0, N + 1, 0};
  // note: counts entry k is the size of gap N-k, and the codes run from the
  // later database's last suffix-array position down, so each gap reads
  // exactly its own later suffixes.
  meter_start(settings, N);
  for (; s.p1 >= 1; s.p1--) {
    if (s.p1 % METER_STEP == 0) meter_advance(settings, METER_STEP);
    process_gap(&s, read_int(&counts), &codes, D1, D2);
    if (s.p1 < N) finalise(&s, D1, D2);
    carry_up(&s, D1);
  }
  idx_t c = read_int(&counts);
  assert(c == 0);

  close_int_reader(&codes);
  close_int_reader(&counts);
  remove_scratch_file(D1->merge_filename.c_str());
}
