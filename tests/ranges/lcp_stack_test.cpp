// The stack of (position, value) pairs: growing keeps every entry, and the
// capacity doubles up to IDX_MAX entries without passing it.
#include "ranges/lcp_stack.h"

#include <gtest/gtest.h>

#include "base/accounting.h"

namespace {

TEST(LcpStack, GrowingKeepsTheEntries) {
  lcp_stack s;
  lcp_stack_init(&s, 1);
  for (idx_t k = 0; k < 1000; k++) lcp_stack_push(s, k, IDX_MAX - k);
  ASSERT_EQ(s.size, 1000);
  EXPECT_GE(s.cap, 1000);
  for (idx_t k = 0; k < 1000; k++) {
    ASSERT_EQ(s.pos[k], k);
    ASSERT_EQ(s.val[k], IDX_MAX - k);
  }
  lcp_stack_free(&s);
  EXPECT_EQ(curmem, 0);
}

TEST(LcpStack, CapacityDoublesUpToTheLargestIndex) {
  struct row {
    idx_t cap, grown;
  };
  const row rows[] = {
      {1, 2},
      {1024, 2048},
      {1 << 28, 1 << 29},                // where 4 * cap left a signed int before
      {IDX_MAX / 2, IDX_MAX - 1},
      {IDX_MAX / 2 + 1, IDX_MAX},
      {IDX_MAX - 1, IDX_MAX},
  };
  for (const row& r : rows) EXPECT_EQ(lcp_stack_grown(r.cap), r.grown) << "capacity " << r.cap;
}

}  // namespace
