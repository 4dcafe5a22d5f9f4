// parallel_for runs every part exactly once, for any thread count, and
// stretch_start splits a range into adjoining stretches.
#include "base/parallel.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>

TEST(ParallelFor, EveryPartOnceForAnyThreadCount) {
  const int thread_counts[] = {1, 2, 3, 7, 64};
  const int part_counts[] = {0, 1, 2, 5, 100};
  for (int threads : thread_counts)
    for (int parts : part_counts) {
      std::vector<std::atomic<int>> runs(parts);
      parallel_for(threads, parts, [&](int k) { runs[k]++; });
      for (int k = 0; k < parts; k++)
        ASSERT_EQ(runs[k].load(), 1) << "threads " << threads << " parts " << parts << " part " << k;
    }
}

TEST(ParallelFor, OneThreadRunsPartsInOrder) {
  std::vector<int> order;
  parallel_for(1, 6, [&](int k) { order.push_back(k); });
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

// Bytes of address space this process holds now.
static long long address_space() {
  long long pages = 0;
  FILE* f = fopen("/proc/self/statm", "r");
  if (f == NULL || fscanf(f, "%lld", &pages) != 1) abort();
  fclose(f);
  return pages * sysconf(_SC_PAGESIZE);
}

// With no address space left for thread stacks, every part still runs, on
// the calling thread.
TEST(ParallelForDeathTest, ThreadsThatCannotStartLeaveTheirPartsToTheOthers) {
// gcc names the sanitizers by macros; clang answers __has_feature, which a
// gcc line may not even parse.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "address space limits do not hold under the sanitizers";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  GTEST_SKIP() << "address space limits do not hold under the sanitizers";
#endif
#endif
  EXPECT_EXIT(
      {
        std::vector<std::atomic<int>> runs(50);
        struct rlimit lim;
        lim.rlim_cur = lim.rlim_max = address_space() + (1 << 20);
        if (setrlimit(RLIMIT_AS, &lim) != 0) abort();
        parallel_for(8, 50, [&](int k) { runs[k]++; });
        for (std::atomic<int>& r : runs)
          if (r.load() != 1) _exit(2);
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(StretchStart, StretchesAdjoinAndCoverTheRange) {
  const long long lengths[] = {0, 1, 7, 1000, 3000000000LL};
  const int part_counts[] = {1, 2, 3, 8, 15};
  for (long long n : lengths)
    for (int parts : part_counts) {
      EXPECT_EQ(stretch_start(n, parts, 0), 0);
      EXPECT_EQ(stretch_start(n, parts, parts), n);
      for (int k = 0; k < parts; k++) {
        long long len = stretch_start(n, parts, k + 1) - stretch_start(n, parts, k);
        EXPECT_GE(len, n / parts);
        EXPECT_LE(len, n / parts + 1);
      }
    }
}
