// Rank directory over the SEPARATOR bytes of a text, and the string ends.
#include "separator_rank.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include <sys/mman.h>

#include "globals.h"
#include "parallel.h"

// The directory is aligned to a huge page and asks for huge pages: its lookups
// land anywhere in it, and with small pages nearly every one would also miss
// the TLB.
static const int HUGE_PAGE = 2 << 20;
// How many positions ahead the next rank block and string end are fetched.
static const int AHEAD = 32;

static int rank_bytes(int nblocks) { return nblocks * (int)sizeof(rank_block) + HUGE_PAGE; }

// Fills blocks [first, last) from T[0..n); their `before` counts the
// SEPARATORs from block `first` on. Returns the SEPARATORs in those blocks.
static int fill_blocks(rank_block* blocks, const unsigned char* T, int n, int first, int last) {
  int before = 0;
  for (int b = first; b < last; b++) {
    rank_block* blk = &blocks[b];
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
  return before;
}

// Stretches of blocks are filled on their own, each counting from 0; then
// every block after the first stretch gets the SEPARATORs of the stretches
// before its own.
void build_separator_rank(separator_rank* R, const unsigned char* T, int n, int threads) {
  assert(n >= 1);
  R->nblocks = (n - 1) / RANK_BLOCK_POSITIONS + 1;
  R->raw = my_malloc(rank_bytes(R->nblocks));
  uintptr_t at = ((uintptr_t)R->raw + HUGE_PAGE - 1) & ~(uintptr_t)(HUGE_PAGE - 1);
  R->blocks = (rank_block*)at;
  madvise(R->blocks, (size_t)R->nblocks * sizeof(rank_block), MADV_HUGEPAGE);  // a hint: failure is harmless
  const int parts = MIN(stretch_count(threads), R->nblocks);
  auto first_block = [&](int k) { return (int)stretch_start(R->nblocks, parts, k); };
  int offset[MAX_STRETCHES + 1];  // offset[k]: SEPARATORs before stretch k
  parallel_for(threads, parts, [&](int k) {
    offset[k + 1] = fill_blocks(R->blocks, T, n, first_block(k), first_block(k + 1));
  });
  offset[0] = 0;
  for (int k = 1; k <= parts; k++) offset[k] += offset[k - 1];
  R->separators = offset[parts];
  parallel_for(threads, parts - 1, [&](int k) {
    for (int b = first_block(k + 1); b < first_block(k + 2); b++) R->blocks[b].before += offset[k + 1];
  });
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

// Stretches of blocks are read on their own: the first string ended in a
// block is known from its `before`.
void build_string_ends(string_ends* E, const separator_rank* R, int n, int threads) {
  E->count = R->separators + 1;
  E->ends = my_malloc(4 * E->count);
  const int parts = MIN(stretch_count(threads), R->nblocks);
  parallel_for(threads, parts, [&](int k) {
    int last = (int)stretch_start(R->nblocks, parts, k + 1);
    for (int b = (int)stretch_start(R->nblocks, parts, k); b < last; b++) {
      const rank_block* blk = &R->blocks[b];
      int w = blk->before;
      for (int word = 0; word < 3; word++) {
        for (uint64_t bits = blk->bits[word]; bits != 0; bits &= bits - 1)
          E->ends[w++] = b * RANK_BLOCK_POSITIONS + 64 * word + __builtin_ctzll(bits);
      }
    }
  });
  E->ends[E->count - 1] = n - 1;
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

// Stretches of text positions, each starting from the first string that
// ends in it.
void every_string_end_distance(const string_ends* E, int* dist, int threads) {
  const int n = E->ends[E->count - 1] + 1;
  const int parts = MIN(stretch_count(threads), n);
  parallel_for(threads, parts, [&](int k) {
    int j = (int)stretch_start(n, parts, k);
    int last = (int)stretch_start(n, parts, k + 1);
    for (const int* end = std::lower_bound(E->ends, E->ends + E->count, j); j < last; end++) {
      for (int stop = MIN(*end + 1, last); j < stop; j++) dist[j] = *end - j;
    }
  });
}
