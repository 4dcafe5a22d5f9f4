// Interval starts from the levels of LCP minima against a backward scan,
// on LCP arrays whose runs of larger values cross blocks of every level:
// random values, a rising staircase (the LCP array of one repeated byte),
// and plateaus.
#include "output/interval_starts.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/accounting.h"

namespace {

idx_t scanned_start(const std::vector<idx_t>& lcp, idx_t x, idx_t len) {
  while (lcp[x] >= len) x--;
  return x;
}

std::vector<idx_t> lcp_of_kind(const std::string& kind, idx_t n, std::mt19937& rng) {
  std::vector<idx_t> lcp(n);
  for (idx_t i = 1; i < n; i++) {
    if (kind == "random") lcp[i] = (idx_t)(rng() % 8);
    else if (kind == "rising") lcp[i] = i - 1;
    else lcp[i] = (idx_t)(i % 5000 == 0 ? rng() % 3 : 3 + i / 5000);  // plateaus
  }
  return lcp;
}

TEST(IntervalStarts, AreTheLastPositionBelowTheLength) {
  for (const char* kind : {"random", "rising", "plateaus"}) {
    for (idx_t n : {1, 2, 31, 32, 33, 1024, 1025, 40000}) {
      const unsigned seed = 77 + n;
      SCOPED_TRACE(std::string(kind) + " n " + std::to_string(n) + " seed " + std::to_string(seed));
      std::mt19937 rng(seed);
      const std::vector<idx_t> lcp = lcp_of_kind(kind, n, rng);
      const int64_t before = curmem;
      lcp_minima m;
      build_lcp_minima(&m, lcp.data(), n);
      for (int k = 0; k < 3000; k++) {
        const idx_t x = (idx_t)(rng() % n), len = 1 + (idx_t)(rng() % (lcp[x] + 2));
        ASSERT_EQ(interval_start(&m, x, len), scanned_start(lcp, x, len)) << "x " << x << " len " << len;
      }
      // every position at its own LCP value: the start of its parent interval
      for (idx_t x = 0; x < n; x += 1 + n / 500)
        if (lcp[x] >= 1) {
          ASSERT_EQ(interval_start(&m, x, lcp[x]), scanned_start(lcp, x, lcp[x])) << "x " << x;
        }
      free_lcp_minima(&m);
      EXPECT_EQ(curmem, before);
    }
  }
}

}  // namespace
