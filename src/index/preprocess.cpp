// Suffix array, rank array and LCP array of a database, each written
// straight into its mapped backing file.
#include "index/preprocess.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <sys/mman.h>
#include <unistd.h>

#include "index/ds_ssort.h"
#include "base/mapped_file.h"
#include "base/parallel.h"

// Loads ahead by this many elements hide the misses of the scattered accesses.
static const int PREFETCH_DISTANCE = 32;

// Creates the backing file of an array of n index values and maps it
// shared, its pages faulted in: every page is written in this stage.
static void create_int_array(const database* D, mapped_array<idx_t>* f, const run_settings& settings) {
  create_backing(f, idx_bytes(D->n));
  map_for_writes(f, settings);
}

// An array that this stage writes at random places: in private memory, its
// file written once it is complete, unless the run works from its scratch
// files.
static void create_scattered_array(const database* D, mapped_array<idx_t>* f, const run_settings& settings) {
  if (settings.work_from_files) {
    create_int_array(D, f, settings);
    return;
  }
  create_backing(f, idx_bytes(D->n));
  stage_backing(f);
}

// The sort and the LCP pass read the text at random places: a private copy
// on huge pages saves most of their TLB misses, unless the run works from
// its scratch files. The file holds the text already: read_database wrote
// it through a shared mapping.
static void load_text(database* D, const run_settings& settings) {
  if (settings.work_from_files) return;
  unmap_backing(&D->T);
  load_backing(&D->T);
}

// The sort itself runs on one thread; the pages of SA are faulted in on the
// threads of settings first.
static void sort_loaded(database* D, const run_settings& settings) {
  create_scattered_array(D, &D->SA, settings);
  ds_ssort(D->T, D->SA, D->n);
}

// a stays in private memory: the next stages write it again and read it at
// random places; its file gets it when it is unmapped. A staged SA goes to
// its file and leaves its memory to a, whose every entry the LCP pass writes.
static void rank_and_lcp_loaded(database* D, const run_settings& settings) {
  if (D->SA.staged) {
    create_backing(&D->a, idx_bytes(D->n));
    pass_on_staging(&D->SA, &D->a);
  } else {
    create_scattered_array(D, &D->a, settings);
  }
  construct_lcparray(D, settings);
}

void sort_suffixes(database* D, const run_settings& settings) {
  assert(D != NULL && D->T != NULL && D->n >= 2);
  load_text(D, settings);
  sort_loaded(D, settings);
}

void rank_and_lcp(database* D, const run_settings& settings) {
  assert(D != NULL && D->T != NULL && D->SA != NULL);
  load_text(D, settings);
  rank_and_lcp_loaded(D, settings);
}

void preprocess(database* D, const run_settings& settings) {
  assert(D != NULL && D->T != NULL && D->n >= 2);
  load_text(D, settings);
  sort_loaded(D, settings);
  rank_and_lcp_loaded(D, settings);
}

// phi[SA[k]] = SA[k-1] for k in [begin, end), 1 <= begin: each suffix's
// predecessor in suffix order, stored at its text position.
// note: the prefetch tests compare k with end - PREFETCH_DISTANCE: k + the
// distance may pass the index type near the largest n.
static void scatter_phi(const idx_t* SA, idx_t* phi, idx_t begin, idx_t end) {
  for (idx_t k = begin; k < end; k++) {
    if (k < end - PREFETCH_DISTANCE) __builtin_prefetch(&phi[SA[k + PREFETCH_DISTANCE]], 1);
    phi[SA[k]] = SA[k - 1];
  }
}

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the first byte of a word is its lowest");

static uint64_t load_word(const unsigned char* p) {
  uint64_t w;
  memcpy(&w, p, sizeof w);
  return w;
}

// Common-prefix length of the suffixes i and j (i != j) of T, known to be at
// least l, compared 8 bytes at a time.
// note: the closing 0 of T is unique, so the suffixes differ before either
// reaches it; a word read there ends at most 7 bytes behind the text, inside
// the sorter's room.
static idx_t extend_match(const unsigned char* T, idx_t i, idx_t j, idx_t l) {
  for (;;) {
    uint64_t diff = load_word(T + i + l) ^ load_word(T + j + l);
    if (diff != 0) return l + __builtin_ctzll(diff) / 8;
    l += 8;
  }
}

// Turns phi[i] into PLCP[i], the common-prefix length of suffix i and its
// predecessor in suffix order, for the text positions [begin, end) in text
// order. The suffix with no predecessor (n - 1) must lie outside the stretch.
// note: PLCP[i+1] >= PLCP[i] - 1, so l is carried over; a stretch starts at 0.
// The same bound keeps the prefetched address inside the text and its room:
// phi[i+d] + l <= phi[i+d] + PLCP[i+d] + d <= n - 1 + PREFETCH_DISTANCE.
static void phi_to_plcp(const unsigned char* T, idx_t* phi, idx_t begin, idx_t end) {
  idx_t l = 0;
  for (idx_t i = begin; i < end; i++) {
    if (i < end - PREFETCH_DISTANCE) __builtin_prefetch(T + phi[i + PREFETCH_DISTANCE] + l);
    l = extend_match(T, i, phi[i], l);
    phi[i] = l;
    if (l > 0) l--;
  }
}

// lcp[k] = plcp[SA[k]], and plcp[SA[k]] becomes the rank k, for k in
// [begin, end): one read and one write of the same scattered entry.
static void gather_lcp_and_ranks(const idx_t* SA, idx_t* plcp, idx_t* lcp, idx_t begin, idx_t end) {
  for (idx_t k = begin; k < end; k++) {
    if (k < end - PREFETCH_DISTANCE) __builtin_prefetch(&plcp[SA[k + PREFETCH_DISTANCE]], 1);
    idx_t i = SA[k];
    lcp[k] = plcp[i];
    plcp[i] = k;
  }
}

// The Phi method: predecessors scattered into a, PLCP computed in a in text
// order, then gathered into suffix order while a receives the ranks. Each
// pass is split into stretches; the next starts when all are done.
void construct_lcparray(database* D, const run_settings& settings) {
  assert(D != NULL && D->T != NULL && D->SA != NULL && D->a != NULL);
  create_int_array(D, &D->lcp, settings);
  const idx_t n = D->n;
  const unsigned char* T = D->T;
  const idx_t* SA = D->SA;
  idx_t* a = D->a;
  idx_t* lcp = D->lcp;
  assert(SA[0] == n - 1);
  meter_start(settings, 3 * (int64_t)n - 2);
  split_range(settings, 1, n, [=](idx_t begin, idx_t end) { scatter_phi(SA, a, begin, end); });
  split_range(settings, 0, n - 1, [=](idx_t begin, idx_t end) { phi_to_plcp(T, a, begin, end); });
  a[n - 1] = 0;  // the suffix "0" alone has no predecessor
  split_range(settings, 0, n, [=](idx_t begin, idx_t end) { gather_lcp_and_ranks(SA, a, lcp, begin, end); });
}
