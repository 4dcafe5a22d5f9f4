// String numbers and string ends of text positions from compact indexes of
// the SEPARATOR bytes: a rank directory of about n/6 bytes that answers the
// string number of a position from one cache line, where the n-entry array of
// string numbers would cost a miss in a 4n-byte array; and bits of about n/8
// bytes that answer where the string of a position ends, mostly from one
// cache line too.
#ifndef STRMINE_SEPARATOR_RANK_H
#define STRMINE_SEPARATOR_RANK_H

#include <cstdint>
#include <type_traits>

#include "base/index_type.h"

// 192 text positions: their SEPARATOR bits and the counts before them.
struct rank_block {
  idx_t before;            // SEPARATORs before the block's first position
  unsigned char sub[4];    // sub[k]: SEPARATORs in bits[0 .. k), k < 3
  uint64_t bits[3];        // bit i % 64 of bits[k]: position 192 b + 64 k + i % 64
};
static_assert(sizeof(rank_block) == 32, "two blocks per cache line");

const int RANK_BLOCK_POSITIONS = 192;

struct separator_rank {
  rank_block* blocks;  // blocks[0 .. nblocks), aligned to a cache line
  void* raw;           // the accounted allocation holding blocks
  idx_t nblocks;
  idx_t separators;    // SEPARATORs counted in the whole text (those that end a sample: the samples)
};

// Indexes the SEPARATOR bytes of T[0..n), in stretches on `threads` threads.
void build_separator_rank(separator_rank* R, const unsigned char* T, idx_t n, int threads);
// Indexes the SEPARATORs of a text of n positions that end a sample, from
// R, the index of all of them, and the samples of the strings, sample_of[0..strings)
// (adjacent strings of a sample, every string ended by a SEPARATOR): those
// of the strings whose next string lies in another sample, and of the last
// one. string_number then answers the sample of a position's string; the
// terminator, past every string, gets the number of samples.
void build_sample_rank(separator_rank* S, const separator_rank* R, idx_t n, const idx_t* sample_of, idx_t strings,
                       int threads);
void free_separator_rank(separator_rank* R);

// Address that string_number(R, p) reads, for prefetching.
inline const rank_block* rank_block_of(const separator_rank* R, idx_t p) {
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
inline idx_t string_number(const separator_rank* R, idx_t p) {
  const rank_block* blk = rank_block_of(R, p);
  int k = (p % RANK_BLOCK_POSITIONS) / 64;
  uint64_t below = blk->bits[k] & ((1ULL << (p % 64)) - 1);
  return blk->before + blk->sub[k] + bit_count(below);
}

// The ends of the strings of a text T[0..n): a bit for every position that
// holds a SEPARATOR or the terminator, 448 positions per block, and in the
// same cache line the first such position after the block.
struct end_block {
  uint64_t bits[7];     // bit i of bits[k]: position 448 b + 64 k + i ends a string
  idx_t next;           // the first position after the block that ends a string (n - 1 past the last)
  uint8_t words;        // bit k: bits[k] is not 0
  uint8_t unused[3];
};
static_assert(sizeof(end_block) == 64, "one block per cache line");

const int END_BLOCK_POSITIONS = 448;

struct string_end_bits {
  end_block* blocks;  // blocks[0 .. nblocks), aligned to a cache line
  void* raw;          // the accounted allocation holding blocks
  idx_t nblocks;
  idx_t n;
};

// Indexes the string ends of T[0..n), in stretches on `threads` threads.
void build_string_end_bits(string_end_bits* E, const unsigned char* T, idx_t n, int threads);
void free_string_end_bits(string_end_bits* E);

// Address that string_end(E, p) reads, for prefetching.
inline const end_block* end_block_of(const string_end_bits* E, idx_t p) {
  return &E->blocks[(unsigned)p / END_BLOCK_POSITIONS];
}

// The position of the SEPARATOR or terminator that ends the string of p,
// from the one cache line of p's block: in p's word at or after p, else in
// the first later word of the block that holds an end, else after the block.
// note: the three answers are all formed and one is picked by masks, as the
// case changes from one position to the next at random; the bit 63 set
// beside a word that may be 0 only keeps its count of trailing zeros defined.
// The answers not picked may lie past the index type near the largest n:
// they are formed as unsigned values, and the one picked is a position.
inline idx_t string_end(const string_end_bits* E, idx_t p) {
  typedef std::make_unsigned<idx_t>::type upos;
  const end_block* blk = end_block_of(E, p);
  const unsigned offset = (unsigned)p % END_BLOCK_POSITIONS;
  const unsigned w = offset / 64;
  const uint64_t top = 1ULL << 63;
  uint64_t here = blk->bits[w] >> (offset % 64);  // bit 0: p
  unsigned later = blk->words & (0xFEu << w);
  unsigned v = (unsigned)__builtin_ctz(later | 0x40u);  // word 6 stands in when there is none
  upos in_here = (upos)p + (upos)__builtin_ctzll(here | top);
  upos in_later = (upos)p - offset + 64 * v + (upos)__builtin_ctzll(blk->bits[v] | top);
  upos use_later = (upos)0 - (upos)(later != 0);
  upos beyond = (in_later & use_later) | ((upos)blk->next & ~use_later);
  upos use_here = (upos)0 - (upos)(here != 0);
  return (idx_t)((in_here & use_here) | (beyond & ~use_here));
}

// dist[j] <- bytes from text position j up to the end of its string, for
// every j < n, in stretches on `threads` threads.
void every_string_end_distance(const string_end_bits* E, idx_t* dist, int threads);

#endif
