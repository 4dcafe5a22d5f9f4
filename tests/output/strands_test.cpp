// The strand choice of the output: which of a substring and its reverse
// complement is printed.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "output/strands.h"
#include "test_support.h"

namespace {

bool chosen(const std::string& s) {
  return sorts_before_its_reverse_complement((const unsigned char*)s.data(), (idx_t)s.size());
}

TEST(Strands, ChoosesTheOneThatSortsFirst) {
  const struct {
    const char* s;
    bool printed;
  } cases[] = {
      {"A", true},    {"T", false},     {"C", true},     {"G", false},   {"N", true},  // N is its own complement
      {"AT", true},   {"ACGT", true},   {"GG", false},   {"CC", true},   {"acg", true}, {"cgt", false},
      {"NA", true},   {"TN", false},    {"AAN", true},   {"NTT", false},
      {"ANT", true},  // its own reverse complement, the middle byte too
      {"ACT", true},  {"AGT", false},   {"GAAC", true},  {"GTTC", false}, {"SW", true},  {"WS", false},
      {"RY", true},   {"YR", true},     {"KM", true},    {"BV", true},   {"DH", true},  // their own
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.s);
    EXPECT_EQ(chosen(c.s), c.printed);
  }
}

// Against the reference's reverse complement on random strings over the
// codes with complements, both cases: one of every pair is chosen, and a
// string equal to its reverse complement is chosen.
TEST(Strands, OneOfEveryPairAgainstTheReference) {
  const std::string codes = "ACGTRYKMBVDHSWNacgtrykmbvdhswn";
  std::mt19937 rng(4471);
  for (int round = 0; round < 20000; round++) {
    std::string s;
    for (int k = 1 + (int)(rng() % 6); k > 0; k--) s += codes[rng() % (round % 3 == 0 ? 4 : codes.size())];
    const std::string r = reverse_complement(s);
    SCOPED_TRACE(s + " / " + r + ", round " + std::to_string(round));
    EXPECT_EQ(chosen(s), s <= r);
    EXPECT_EQ(chosen(r), r <= s);
    if (HasFailure()) return;
  }
}

}  // namespace
