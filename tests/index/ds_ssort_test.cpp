// The suffix sorter adapter: its room requirement, the arguments it rejects,
// and the suffix arrays it builds, against a naive sort of all suffixes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "index/ds_ssort.h"
#include "naive_index.h"
#include "test_support.h"

// Compares the sorter with a naive suffix sort, on drawn texts and on two texts with known arrays.
// init_ds_ssort comes first: it returns how many bytes the caller must keep behind the text, or 0
// for arguments it rejects. check_sort then lays out text, room and a guard zone in one buffer,
// sorts, and inspects each zone separately.
typedef std::vector<unsigned char> bytes;

struct init_case {
  int adist;
  int bs_ratio;
  int expected;  // 0: rejected
};

TEST_F(TempDirTest, InitReturnsTheRoomBehindTheTextOrRejects) {
  // In the accepted rows the room is adist plus 75, for example 500 gives 575. An adist of 0 or
  // from 100 to 65535 passes with a positive bs_ratio; 1, 99, 65536 and a ratio of 0 or below are
  // refused.
  const init_case cases[] = {
      {500, 2000, 575}, {0, 1, 75},         {100, 1, 175},  {65535, 7, 65610},
      {99, 2000, 0},    {65536, 2000, 0},   {1, 2000, 0},   {-1, 2000, 0},
      {500, 0, 0},      {500, -2000, 0},    {0, 0, 0},
  };
  for (const init_case& c : cases) {
    SCOPED_TRACE("init_ds_ssort(" + std::to_string(c.adist) + ", " + std::to_string(c.bs_ratio) + ")");
    testing::internal::CaptureStderr();
    int got = init_ds_ssort(c.adist, c.bs_ratio);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(got, c.expected);
    if (c.expected == 0) {
      EXPECT_NE(err, "") << "a rejection writes a message";
    } else {
      EXPECT_EQ(err, "");
    }
  }
}

struct sort_case {
  const char* label;
  std::string alphabet;
  bool terminated;  // the text ends with the byte 0, as a database text does
};

// Sorts x with the room of init_ds_ssort(500, 2000) behind it, pre-filled with
// junk, and checks the suffix array, the text, the zeroed room and that
// nothing past the room is touched.
static void check_sort(const bytes& x) {
  const int room = init_ds_ssort(500, 2000);
  ASSERT_EQ(room, 575);
  const int guard = 64;
  const int n = (int)x.size();
  bytes buf(x);
  buf.resize(n + room + guard, 0xAB);
  // No suffix starts at -1, so an entry the sorter never writes can't pass for a position.
  std::vector<int> p(n, -1);
  // The call takes no buffer size, so the room must already lie behind the n bytes of text.
  ds_ssort(buf.data(), p.data(), n);

  std::vector<int> want = naive_suffix_array(x);
  // Each scan stops at its first difference, which keeps a failure on a long text down to one
  // message.
  for (int k = 0; k < n; k++)
    if (p[k] != want[k]) {
      ADD_FAILURE() << "SA[" << k << "]: got " << p[k] << ", want " << want[k];
      break;
    }
  for (int k = 0; k < n; k++)
    if (buf[k] != x[k]) {
      ADD_FAILURE() << "text changed at " << k << ": " << (int)buf[k] << " instead of " << (int)x[k];
      break;
    }
  for (int k = n; k < n + room; k++)
    if (buf[k] != 0) {
      ADD_FAILURE() << "room byte " << k << " reads " << (int)buf[k] << ", not 0";
      break;
    }
  for (int k = n + room; k < n + room + guard; k++)
    if (buf[k] != 0xAB) {
      ADD_FAILURE() << "byte " << k << " past the room was overwritten";
      break;
    }
}

TEST_F(TempDirTest, SortsLikeNaiveSuffixSorting) {
  std::string high;
  for (int ch = 0x80; ch <= 0xFF; ch++) high += (char)ch;
  const sort_case cases[] = {
      {"bytes 0 and 1", std::string("\0\1", 2), false},
      {"binary", "ab", true},
      {"four letters", "acgt", true},
      {"one repeated byte", "a", true},
      {"one repeated byte, no terminator", "a", false},
      {"bytes from 0x80 up and below", "ab" + high, true},
      {"lines", "ab\1", true},
      {"all bytes, no terminator", std::string("\0\1\2", 3) + "z" + high, false},
  };
  const int lengths[] = {1, 2, 3, 33, 257, 3000};
  for (const sort_case& c : cases)
    for (int len : lengths) {
      unsigned seed = 7919u * (unsigned)len + (unsigned)c.alphabet.size();
      SCOPED_TRACE(std::string(c.label) + ", length " + std::to_string(len) + ", seed " + std::to_string(seed));
      // A terminated text gives one byte of its length to the closing 0, so at length 1 it
      // consists of the terminator alone.
      std::string drawn = random_bytes(seed, c.alphabet, c.terminated ? len - 1 : len);
      bytes x(drawn.begin(), drawn.end());
      if (c.terminated) x.push_back(0);
      check_sort(x);
    }
}

TEST_F(TempDirTest, SortsTheWorkedExamples) {
  struct example {
    bytes text;
    std::vector<int> sa;
  };
  // In the second text the suffixes at 0 and 3 share the bytes a, b, 1 and differ at the fourth, a
  // against b, so 0 comes before 3. The suffix at 8 is the lone 0 byte and sorts first.
  const example examples[] = {
      {{'x', 0}, {1, 0}},
      {{'a', 'b', 1, 'a', 'b', 1, 'b', 1, 0}, {8, 7, 2, 5, 0, 3, 6, 1, 4}},
  };
  for (const example& e : examples) {
    ASSERT_EQ(naive_suffix_array(e.text), e.sa);  // the reference itself
    check_sort(e.text);
  }
}
