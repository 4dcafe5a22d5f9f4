// parallel_for runs every part exactly once, for any thread count, and
// stretch_start and split_range split a range into adjoining stretches, also
// ranges that end at the largest index.
#include "base/parallel.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>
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

// Stretch bounds of ranges as long as the largest database: no bound passes
// the range, and the last one is its end.
TEST(StretchStart, BoundsOfTheLargestRangesStayInside) {
  const int64_t lengths[] = {IDX_MAX, (int64_t)IDX_MAX - 2, (int64_t)IDX_MAX + 1};
  const int part_counts[] = {1, 7, 16, MAX_STRETCHES};
  for (int64_t n : lengths)
    for (int parts : part_counts) {
      int64_t previous = 0;
      for (int k = 1; k <= parts; k++) {
        const int64_t s = stretch_start(n, parts, k);
        ASSERT_GE(s, previous) << "n " << n << " parts " << parts << " k " << k;
        ASSERT_LE(s, n);
        previous = s;
      }
      EXPECT_EQ(previous, n);
    }
}

// split_range over ranges that end at or near IDX_MAX: the stretches adjoin,
// cover the range exactly, and the meter counts every position once.
TEST(SplitRange, StretchesCoverRangesUpToTheLargestIndex) {
  struct row {
    idx_t first, last;
  };
  const row rows[] = {
      {0, IDX_MAX},
      {1, IDX_MAX - 2},
      {IDX_MAX - 5, IDX_MAX},
      {IDX_MAX - 100000, IDX_MAX - 1},
      {IDX_MAX, IDX_MAX},
  };
  const int thread_counts[] = {1, 3, 8};
  for (const row& r : rows)
    for (int threads : thread_counts) {
      SCOPED_TRACE("first " + std::to_string(r.first) + " last " + std::to_string(r.last) + " threads " +
                   std::to_string(threads));
      stage_meter meter;
      run_settings s;
      s.threads = threads;
      s.meter = &meter;
      std::mutex lock;
      std::vector<std::pair<idx_t, idx_t>> stretches;
      split_range(s, r.first, r.last, [&](idx_t begin, idx_t end) {
        std::lock_guard<std::mutex> hold(lock);
        stretches.push_back({begin, end});
      });
      std::sort(stretches.begin(), stretches.end());
      ASSERT_FALSE(stretches.empty());
      idx_t at = r.first;
      for (const auto& st : stretches) {
        ASSERT_EQ(st.first, at);
        ASSERT_LE(st.first, st.second);
        at = st.second;
      }
      EXPECT_EQ(at, r.last);
      EXPECT_EQ(meter.done.load(), (int64_t)r.last - r.first);
    }
}
