// Rank directory over the SEPARATOR bytes of a text, and the string ends.
#include "separator_rank.h"

#include <cassert>
#include <cstring>

#include "globals.h"

static const int CACHE_LINE = 64;

static int rank_bytes(int nblocks) { return nblocks * (int)sizeof(rank_block) + CACHE_LINE; }

void build_separator_rank(separator_rank* R, const unsigned char* T, int n) {
  assert(n >= 1);
  R->nblocks = (n - 1) / RANK_BLOCK_POSITIONS + 1;
  R->raw = my_malloc(rank_bytes(R->nblocks));
  uintptr_t at = ((uintptr_t)R->raw + CACHE_LINE - 1) & ~(uintptr_t)(CACHE_LINE - 1);
  R->blocks = (rank_block*)at;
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
    for (int k = 1; k < 3; k++) blk->sub[k] = blk->sub[k - 1] + __builtin_popcountll(blk->bits[k - 1]);
    before += blk->sub[2] + __builtin_popcountll(blk->bits[2]);
  }
}

void free_separator_rank(separator_rank* R) {
  my_free(R->raw, rank_bytes(R->nblocks));
  R->raw = nullptr;
  R->blocks = nullptr;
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
