// String numbers and string ends of text positions from a compact index of
// the SEPARATOR bytes: a rank directory of about n/6 bytes that answers the
// string number of a position from one cache line, where the n-entry array of
// string numbers would cost a miss in a 4n-byte array.
#ifndef STRMINE_SEPARATOR_RANK_H
#define STRMINE_SEPARATOR_RANK_H

#include <cstdint>

// 192 text positions: their SEPARATOR bits and the counts before them.
struct rank_block {
  int before;              // SEPARATORs before the block's first position
  unsigned char sub[4];    // sub[k]: SEPARATORs in bits[0 .. k), k < 3
  uint64_t bits[3];        // bit i % 64 of bits[k]: position 192 b + 64 k + i % 64
};
static_assert(sizeof(rank_block) == 32, "two blocks per cache line");

const int RANK_BLOCK_POSITIONS = 192;

struct separator_rank {
  rank_block* blocks;  // blocks[0 .. nblocks), aligned to a cache line
  void* raw;           // the accounted allocation holding blocks
  int nblocks;
};

// Indexes the SEPARATOR bytes of T[0..n).
void build_separator_rank(separator_rank* R, const unsigned char* T, int n);
void free_separator_rank(separator_rank* R);

// Address that string_number(R, p) reads, for prefetching.
inline const rank_block* rank_block_of(const separator_rank* R, int p) {
  return &R->blocks[p / RANK_BLOCK_POSITIONS];
}

// Number of SEPARATORs strictly before text position p: its string number.
inline int string_number(const separator_rank* R, int p) {
  const rank_block* blk = rank_block_of(R, p);
  int k = (p % RANK_BLOCK_POSITIONS) / 64;
  uint64_t below = blk->bits[k] & ((1ULL << (p % 64)) - 1);
  return blk->before + blk->sub[k] + __builtin_popcountll(below);
}

// ends[w], w = 0 .. string count - 1: the position of the SEPARATOR that
// closes string w, and n - 1 (the terminator) for the last string.
struct string_ends {
  int* ends;
  int count;  // SEPARATORs + 1
};

void build_string_ends(string_ends* E, const unsigned char* T, int n);
void free_string_ends(string_ends* E);

#endif
