// Rank directory over the SEPARATOR bytes of a text, and the string ends.
#include "separator_rank.h"

#include <cassert>
#include <cstring>

#include <sys/mman.h>

#include "globals.h"

// The directory is aligned to a huge page and asks for huge pages: its lookups
// land anywhere in it, and with small pages nearly every one would also miss
// the TLB.
static const int HUGE_PAGE = 2 << 20;
// How many positions ahead the next rank block and string end are fetched.
static const int AHEAD = 32;

static int rank_bytes(int nblocks) { return nblocks * (int)sizeof(rank_block) + HUGE_PAGE; }

void build_separator_rank(separator_rank* R, const unsigned char* T, int n) {
  assert(n >= 1);
  R->nblocks = (n - 1) / RANK_BLOCK_POSITIONS + 1;
  R->raw = my_malloc(rank_bytes(R->nblocks));
  uintptr_t at = ((uintptr_t)R->raw + HUGE_PAGE - 1) & ~(uintptr_t)(HUGE_PAGE - 1);
  R->blocks = (rank_block*)at;
  madvise(R->blocks, (size_t)R->nblocks * sizeof(rank_block), MADV_HUGEPAGE);  // a hint: failure is harmless
  int before = 0;
  for (int b = 0; b < R->nblocks; b++) {
    rank_block* blk = &R->blocks[b];
    memset(blk, 0, sizeof *blk);
    blk->before = before;
    int start = b * RANK_BLOCK_POSITIONS;
    int end = MIN(start + RANK_BLOCK_POSITIONS, n);
    for (int p = start; p < end; p++) {
      uint64_t bit = T[p] == SEPARATOR;
      blk->bits[(p - start) / 64] |= bit << (p % 64);
    }
    for (int k = 1; k < 3; k++) blk->sub[k] = blk->sub[k - 1] + bit_count(blk->bits[k - 1]);
    before += blk->sub[2] + bit_count(blk->bits[2]);
  }
}

void free_separator_rank(separator_rank* R) {
  my_free(R->raw, rank_bytes(R->nblocks));
  R->raw = nullptr;
  R->blocks = nullptr;
}

void string_numbers_of(const separator_rank* R, const int* pos, int count, int* word) {
  for (int k = 0; k < count; k++) {
    if (k + AHEAD < count) __builtin_prefetch(rank_block_of(R, pos[k + AHEAD]));
    word[k] = string_number(R, pos[k]);
  }
}

void build_string_ends(string_ends* E, const unsigned char* T, int n) {
  int separators = 0;
  for (int p = 0; p < n; p++) separators += T[p] == SEPARATOR;
  E->count = separators + 1;
  E->ends = my_malloc(4 * E->count);
  int w = 0;
  for (int p = 0; p < n; p++) {
    if (T[p] == SEPARATOR) E->ends[w++] = p;
  }
  E->ends[w] = n - 1;
}

void free_string_ends(string_ends* E) {
  my_free(E->ends, 4 * E->count);
  E->ends = nullptr;
}

void string_end_distances_of(const string_ends* E, const int* pos, const int* word, int count, int* dist) {
  for (int k = 0; k < count; k++) {
    if (k + AHEAD < count) __builtin_prefetch(&E->ends[word[k + AHEAD]]);
    dist[k] = E->ends[word[k]] - pos[k];
  }
}

void every_string_end_distance(const string_ends* E, int* dist) {
  int j = 0;
  for (int w = 0; w < E->count; w++) {
    for (; j <= E->ends[w]; j++) dist[j] = E->ends[w] - j;
  }
}
