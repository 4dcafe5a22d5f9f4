// Interval merge: narrows the result's length ranges a[q]..b[q] to the
// lengths that also qualify in a later database, in one walk over both
// suffix arrays from their last positions down. On threads the walk is cut
// into stretches of result positions; what the walk carries into a stretch
// is found first from walks of the stretches above with nothing carried in.
#include "crossdb/merge.h"

#include <cassert>
#include <cstddef>
#include <cstdint>

#include "base/minmax.h"
#include "base/scratch_file.h"
#include "base/int_stream.h"
#include "base/parallel.h"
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
  idx_t lowest_cut;  // lowest lcp that mlcp, a_out, b_out were cut to on the way up
};

// What the walk carries from one result position up to the next: mlcp,
// a_out and b_out as the gap below it leaves them.
struct carried {
  idx_t mlcp;
  idx_t a_out;
  idx_t b_out;
};

// Nothing gathered yet: no later suffix seen.
static carried nothing_carried(idx_t N) { return {0, N + 1, 0}; }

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

// Keeps of the gathered lengths a_out..b_out those up to top; none left is
// N + 1, 0.
static void cut_lengths(idx_t* a_out, idx_t* b_out, idx_t top, idx_t N) {
  if (*a_out > top) {
    *a_out = N + 1;
    *b_out = 0;
  } else {
    *b_out = MIN(*b_out, top);
  }
}

// Moves up to result position p1: what was gathered for it from below is
// now the lower side of gap p1; what goes on to p1-1 is cut to the common
// prefix of p1-1 and p1. Nothing lies below gap N.
static void enter_position(merge_state* s, const database* D1) {
  s->a_out2 = s->a_out;
  s->b_out2 = s->b_out;
  s->mlcp2 = s->mlcp;
  if (s->p1 == D1->n) return;
  const idx_t cut = D1->lcp[s->p1];
  s->lowest_cut = MIN(s->lowest_cut, cut);
  s->mlcp = MIN(s->mlcp, cut);
  cut_lengths(&s->a_out, &s->b_out, s->mlcp, D1->n);
}

// One stretch of the walk: counts entries begin..end-1, that is the gaps and
// result positions N - begin down to N - end + 1. The threads walk the
// stretches side by side, each reading its own part of both files.
struct merge_stretch {
  idx_t begin, end;
  int64_t first_code;  // index in "merge.tmp" of the first code of gap N - begin
  carried in;          // what the stretch above hands down
  carried out_alone;   // what the stretch hands down when nothing comes in
  idx_t lowest_cut;    // lowest lcp it cuts what comes in to
  // The walk with nothing coming in finalises the positions below fix_to,
  // where what comes in no longer matters; the walk with what comes in
  // finalises those from the top down to fix_to.
  idx_t fix_to;
};

static void open_at(int_stream* s, const std::string& fname, const char* open_failure, int64_t first) {
  open_int_reader(s, fname.c_str(), open_failure);
  seek_int_reader(s, first);
}

static void open_counts_at(int_stream* s, const database* D1, int64_t first) {
  open_at(s, D1->c.name, "could not open file containing c", first);
}

// Sum of the counts entries begin..end-1: the later suffixes in their gaps.
static int64_t count_sum(const database* D1, idx_t begin, idx_t end) {
  int_stream counts;  // on the stack: its buffer is a few pages
  open_counts_at(&counts, D1, begin);
  int64_t sum = 0;
  for (idx_t k = begin; k < end; k++) sum += read_int(&counts);
  close_int_reader(&counts);
  return sum;
}

// Whether the walk from nothing carried in is, after its current position,
// the walk from whatever comes in at the stretch's top. What comes in is cut
// to lowest_cut on the way; the walk's own mlcp reaching it leaves nothing
// of the mlcp that came in. And no length gathered above the stretch is
// left: a length L up to lowest_cut came from the first later suffix with
// the current result suffix's first L bytes, but the later suffix of the
// stretch that gave mlcp has them too and comes before it.
static bool carried_in_spent(const merge_state& s) { return s.mlcp >= s.lowest_cut; }

