// String numbers and string ends from the rank directory, against counting
// the SEPARATOR bytes directly, on texts around the 64-bit words and the
// 192-position blocks of the directory.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "globals.h"
#include "separator_rank.h"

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

TEST(SeparatorRank, NumbersAndEndsMatchDirectCounting) {
  const int lengths[] = {1, 2, 63, 64, 65, 191, 192, 193, 383, 384, 385, 5000};
  const int densities[] = {0, 1, 30, 100};
  for (int n : lengths) {
    for (int percent : densities) {
      unsigned seed = 977u * n + percent;
      SCOPED_TRACE("length " + std::to_string(n) + ", " + std::to_string(percent) + "% separators, seed " +
                   std::to_string(seed));
      const std::string t = text_with_separators(n, percent, seed);
      const unsigned char* T = (const unsigned char*)t.data();
      separator_rank R;
      build_separator_rank(&R, T, n, 1);
      string_ends E;
      build_string_ends(&E, &R, n, 1);
      int before = 0;
      std::vector<int> ends;
      for (int p = 0; p < n; p++) {
        ASSERT_EQ(string_number(&R, p), before) << "position " << p;
        if (T[p] == SEPARATOR) {
          ends.push_back(p);
          before++;
        }
      }
      ends.push_back(n - 1);
      ASSERT_EQ(E.count, (int)ends.size());
      for (int w = 0; w < E.count; w++) ASSERT_EQ(E.ends[w], ends[w]) << "string " << w;
      free_string_ends(&E);
      free_separator_rank(&R);
      EXPECT_EQ(curmem, 0) << "both released";
    }
  }
}

// Built in stretches on several threads, the directory, the ends and the
// distance of every position to its string's end are the same as counted
// directly, on texts with fewer blocks than stretches and with many.
TEST(SeparatorRank, SameIndexOnThreads) {
  const int lengths[] = {1, 2, 191, 193, 5000, 100000};
  const int threads_counts[] = {1, 2, 3, 7};
  for (int n : lengths) {
    for (int threads : threads_counts) {
      unsigned seed = 331u * n + threads;
      SCOPED_TRACE("length " + std::to_string(n) + ", " + std::to_string(threads) + " threads, seed " +
                   std::to_string(seed));
      const std::string t = text_with_separators(n, 5, seed);
      const unsigned char* T = (const unsigned char*)t.data();
      separator_rank R;
      build_separator_rank(&R, T, n, threads);
      string_ends E;
      build_string_ends(&E, &R, n, threads);
      std::vector<int> dist(n, -1);
      every_string_end_distance(&E, dist.data(), threads);
      int before = 0;
      for (int p = 0; p < n; p++) {
        ASSERT_EQ(string_number(&R, p), before) << "position " << p;
        before += T[p] == SEPARATOR;
      }
      ASSERT_EQ(R.separators, before);
      ASSERT_EQ(E.count, before + 1);
      for (int p = n - 1, end = n - 1; p >= 0; p--) {
        if (T[p] == SEPARATOR) end = p;
        ASSERT_EQ(dist[p], end - p) << "distance of position " << p;
        if (p == end) {
          ASSERT_EQ(E.ends[string_number(&R, p)], p) << "end at " << p;
        }
      }
      free_string_ends(&E);
      free_separator_rank(&R);
      EXPECT_EQ(curmem, 0) << "both released";
    }
  }
}

}  // namespace
