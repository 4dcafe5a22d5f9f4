// The offers of the closed output. One pass down the result's positions
// walks the runs of equal frequency sums of the selected lengths and writes
// every offer to the bucket of the position it names; the output then reads
// the buckets back in order, each sorted by (position, length) in memory.
#include "output/closed.h"

#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <vector>

#include "base/accounting.h"
#include "base/growth.h"
#include "base/int_stream.h"
#include "base/mapping.h"
#include "base/minmax.h"
#include "base/parallel.h"
#include "base/run_end.h"
#include "base/scratch_file.h"
#include "base/scratch_names.h"
#include "output/frequencies.h"
#include "output/interval_starts.h"
#include "output/output_modes.h"

// Loads ahead by this many elements hide the misses of the scattered accesses.
static const int PREFETCH_DISTANCE = 32;
// The pass does little at most positions: its loads of the LCP entries at
// the places of the suffixes one on go further ahead.
static const int START_PREFETCH = 64;
// Offers per chunk of the file, 12 KB: whole pages of the file, so that
// only the last chunk of a bucket fills a page in part. The buffers of all
// buckets take this many each.
static const int CLOSURE_CHUNK = 1024;
// Positions per bucket: at least this many, and no more buckets than
// MAX_BUCKETS, so that a bucket's offers are a small share of the text.
static const idx_t LEAST_SPAN = 1 << 16;
static const int MAX_BUCKETS = 4096;
// Positions between two releases of the pages that the pass has read.
static const idx_t RELEASE_STEP = 1 << 20;

static int64_t offer_bytes(int64_t count) { return count * (int64_t)sizeof(closure_offer); }
static int64_t chunk_offset(int64_t chunk) { return offer_bytes(chunk * CLOSURE_CHUNK); }

// next[q]: the position of the suffix one on from the suffix at q (of
// SA[q] + 1; the last suffix's is the first one's), in a work array (the
// file wi_ of the first database when the run works from its scratch
// files). The suffixes that begin with one byte have the suffixes one on in
// the same order, so one pass down the suffix array fills it: the suffix at
// j is the one on of the next suffix of the byte before it, T[SA[j] - 1].
// The text is read at scattered places, told well ahead by SA; next is
// written in order per byte. Per stretch of the suffix array the bytes
// before are counted first, which gives each stretch its places.
static idx_t* next_suffix_positions(const database* D, const run_settings& s, const std::string& fname) {
  const idx_t n = D->n;
  const idx_t* const SA = D->SA;
  const unsigned char* const T = D->T;
  idx_t* const next = (idx_t*)work_array(s, fname, idx_bytes(n), true);
  unsigned char* const before = (unsigned char*)my_malloc(n);  // before[j] = T[SA[j] - 1]
  const int parts = stretch_count(s.threads);
  std::vector<int64_t> place((size_t)parts * 256, 0);  // per stretch and byte: a count, then the first place
  parallel_for(s.threads, parts, [&](int k) {
    const stretch st = stretch_bounds(n, parts, k);
    int64_t* const count = &place[(size_t)k * 256];
    for (idx_t j = st.begin; j < st.end; j++) {
      if (j < st.end - PREFETCH_DISTANCE) __builtin_prefetch(T + SA[j + PREFETCH_DISTANCE] - 1);
      before[j] = T[SA[j] == 0 ? n - 1 : SA[j] - 1];
      count[before[j]]++;
    }
  });
  int64_t first = 0;
  for (int c = 0; c < 256; c++)
    for (int k = 0; k < parts; k++) {
      const int64_t count = place[(size_t)k * 256 + c];
      place[(size_t)k * 256 + c] = first;
      first += count;
    }
  assert(first == n);
  parallel_for(s.threads, parts, [&](int k) {
    const stretch st = stretch_bounds(n, parts, k);
    int64_t* const at = &place[(size_t)k * 256];
    for (idx_t j = st.begin; j < st.end; j++) next[at[before[j]]++] = j;
  });
  my_free(before, n);
  return next;
}

static int bucket_count(int64_t n) { return (int)MIN(MAX_BUCKETS, (n - 1) / LEAST_SPAN + 1); }

