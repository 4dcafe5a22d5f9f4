// Rank directory over the SEPARATOR bytes of a text, and the string-end bits.
#include "index/separator_rank.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include <sys/mman.h>

#include "base/accounting.h"
#include "base/minmax.h"
#include "base/mapping.h"
#include "index/text.h"
#include "base/parallel.h"

// Both indexes are aligned to a huge page and ask for huge pages: their
// lookups land anywhere in them, and with small pages nearly every one would
// also miss the TLB.
static const int HUGE_PAGE = 2 << 20;
// Accounted room for `bytes` bytes from a huge-page boundary on: *raw gets
// the allocation (bytes + HUGE_PAGE long), the result the aligned start.
static void* on_huge_pages(int64_t bytes, void** raw) {
  *raw = my_malloc(bytes + HUGE_PAGE);
  void* at = (void*)(((uintptr_t)*raw + HUGE_PAGE - 1) & ~(uintptr_t)(HUGE_PAGE - 1));
  madvise(at, bytes, MADV_HUGEPAGE);  // a hint: failure is harmless
  return at;
}

static int64_t rank_bytes(idx_t nblocks) { return nblocks * (int64_t)sizeof(rank_block); }

// Block b's bits from T[0..n): a bit for every SEPARATOR.
static void mark_separators(rank_block* blk, idx_t b, const unsigned char* T, idx_t n) {
  memset(blk, 0, sizeof *blk);
  idx_t start = b * RANK_BLOCK_POSITIONS;
  idx_t end = capped_end(start, RANK_BLOCK_POSITIONS, n);
  for (idx_t p = start; p < end; p++) {
    uint64_t bit = T[p] == SEPARATOR;
    blk->bits[(p - start) / 64] |= bit << (p % 64);
  }
}

// Block b's bits from those of R, the directory of every SEPARATOR: the
// bits of the strings that end a sample kept, those whose next string lies
// in the same sample cleared. The set bits are few and visited alone.
static void mark_sample_ends(rank_block* blk, idx_t b, const separator_rank* R, const idx_t* sample_of,
                             idx_t strings) {
  *blk = R->blocks[b];
  idx_t w = blk->before;  // the string that the next set bit ends
  for (int k = 0; k < 3; k++) {
    for (uint64_t rest = blk->bits[k]; rest != 0; rest &= rest - 1, w++) {
      if (w + 1 < strings && sample_of[w] == sample_of[w + 1]) blk->bits[k] &= ~(rest & -rest);
    }
  }
}

// The counts of a block from its bits, `before` counting the SEPARATORs of
// the blocks before it; returns those up to its end.
static idx_t count_block(rank_block* blk, idx_t before) {
  blk->before = before;
  blk->sub[0] = 0;
  for (int k = 1; k < 3; k++) blk->sub[k] = blk->sub[k - 1] + bit_count(blk->bits[k - 1]);
  return before + blk->sub[2] + bit_count(blk->bits[2]);
}

// Stretches of blocks are marked and counted on their own, each counting
// from 0; then every block after the first stretch gets the SEPARATORs of
// the stretches before its own. mark(blk, b) sets the bits of block b.
template <class Mark>
static void build_rank(separator_rank* R, idx_t n, int threads, Mark mark) {
  assert(n >= 1);
  R->nblocks = (n - 1) / RANK_BLOCK_POSITIONS + 1;
  R->blocks = (rank_block*)on_huge_pages(rank_bytes(R->nblocks), &R->raw);
  const int parts = MIN(stretch_count(threads), R->nblocks);
  auto first_block = [&](int k) { return (idx_t)stretch_start(R->nblocks, parts, k); };
  idx_t offset[MAX_STRETCHES + 1];  // offset[k]: SEPARATORs before stretch k
  parallel_for(threads, parts, [&](int k) {
    idx_t before = 0;
    for (idx_t b = first_block(k); b < first_block(k + 1); b++) {
      mark(&R->blocks[b], b);
      before = count_block(&R->blocks[b], before);
    }
    offset[k + 1] = before;
  });
  offset[0] = 0;
  for (int k = 1; k <= parts; k++) offset[k] += offset[k - 1];
  R->separators = offset[parts];
  parallel_for(threads, parts - 1, [&](int k) {
    for (idx_t b = first_block(k + 1); b < first_block(k + 2); b++) R->blocks[b].before += offset[k + 1];
  });
}

