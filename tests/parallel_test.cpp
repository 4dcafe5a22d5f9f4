// parallel_for runs every part exactly once, for any thread count, and
// stretch_start splits a range into adjoining stretches.
#include "parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

TEST(ParallelFor, EveryPartOnceForAnyThreadCount) {
  const int thread_counts[] = {1, 2, 3, 7, 64};
  // Zero parts must run nothing, and counts such as 64 threads for 2 parts leave more threads than
  // parts.
  const int part_counts[] = {0, 1, 2, 5, 100};
  for (int threads : thread_counts)
    for (int parts : part_counts) {
      // Atomic, so that a part wrongly run by two threads at once still counts as 2.
      std::vector<std::atomic<int>> runs(parts);
      parallel_for(threads, parts, [&](int k) { runs[k]++; });
      for (int k = 0; k < parts; k++)
        ASSERT_EQ(runs[k].load(), 1) << "threads " << threads << " parts " << parts << " part " << k;
    }
}

TEST(ParallelFor, OneThreadRunsPartsInOrder) {
  std::vector<int> order;
  // The unguarded push_back relies on one thread running all the parts.
  parallel_for(1, 6, [&](int k) { order.push_back(k); });
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(StretchStart, StretchesAdjoinAndCoverTheRange) {
  // The last length does not fit in 32 bits; 0 and 1 give empty stretches.
  const long long lengths[] = {0, 1, 7, 1000, 3000000000LL};
  const int part_counts[] = {1, 2, 3, 8, 15};
  for (long long n : lengths)
    for (int parts : part_counts) {
      EXPECT_EQ(stretch_start(n, parts, 0), 0);
      EXPECT_EQ(stretch_start(n, parts, parts), n);
      for (int k = 0; k < parts; k++) {
        long long len = stretch_start(n, parts, k + 1) - stretch_start(n, parts, k);
        // For n 7 in 3 parts, each stretch holds 2 or 3 positions.
        EXPECT_GE(len, n / parts);
        EXPECT_LE(len, n / parts + 1);
      }
    }
}
