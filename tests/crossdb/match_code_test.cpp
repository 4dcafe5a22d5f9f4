// The LCP code of the match records: both forms round trip through the
// encoder, the decoder and the 4-byte integers of the scratch streams, from
// small texts up to the largest one, whose offset codes pass 2^31 and reach
// 2n, near 2^32.
#include "crossdb/match_code.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

const idx_t LARGEST_N = IDX_MAX - 2;  // n of the largest database

TEST(MatchCode, BothFormsDecodeToTheirLcps) {
  struct row {
    idx_t m;       // later text length
    idx_t L;       // the LCP the code carries
    bool offset;   // with the suffix before the gap
    idx_t beside;  // the result's lcp after the gap, -1 past the last position
    uint64_t code;
  };
  const row rows[] = {
      {2, 1, true, -1, 4},  // a later 'b' placed after the result's equal 'b' in the last gap
      {2, 0, false, 0, 0},
      {5, 3, false, 1, 3},
      {5, 5, false, 2, 5},  // the largest plain code is m itself
      {5, 0, true, 0, 6},   // the smallest offset code is m + 1
      {LARGEST_N, LARGEST_N - 1, false, 7, (uint64_t)LARGEST_N - 1},
      {LARGEST_N, LARGEST_N, false, 7, (uint64_t)LARGEST_N},
      {LARGEST_N, 0, true, 0, (uint64_t)LARGEST_N + 1},
      {LARGEST_N, 1LL << 30, true, 3, (uint64_t)LARGEST_N + 1 + (1ULL << 30)},
      {LARGEST_N, LARGEST_N - 1, true, -1, 2 * (uint64_t)LARGEST_N},  // the largest code
      {IDX_MAX, IDX_MAX - 1, true, 5, 2 * (uint64_t)IDX_MAX},
  };
  for (const row& r : rows) {
    SCOPED_TRACE("m " + std::to_string(r.m) + " L " + std::to_string(r.L) + (r.offset ? " offset" : " plain"));
    const lcp_code v = r.offset ? offset_code(r.m, r.L) : plain_code(r.L);
    EXPECT_EQ((uint64_t)v, r.code);
    // through a scratch stream's 4-byte integer and back
    const lcp_code back = code_from_int(code_as_int(v));
    EXPECT_EQ(back, v);
    const gap_lcps g = decode_match_code(back, r.m, r.beside);
    EXPECT_EQ(g.upper, r.offset ? r.L : r.beside);
    EXPECT_EQ(g.lower, r.offset ? r.beside : r.L);
  }
}

// The 4 bytes in the stream are the code's own, also above 2^31.
TEST(MatchCode, StreamIntegersHoldTheCodesBytes) {
  const lcp_code codes[] = {0, 1, (lcp_code)IDX_MAX, (lcp_code)IDX_MAX + 1, 0xfffffffau, 0xffffffffu};
  for (lcp_code v : codes) {
    const int32_t x = code_as_int(v);
    EXPECT_EQ(memcmp(&x, &v, sizeof x), 0) << v;
  }
}

}  // namespace