// Walks the stretch. First from nothing coming in, finalising the result
// positions from where that no longer matters on (all of them in the top
// stretch, where nothing comes in), which sets st->fix_to; then, `fixing`,
// from what comes in, down to fix_to, finalising the positions before it.
// Returns the state at its end.
static merge_state walk_stretch(merge_stretch* st, bool fixing, database* D1, const database* D2,
                                const run_settings& settings) {
  const idx_t N = D1->n;
  const idx_t lo = fixing ? st->fix_to : N - st->end + 1;
  const carried in = fixing ? st->in : nothing_carried(N);
  merge_state s = {N - st->begin, (idx_t)(D2->n - 1 - st->first_code), 0, -1, in.mlcp, 0,
                   in.a_out, in.b_out, N + 1, 0, IDX_MAX};
  bool spent = fixing || st->begin == 0;
  if (!fixing) st->fix_to = spent ? N + 1 : lo;
  int_stream codes, counts;  // on the stack: their buffers are a few pages
  open_at(&codes, D1->merge_filename, "could not open merge.tmp", st->first_code);
  open_counts_at(&counts, D1, st->begin);
  for (; s.p1 >= lo; s.p1--) {
    if (!fixing && s.p1 % METER_STEP == 0) meter_advance(settings, METER_STEP);
    enter_position(&s, D1);
    process_gap(&s, read_int(&counts), &codes, D1, D2);
    if (s.p1 < N && (fixing || s.p1 < st->fix_to)) finalise(&s, D1, D2);
    if (!spent && carried_in_spent(s)) {
      spent = true;
      st->fix_to = s.p1;
    }
  }
  close_int_reader(&codes);
  close_int_reader(&counts);
  return s;
}

// What leaves a stretch at its bottom when `in` comes in at its top.
// note: exact. Each result position maps mlcp to max(min(mlcp, cut), M)
// and the gathered lengths G to hull(G cut at min(mlcp, cut), P), where M
// and P, the gap's own LCPs and pieces, do not depend on what came in. G
// never reaches above mlcp, so the cut at min(mlcp, cut) is the cut at cut,
// and a cut distributes over the hull of ranges. Maps of this form compose
// into one of the same form, with the lowest cut and with M and P as the
// stretch leaves them when nothing comes in.
static carried carry_through(const carried& in, const merge_stretch& st, idx_t N) {
  carried out = in;
  out.mlcp = MAX(MIN(in.mlcp, st.lowest_cut), st.out_alone.mlcp);
  cut_lengths(&out.a_out, &out.b_out, st.lowest_cut, N);
  out.a_out = MIN(out.a_out, st.out_alone.a_out);
  out.b_out = MAX(out.b_out, st.out_alone.b_out);
  return out;
}

// Splits the walk into `parts` stretches, finds where each one's codes
// start, walks each from nothing coming in, and chains their effects from
// the top down to what comes in at each one's top.
static void walk_from_nothing(merge_stretch* st, int parts, database* D1, const database* D2,
                              const run_settings& settings) {
  const idx_t N = D1->n;
  for (int k = 0; k < parts; k++) {
    const stretch b = stretch_bounds(N, parts, k);
    st[k].begin = b.begin;
    st[k].end = b.end;
  }
  int64_t sums[MAX_STRETCHES];
  parallel_for(settings.threads, parts - 1, [&](int k) { sums[k] = count_sum(D1, st[k].begin, st[k].end); });
  st[0].first_code = 0;
  for (int k = 1; k < parts; k++) st[k].first_code = st[k - 1].first_code + sums[k - 1];

  parallel_for(settings.threads, parts, [&](int k) {
    const merge_state s = walk_stretch(&st[k], false, D1, D2, settings);
    st[k].out_alone = {s.mlcp, s.a_out, s.b_out};
    st[k].lowest_cut = s.lowest_cut;
  });
  st[0].in = nothing_carried(N);
  for (int k = 1; k < parts; k++) st[k].in = carry_through(st[k - 1].in, st[k - 1], N);
}

void merge(database* D1, database* D2, const run_settings& settings) {
  assert(D1 != NULL && D1->lcp != NULL && D1->a != NULL && D1->b != NULL);
  assert(D2 != NULL && D2->a != NULL && D2->b != NULL);
  // The driver raises a first database's minf 0 to 1, which selects the same
  // ranges; with 0 a result position without pieces would not be emptied.
  assert(D1->minf > 0);

  // note: counts entry k is the size of gap N-k, and the codes run from the
  // later database's last suffix-array position down, so each gap reads
  // exactly its own later suffixes, and a stretch of entries a stretch of
  // codes.
  const idx_t N = D1->n;
  merge_stretch st[MAX_STRETCHES];
  const int parts = MIN(stretch_count(settings.threads), N);
  meter_start(settings, N);
  walk_from_nothing(st, parts, D1, D2, settings);
  // note: the top stretch is done; in most of the others what comes in
  // stops mattering a few positions down.
  parallel_for(settings.threads, parts - 1, [&](int k) { walk_stretch(&st[k + 1], true, D1, D2, settings); });
  idx_t c = (idx_t)count_sum(D1, N, N + 1);
  assert(c == 0);
  remove_scratch_file(D1->merge_filename.c_str());
}
