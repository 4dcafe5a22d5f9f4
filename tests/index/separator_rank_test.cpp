// String numbers from the rank directory, sample numbers from the directory
// of sample ends, and string ends from the end bits,
// against counting the SEPARATOR bytes directly, on texts around the 64-bit
// words and the blocks of both, and the ends in the last blocks of the
// largest text.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <random>
#include <string>
#include <vector>

#include "base/accounting.h"
#include "index/text.h"
#include "index/separator_rank.h"

namespace {

// Texts of length n (the last byte 0) with SEPARATOR bytes at the given
// density, or at every position, or at none.
std::string text_with_separators(int n, int percent, unsigned seed) {
  std::mt19937 gen(seed);
  std::string t(n, 'x');
  for (int p = 0; p + 1 < n; p++)
    if ((int)(gen() % 100) < percent) t[p] = (char)SEPARATOR;
  t[n - 1] = 0;
  return t;
}

// Builds both indexes of t on `threads` threads and checks every position:
// its string number, the end of its string, and the distance to that end.
void check_indexes(const std::string& t, int threads) {
  const int n = (int)t.size();
  const unsigned char* T = (const unsigned char*)t.data();
  separator_rank R;
  build_separator_rank(&R, T, n, threads);
  string_end_bits E;
  build_string_end_bits(&E, T, n, threads);
  std::vector<int> dist(n, -1);
  every_string_end_distance(&E, dist.data(), threads);
  int before = 0;
  for (int p = 0; p < n; p++) {
    ASSERT_EQ(string_number(&R, p), before) << "position " << p;
    before += T[p] == SEPARATOR;
  }
  ASSERT_EQ(R.separators, before);
  for (int p = n - 1, end = n - 1; p >= 0; p--) {
    if (T[p] == SEPARATOR) end = p;
    ASSERT_EQ(string_end(&E, p), end) << "end of the string of position " << p;
    ASSERT_EQ(dist[p], end - p) << "distance of position " << p;
  }
  free_string_end_bits(&E);
  free_separator_rank(&R);
  EXPECT_EQ(curmem, 0) << "both released";
}

// Lengths around the words, the blocks of the rank directory (192) and of the
// end bits (512); no separator at all (every end found past its block), few,
// many, and only separators.
TEST(SeparatorRank, NumbersAndEndsMatchDirectCounting) {
  const int lengths[] = {1, 2, 63, 64, 65, 191, 192, 193, 383, 384, 385, 511, 512, 513, 1025, 5000};
  const int densities[] = {0, 1, 30, 100};
  for (int n : lengths) {
    for (int percent : densities) {
      unsigned seed = 977u * n + percent;
      SCOPED_TRACE("length " + std::to_string(n) + ", " + std::to_string(percent) + "% separators, seed " +
                   std::to_string(seed));
      check_indexes(text_with_separators(n, percent, seed), 1);
    }
  }
}

// Built in stretches on several threads, on texts with fewer blocks than
// stretches and with many; strings that span stretches.
TEST(SeparatorRank, SameIndexesOnThreads) {
  const int lengths[] = {1, 2, 191, 193, 513, 5000, 100000};
  const int densities[] = {0, 5};
  const int thread_counts[] = {1, 2, 3, 7};
  for (int n : lengths) {
    for (int percent : densities) {
      for (int threads : thread_counts) {
        unsigned seed = 331u * n + percent;
        SCOPED_TRACE("length " + std::to_string(n) + ", " + std::to_string(percent) + "% separators, " +
                     std::to_string(threads) + " threads, seed " + std::to_string(seed));
        check_indexes(text_with_separators(n, percent, seed), threads);
      }
    }
  }
}

// The directory of the SEPARATORs that end a sample: with the strings of a
// text grouped into samples of 1 to 5 adjacent strings (the last string
// ended by a SEPARATOR too, as a text of samples has it), string_number
// gives every position's sample and the terminator the number of samples;
// around the blocks and words, with many strings per block and with few,
// on several threads.
TEST(SeparatorRank, SampleNumbersOfGroupedStrings) {
  const int lengths[] = {2, 65, 193, 385, 5000, 100000};
  const int densities[] = {1, 30, 100};
  const int thread_counts[] = {1, 3, 7};
  for (int n : lengths) {
    for (int percent : densities) {
      unsigned seed = 613u * n + percent;
      std::string t = text_with_separators(n, percent, seed);
      t[n - 2] = (char)SEPARATOR;
      const unsigned char* T = (const unsigned char*)t.data();
      std::mt19937 gen(seed);
      std::vector<idx_t> sample_of;
      std::vector<int> want(n);
      int samples = 0, run = 0;
      for (int p = 0; p < n; p++) {
        want[p] = samples;
        if (T[p] != SEPARATOR) continue;
        sample_of.push_back(samples);
        if (run == 0) run = 1 + (int)(gen() % 5);
        if (--run == 0 || p == n - 2) samples++;
      }
      for (int threads : thread_counts) {
        SCOPED_TRACE("length " + std::to_string(n) + ", " + std::to_string(percent) + "% separators, " +
                     std::to_string(threads) + " threads, seed " + std::to_string(seed));
        separator_rank R, S;
        build_separator_rank(&R, T, n, threads);
        build_sample_rank(&S, &R, n, sample_of.data(), (idx_t)sample_of.size(), threads);
        EXPECT_EQ(S.separators, samples);
        for (int p = 0; p < n; p++) ASSERT_EQ(string_number(&S, p), want[p]) << "position " << p;
        free_separator_rank(&S);
        free_separator_rank(&R);
        EXPECT_EQ(curmem, 0);
      }
    }
  }
}

// The last blocks of the end bits of the largest text (n = IDX_MAX - 2),
// filled by hand in an address range of the full size that only these two
// blocks touch: the block before the last holds no end, the last one a
// SEPARATOR and the terminator. Every position finds its end, also where the
// answers not taken (the position plus a word) lie past the index type.
TEST(SeparatorRank, EndsInTheLastBlocksOfTheLargestText) {
  const idx_t n = IDX_MAX - 2;
  string_end_bits E;
  E.n = n;
  E.nblocks = (n - 1) / END_BLOCK_POSITIONS + 1;
  const size_t bytes = (size_t)E.nblocks * sizeof(end_block);
  void* area = mmap(NULL, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(area, MAP_FAILED);
  E.blocks = (end_block*)area;
  E.raw = nullptr;
  const idx_t last = E.nblocks - 1;
  const idx_t start = last * END_BLOCK_POSITIONS;
  const idx_t separator = start + (n - 1 - start) / 2;
  ASSERT_GT(n - 1 - start, 64) << "the two ends lie in different words";
  auto mark = [&](idx_t p) {
    end_block* blk = &E.blocks[p / END_BLOCK_POSITIONS];
    unsigned offset = (unsigned)(p % END_BLOCK_POSITIONS);
    blk->bits[offset / 64] |= 1ULL << (offset % 64);
    blk->words |= (uint8_t)(1u << (offset / 64));
  };
  mark(separator);
  mark(n - 1);
  E.blocks[last].next = n - 1;  // none after the last block
  E.blocks[last - 1].next = separator;
  for (idx_t p = start - END_BLOCK_POSITIONS; p < n; p++) {
    const idx_t end = p <= separator ? separator : n - 1;
    ASSERT_EQ(string_end(&E, p), end) << "end of the string of position " << p;
  }
  munmap(area, bytes);
}

}  // namespace