// note: right extensions make at most one offer per position; every last
// length of a run makes one for its left extension, and the runs are one
// per position and one more per change of the frequency sums, at most the
// inner nodes of a suffix tree of all the databases together.
int64_t most_closure_bytes(int64_t n, int64_t later_n) {
  return offer_bytes(3 * n + later_n) + bucket_count(n) * offer_bytes(CLOSURE_CHUNK);
}

static void open_closure(closure* c, const run_settings& s, const char* db_name, idx_t n) {
  c->name = output_file_name(s, "cx_", db_name);
  c->fd = create_scratch_file(c->name.c_str());
  if (c->fd < 0) fatal_file_error("open file", c->name.c_str());
  c->buckets = bucket_count(n);
  c->span = (idx_t)((n - 1) / c->buckets + 1);
  assert(c->span <= (1 << OFFER_PLACE_BITS));  // n < 2^31: a span of at most 2^19
  c->last_chunk = my_malloc(idx_bytes(c->buckets));
  std::fill(c->last_chunk, c->last_chunk + c->buckets, -1);
  c->chunks = 0;
  c->chunk_cap = 64;
  c->earlier = my_malloc(idx_bytes(c->chunk_cap));
  c->filled = my_malloc(idx_bytes(c->chunk_cap));
  c->held = -1;
  c->held_first = 0;
  c->held_end = 0;
  c->offers = NULL;
  c->offers_cap = 0;
  c->first = NULL;
  c->next = 0;
}

// The offers of every bucket not yet written, CLOSURE_CHUNK places each.
struct offer_buffers {
  closure_offer* at;
  idx_t* size;
};

static void write_chunk(closure* c, offer_buffers* w, int bucket) {
  if (c->chunks == c->chunk_cap) {
    const int64_t room = grown_capacity(c->chunk_cap, c->chunk_cap + 1, IDX_MAX);
    resize_ints(&c->earlier, c->chunk_cap, room);
    resize_ints(&c->filled, c->chunk_cap, room);
    c->chunk_cap = room;
  }
  const int64_t k = c->chunks++;
  c->earlier[k] = c->last_chunk[bucket];
  c->filled[k] = w->size[bucket];
  c->last_chunk[bucket] = (idx_t)k;
  write_ints_at(c->fd, c->name.c_str(), (const int32_t*)(w->at + (int64_t)bucket * CLOSURE_CHUNK),
                offer_bytes(w->size[bucket]) / (int64_t)sizeof(int32_t), chunk_offset(k));
  w->size[bucket] = 0;
}

// The word of an offer to the place i of a bucket.
// note: a sum counts strings of the databases: it stays far below 2^44.
static uint64_t place_and_sum(idx_t i, long long sum) {
  assert(sum >= 0 && sum < (1LL << (64 - OFFER_PLACE_BITS)));
  return (uint64_t)i | (uint64_t)sum << OFFER_PLACE_BITS;
}

static idx_t place_of(const closure_offer& o) { return (idx_t)(o.place_and_sum & ((1u << OFFER_PLACE_BITS) - 1)); }

static void offer(closure* c, offer_buffers* w, idx_t q, idx_t len, long long sum) {
  const int bucket = (int)(q / c->span);
  closure_offer* b = w->at + (int64_t)bucket * CLOSURE_CHUNK;
  b[w->size[bucket]++] = {len, place_and_sum(q - (idx_t)((int64_t)bucket * c->span), sum)};
  if (w->size[bucket] == CLOSURE_CHUNK) write_chunk(c, w, bucket);
}

// The last lengths of runs whose interval is still open at the position
// the pass is at: (q, len) with every lcp from q + 1 on at least len. Their
// lengths rise from the bottom to the top (a later position's lengths
// exceed the lcp that keeps an earlier one open), so the one a position k
// extends to the right, where its interval branches at lcp[k], is the top
// once the closed ones are gone, and only if its length is lcp[k].
struct open_run {
  idx_t q;
  idx_t len;
  long long sum;  // -1 once offered
};

struct open_runs {
  open_run* at;
  int64_t size;
  int64_t cap;
};

static int64_t open_bytes(int64_t count) { return count * (int64_t)sizeof(open_run); }

