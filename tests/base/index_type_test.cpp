// The size arithmetic of the index type: byte sizes of index arrays in 64
// bits, and block ends that stop at a limit without a sum past the index
// type, at values up to IDX_MAX (the sanitizer build traps any overflow).
#include "base/index_type.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "base/minmax.h"

namespace {

TEST(IndexType, ByteSizesOfIndexArraysTakeSixtyFourBits) {
  struct row {
    int64_t count;
    int64_t bytes;
  };
  const row rows[] = {
      {0, 0},
      {1, 4},
      {(1LL << 29) - 1, (1LL << 31) - 4},  // the largest array below 2 GiB
      {1LL << 29, 1LL << 31},              // where 4 * n left a signed int
      {(int64_t)IDX_MAX - 2, 4 * (int64_t)IDX_MAX - 8},  // n of the largest database
      {(int64_t)IDX_MAX + 1, 1LL << 33},                 // n + 1 entries of the counts array
  };
  for (const row& r : rows) EXPECT_EQ(idx_bytes(r.count), r.bytes) << "count " << r.count;
}

TEST(IndexType, CappedEndStopsAtTheLimitWithoutPassingIt) {
  struct row {
    idx_t start, step, limit, end;
  };
  const row rows[] = {
      {0, 4096, 10, 10},
      {0, 5, 10, 5},
      {5, 5, 10, 10},
      {0, 0, 0, 0},
      {IDX_MAX - 1, 4096, IDX_MAX, IDX_MAX},
      {IDX_MAX - 4096, 4096, IDX_MAX, IDX_MAX},
      {IDX_MAX - 4097, 4096, IDX_MAX, IDX_MAX - 1},
      {IDX_MAX, 4096, IDX_MAX, IDX_MAX},
      {IDX_MAX - 5, IDX_MAX, IDX_MAX - 2, IDX_MAX - 2},  // the step alone is the largest value
      {IDX_MAX - 3, 448, IDX_MAX - 2, IDX_MAX - 2},      // the last block of the largest text
  };
  for (const row& r : rows)
    EXPECT_EQ(capped_end(r.start, r.step, r.limit), r.end) << r.start << " + " << r.step << " within " << r.limit;
}

TEST(IndexType, MinAndMaxHoldTheWholeRange) {
  EXPECT_EQ(MAX(IDX_MAX, IDX_MIN), IDX_MAX);
  EXPECT_EQ(MIN(IDX_MAX, IDX_MIN), IDX_MIN);
  EXPECT_EQ(MAX(IDX_MAX - 1, IDX_MAX), IDX_MAX);
  EXPECT_EQ(MIN(-1, 0), -1);
}

}  // namespace
