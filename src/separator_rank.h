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
  int separators;      // SEPARATORs in the whole text
};

// Indexes the SEPARATOR bytes of T[0..n), in stretches on `threads` threads.
void build_separator_rank(separator_rank* R, const unsigned char* T, int n, int threads);
void free_separator_rank(separator_rank* R);

// Address that string_number(R, p) reads, for prefetching.
inline const rank_block* rank_block_of(const separator_rank* R, int p) {
  return &R->blocks[p / RANK_BLOCK_POSITIONS];
}

// Set bits of v, without a library call on targets that lack the instruction.
inline int bit_count(uint64_t v) {
  v = v - ((v >> 1) & 0x5555555555555555ULL);
  v = (v & 0x3333333333333333ULL) + ((v >> 2) & 0x3333333333333333ULL);
  v = (v + (v >> 4)) & 0x0f0f0f0f0f0f0f0fULL;
  return (int)((v * 0x0101010101010101ULL) >> 56);
}

// Number of SEPARATORs strictly before text position p: its string number.
inline int string_number(const separator_rank* R, int p) {
  const rank_block* blk = rank_block_of(R, p);
  int k = (p % RANK_BLOCK_POSITIONS) / 64;
  uint64_t below = blk->bits[k] & ((1ULL << (p % 64)) - 1);
  return blk->before + blk->sub[k] + bit_count(below);
}

// word[k] <- string number of text position pos[k], k < count; the rank
// blocks are fetched ahead.
void string_numbers_of(const separator_rank* R, const int* pos, int count, int* word);

// ends[w], w = 0 .. string count - 1: the position of the SEPARATOR that
// closes string w, and n - 1 (the terminator) for the last string.
struct string_ends {
  int* ends;
  int count;  // SEPARATORs + 1
};

// From the directory of a text of n bytes, in stretches on `threads` threads.
void build_string_ends(string_ends* E, const separator_rank* R, int n, int threads);
// dist[k] <- bytes from text position pos[k] up to the end of its string
// word[k] (its SEPARATOR or the terminator), k < count; the ends are fetched
// ahead.
void string_end_distances_of(const string_ends* E, const int* pos, const int* word, int count, int* dist);
// dist[j] <- the same for every text position j < n, in stretches of
// strings on `threads` threads.
void every_string_end_distance(const string_ends* E, int* dist, int threads);
void free_string_ends(string_ends* E);

#endif