static void push_run(open_runs* r, idx_t q, idx_t len, long long sum) {
  if (r->size == r->cap) {
    const int64_t room = grown_capacity(r->cap, r->cap + 1, IDX_MAX);
    r->at = (open_run*)my_realloc(r->at, open_bytes(r->cap), open_bytes(room));
    r->cap = room;
  }
  r->at[r->size++] = {q, len, sum};
}

// What the pass reads at every position besides the frequencies.
struct closure_pass {
  const database* D;
  const idx_t* next;  // next_suffix_positions
  lcp_minima minima;
  open_runs open;
};

// The shortest length of q, one more than lcp[q] >= 1, of frequency sum
// `sum`, extends the open run of lcp[q] bytes to the right: an equal sum
// drops it, and an offer of that sum says so. A run is offered once.
static void extend_open_run(closure_pass* p, closure* c, offer_buffers* w, idx_t len, long long sum) {
  open_runs* const r = &p->open;
  if (r->size == 0) return;
  open_run* const top = &r->at[r->size - 1];
  if (top->len != len || top->sum != sum) return;
  offer(c, w, top->q, top->len, top->sum);
  top->sum = -1;
}

// The offers of position q, whose selected lengths are lo..hi.
static void offers_of_position(closure_pass* p, closure* c, offer_buffers* w, frequency_sources* f, idx_t q,
                               idx_t lo, idx_t hi) {
  const idx_t* const lcp = p->D->lcp;
  for (idx_t L = lo; L <= hi;) {
    const frequency_run run = run_from(f, q, L, hi);
    if (L == lo && lo == lcp[q] + 1 && lcp[q] >= 1) extend_open_run(p, c, w, lcp[q], run.sum);
    // Without its first byte, the last length starts the suffix one on.
    // note: a selected length lies inside its string, so SA[q] + 1 < n.
    if (run.last >= 2) {
      const idx_t x = p->next[q];
      offer(c, w, interval_start(&p->minima, x, run.last - 1), run.last - 1, run.sum);
    }
    push_run(&p->open, q, run.last, run.sum);
    L = run.last + 1;
  }
}

void find_closure(const database* D, const run_settings& s, const std::vector<std::string>& steps_files,
                  const char* first_db_name, closure* c) {
  assert(D->T != NULL && D->SA != NULL && D->lcp != NULL && D->a != NULL && D->b != NULL);
  const idx_t n = D->n;
  // The ranges and the suffix array are read in order from here on: the
  // pages that the frequency steps left behind go, and those the pass has
  // read go as it moves on.
  release_behind(D->a, 0, n);
  release_behind(D->b, 0, n);
  const std::string next_file = work_file_name(s, "wi_", first_db_name);
  idx_t* const next = next_suffix_positions(D, s, next_file);
  release_behind(D->SA, 0, n);
  closure_pass p = {D, next, {}, {NULL, 0, 0}};
  build_lcp_minima(&p.minima, D->lcp, n);
  open_closure(c, s, first_db_name, n);
  offer_buffers w;
  w.at = (closure_offer*)my_malloc(offer_bytes((int64_t)c->buckets * CLOSURE_CHUNK));
  w.size = my_calloc(c->buckets, sizeof(idx_t));
  frequency_sources f;
  open_frequency_sources(&f, steps_files);
  meter_start(s, n);
  for (idx_t q = 0; q < n; q++) {
    if (q % METER_STEP == 0) meter_advance(s, METER_STEP);
    if (q % RELEASE_STEP == 0 && q > 0)
      for (const idx_t* passed : {D->a.data(), D->b.data()}) release_behind(passed, q - RELEASE_STEP, q);
    while (p.open.size > 0 && p.open.at[p.open.size - 1].len > D->lcp[q]) p.open.size--;
    idx_t lo, hi;
    if (selected_range(D, s, q, &lo, &hi)) offers_of_position(&p, c, &w, &f, q, lo, hi);
    if (q < n - START_PREFETCH) __builtin_prefetch(D->lcp + next[q + START_PREFETCH]);
  }
  if (p.open.at != NULL) my_free(p.open.at, open_bytes(p.open.cap));
  for (int b = 0; b < c->buckets; b++)
    if (w.size[b] > 0) write_chunk(c, &w, b);
  close_frequency_sources(&f);
  my_free(w.at, offer_bytes((int64_t)c->buckets * CLOSURE_CHUNK));
  my_free(w.size, idx_bytes(c->buckets));
  free_lcp_minima(&p.minima);
  free_work_array(s, next_file, next, idx_bytes(n), true);
  for (const idx_t* read : {D->SA.data(), D->a.data(), D->b.data(), D->lcp.data()}) release_behind(read, 0, n);
}

