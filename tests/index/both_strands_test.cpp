// Both strands: the complement of every IUPAC letter, and every string
// followed by its reverse complement in place.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "index/both_strands.h"

// Checks the complement table and the in-place doubling of a text, first against literal strings
// and then against a plain construction with std::string. This helper gives the routine a buffer
// of twice the text's length, its second half filled with '?', so that a byte left unwritten shows
// in the comparison. The tests of whole texts go through it, the others call the table functions
// directly. In each text the byte 1 closes a string and maps to itself.
static std::string doubled(std::string text, const std::string& break_at = "") {
  const size_t len = text.size();
  text.resize(2 * len, '?');
  add_reverse_complements((unsigned char*)&text[0], (int64_t)len, complement_table(break_at));
  return text;
}

TEST(BothStrands, ComplementsIupacLettersKeepingTheirCase) {
  const auto table = complement_table("");
  const std::string from = "ACGTRYKMBVDHSWNacgtrykmbvdhswn\1";
  const std::string to = "TGCAYRMKVBHDSWNtgcayrmkvbhdswn\1";
  for (size_t k = 0; k < from.size(); k++) EXPECT_EQ(table[(unsigned char)from[k]], (unsigned char)to[k]) << from[k];
  // Entry 0 stands for "no complement", so U counts as a byte without one. Bytes passed as
  // break_at map to themselves instead, as '-' and 'X' do below.
  for (unsigned char c : std::string("UuXx-.*\r0 ")) EXPECT_EQ(table[c], 0) << c;
  const auto with_breaks = complement_table("-X");
  EXPECT_EQ(with_breaks['-'], '-');
  EXPECT_EQ(with_breaks['X'], 'X');
  EXPECT_EQ(with_breaks['A'], 'T');
}

TEST(BothStrands, FindsTheFirstByteWithoutComplement) {
  const auto table = complement_table("N");
  const std::string t = "ACN\1GUA";
  // A, C, N, the separator and G at offsets 0 to 4 have entries, so the U at 5 is found. With the
  // length cut to 5 it lies outside, and the answer is -1.
  EXPECT_EQ(first_without_complement((const unsigned char*)t.data(), (int64_t)t.size(), table), 5);
  EXPECT_EQ(first_without_complement((const unsigned char*)t.data(), 5, table), -1);
}

TEST(BothStrands, PutsEveryReverseComplementAfterItsString) {
  const struct {
    const char* text;
    const char* want;
    const char* break_at;
  } cases[] = {
      {"ACG\1", "ACG\1CGT\1", ""},
      {"A\1\1GGt\1", "A\1T\1\1\1GGt\1aCC\1", ""},
      {"\1", "\1\1", ""},
      {"AC-G\1", "AC-G\1C-GT\1", "-"},
      {"ANNC\1ga\1", "ANNC\1GNNT\1ga\1tc\1", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(doubled(c.text, c.break_at), c.want) << c.text;
}

// Against the plain definition on random texts of many strings.
TEST(BothStrands, MatchesTheDefinitionOnRandomTexts) {
  const unsigned seed = 20261225;
  std::mt19937 rng(seed);
  const std::string letters = "ACGTNacgtn\1\1\1";
  for (int round = 0; round < 200; round++) {
    std::string text;
    // Three of the 13 letters are separators, so empty strings and runs of separators turn up
    // often.
    for (int k = rng() % 60; k > 0; k--) text += letters[rng() % letters.size()];
    text += '\1';
    std::string want;
    const auto table = complement_table("");
    size_t start = 0;
    for (size_t end = text.find('\1'); end != std::string::npos; start = end + 1, end = text.find('\1', start)) {
      const std::string s = text.substr(start, end - start);
      std::string rc(s.rbegin(), s.rend());
      for (char& ch : rc) ch = (char)table[(unsigned char)ch];
      want += s + '\1' + rc + '\1';
    }
    ASSERT_EQ(doubled(text), want) << "seed " << seed << " round " << round;
  }
}