void build_separator_rank(separator_rank* R, const unsigned char* T, idx_t n, int threads) {
  build_rank(R, n, threads, [&](rank_block* blk, idx_t b) { mark_separators(blk, b, T, n); });
}

void build_sample_rank(separator_rank* S, const separator_rank* R, idx_t n, const idx_t* sample_of, idx_t strings,
                       int threads) {
  assert(R->separators == strings && strings >= 1);
  build_rank(S, n, threads, [&](rank_block* blk, idx_t b) { mark_sample_ends(blk, b, R, sample_of, strings); });
}

void free_separator_rank(separator_rank* R) {
  my_free(R->raw, rank_bytes(R->nblocks) + HUGE_PAGE);
  R->raw = nullptr;
  R->blocks = nullptr;
}

static int64_t end_bits_bytes(idx_t nblocks) { return nblocks * (int64_t)sizeof(end_block); }

// Blocks [first, last), filled from the end of the stretch back, starting
// from `after`, the first end at or after the stretch's end.
static void fill_end_blocks(string_end_bits* E, const unsigned char* T, idx_t first, idx_t last, idx_t after) {
  for (idx_t b = last - 1; b >= first; b--) {
    end_block* blk = &E->blocks[b];
    memset(blk, 0, sizeof *blk);
    blk->next = after;
    idx_t start = b * END_BLOCK_POSITIONS;
    for (idx_t p = capped_end(start, END_BLOCK_POSITIONS, E->n) - 1; p >= start; p--) {
      uint64_t bit = T[p] == SEPARATOR || p == E->n - 1;
      blk->bits[(p - start) / 64] |= bit << ((p - start) % 64);
      if (bit) after = p;
    }
    for (int k = 0; k < 7; k++) blk->words |= (uint8_t)((blk->bits[k] != 0) << k);
  }
}

// The first end at or after each stretch's end is found by looking ahead
// from there (one string's length).
void build_string_end_bits(string_end_bits* E, const unsigned char* T, idx_t n, int threads) {
  assert(n >= 1 && T[n - 1] == 0);
  E->n = n;
  E->nblocks = (n - 1) / END_BLOCK_POSITIONS + 1;
  E->blocks = (end_block*)on_huge_pages(end_bits_bytes(E->nblocks), &E->raw);
  const int parts = MIN(stretch_count(threads), E->nblocks);
  for_each_stretch(threads, parts, E->nblocks, [&](idx_t first, idx_t last) {
    idx_t after = (idx_t)std::min<int64_t>((int64_t)last * END_BLOCK_POSITIONS, n - 1);
    while (T[after] != SEPARATOR && after < n - 1) after++;
    fill_end_blocks(E, T, first, last, after);
  });
}

void free_string_end_bits(string_end_bits* E) {
  my_free(E->raw, end_bits_bytes(E->nblocks) + HUGE_PAGE);
  E->raw = nullptr;
  E->blocks = nullptr;
}

// Stretches of text positions, each walked back from the end of the string
// of its last position, a block at a time.
void every_string_end_distance(const string_end_bits* E, idx_t* dist, int threads) {
  const int parts = MIN(stretch_count(threads), E->n);
  for_each_stretch(threads, parts, E->n, [&](idx_t first, idx_t past) {
    idx_t j = past - 1;
    for (idx_t end = string_end(E, j); j >= first;) {
      const end_block* blk = end_block_of(E, j);
      idx_t start = j - j % END_BLOCK_POSITIONS;
      for (idx_t stop = MAX(start, first); j >= stop; j--) {
        idx_t offset = j - start;
        if (blk->bits[offset / 64] >> (offset % 64) & 1) end = j;
        dist[j] = end - j;
      }
    }
  });
}
