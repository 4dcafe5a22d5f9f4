// String numbers from the rank directory and string ends from the end bits,
// against counting the SEPARATOR bytes directly, on texts around the 64-bit
// words and the blocks of both.
#include <gtest/gtest.h>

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

}  // namespace