// ---- reading the offers back ----

static void read_chunk(const closure* c, int64_t k, closure_offer* to) {
  const int64_t bytes = offer_bytes(c->filled[k]);
  errno = 0;
  if (pread(c->fd, to, bytes, chunk_offset(k)) != bytes) {
    if (errno == 0) errno = EIO;  // a short read: the file shrank
    fatal_file_error("read closure offers", c->name.c_str());
  }
}

static int64_t first_bytes(const closure* c) { return ((int64_t)c->span + 1) * (int64_t)sizeof(int64_t); }

static void grow_offers(closure* c, int64_t need) {
  if (need <= c->offers_cap) return;
  const int64_t room = std::max(need, 2 * c->offers_cap);
  c->offers = (closure_offer*)my_realloc(c->offers, offer_bytes(c->offers_cap), offer_bytes(room));
  c->offers_cap = room;
}

// Holds bucket b: its offers by position (a counting sort), and by length
// within a position.
static void hold_bucket(closure* c, int b) {
  const idx_t base = (idx_t)((int64_t)b * c->span);
  int64_t count = 0;
  for (idx_t k = c->last_chunk[b]; k >= 0; k = c->earlier[k]) count += c->filled[k];
  // The offers as read go behind the room of the sorted ones.
  grow_offers(c, 2 * count);
  closure_offer* const read = c->offers + count;
  int64_t at = 0;
  for (idx_t k = c->last_chunk[b]; k >= 0; k = c->earlier[k]) {
    read_chunk(c, k, read + at);
    at += c->filled[k];
  }
  if (c->first == NULL) c->first = (int64_t*)my_malloc(first_bytes(c));
  int64_t* const first = c->first;
  std::fill(first, first + c->span + 1, 0);
  for (int64_t i = 0; i < count; i++) first[place_of(read[i]) + 1]++;
  for (idx_t i = 0; i < c->span; i++) first[i + 1] += first[i];
  for (int64_t i = 0; i < count; i++) c->offers[first[place_of(read[i])]++] = read[i];
  // first[i] is now where the offers of position base + i end.
  for (idx_t i = c->span; i > 0; i--) first[i] = first[i - 1];
  first[0] = 0;
  for (idx_t i = 0; i < c->span; i++)
    if (first[i + 1] - first[i] > 1)
      std::sort(c->offers + first[i], c->offers + first[i + 1],
              [](const closure_offer& x, const closure_offer& y) { return x.len < y.len; });
  c->held = b;
  c->held_first = base;
  c->held_end = (idx_t)std::min<int64_t>((int64_t)base + c->span, IDX_MAX);
  c->next = 0;
}

bool closure_keeps(closure* c, idx_t q, idx_t L, long long sum) {
  assert(q >= c->held_first);
  if (q >= c->held_end) hold_bucket(c, (int)(q / c->span));
  const idx_t i = q - c->held_first;
  const int64_t end = c->first[i + 1];
  c->next = std::max(c->next, (int64_t)c->first[i]);
  while (c->next < end && c->offers[c->next].len < L) c->next++;
  // the offers of q share its place: the word tells the sum
  const uint64_t word = place_and_sum(i, sum);
  for (int64_t k = c->next; k < end && c->offers[k].len == L; k++)
    if (c->offers[k].place_and_sum == word) return false;
  return true;
}

void release_closure(closure* c) {
  my_free(c->last_chunk, idx_bytes(c->buckets));
  my_free(c->earlier, idx_bytes(c->chunk_cap));
  my_free(c->filled, idx_bytes(c->chunk_cap));
  if (c->offers != NULL) my_free(c->offers, offer_bytes(c->offers_cap));
  if (c->first != NULL) my_free(c->first, first_bytes(c));
  close_unlink(c->fd, c->name.c_str());
}
