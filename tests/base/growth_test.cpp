// The growth of heap arrays of index values: doubled, at least what is
// needed, never past the most the array can hold, up to IDX_MAX.
#include <gtest/gtest.h>

#include <cstdint>

#include "base/accounting.h"
#include "base/growth.h"

namespace {

TEST(Growth, CapacityDoublesReachesTheNeedAndStopsAtTheLimit) {
  const struct {
    int64_t cap, need, limit, grown;
  } rows[] = {
      {1, 2, 100, 2},
      {64, 65, 1000, 128},
      {64, 500, 1000, 500},       // a need beyond the double
      {600, 601, 1000, 1000},     // the double passes the limit
      {999, 1000, 1000, 1000},    // the last entry the array can hold
      {IDX_MAX / 2, IDX_MAX / 2 + 1, IDX_MAX, IDX_MAX - 1},
      {IDX_MAX / 2 + 1, IDX_MAX / 2 + 2, IDX_MAX, IDX_MAX},  // the double passes the index type
      {IDX_MAX - 1, IDX_MAX, IDX_MAX, IDX_MAX},
  };
  for (const auto& r : rows)
    EXPECT_EQ(grown_capacity(r.cap, r.need, r.limit), r.grown) << r.cap << " for " << r.need << " up to " << r.limit;
}

TEST(Growth, ResizeKeepsTheContentsAndTheAccounting) {
  const int64_t before = curmem;
  idx_t* p = my_malloc(idx_bytes(3));
  for (idx_t k = 0; k < 3; k++) p[k] = 7 * k + 1;
  resize_ints(&p, 3, 1000);
  EXPECT_EQ(curmem, before + idx_bytes(1000));
  for (idx_t k = 0; k < 3; k++) EXPECT_EQ(p[k], 7 * k + 1);
  p[999] = 5;  // the whole new block is there
  my_free(p, idx_bytes(1000));
  EXPECT_EQ(curmem, before);
}

}  // namespace
