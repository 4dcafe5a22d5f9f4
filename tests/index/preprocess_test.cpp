// Suffix array, rank array and LCP array of a database, built on real backing
// files and compared with a naive construction.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "index/database.h"
#include "base/accounting.h"
#include "base/scratch_file.h"
#include "index/text.h"
#include "naive_index.h"
#include "index/preprocess.h"
#include "test_support.h"

typedef std::vector<unsigned char> bytes;

static const char* const DB = "db.txt";

static std::vector<int> inverse(const std::vector<int>& sa) {
  std::vector<int> rank(sa.size());
  for (size_t k = 0; k < sa.size(); k++) rank[sa[k]] = (int)k;
  return rank;
}

// Thread counts the passes after the sort are split over: the one-core path,
// stretches of one or two positions on the small texts, and an odd count.
static const int THREAD_COUNTS[] = {1, 2, 3, 7};

// Writes the database, reads it as the driver does, fills the sorter's room
// with junk (it must read 0 again after sorting) and builds the index.
static void build_index(const std::string& content, database* D, int threads) {
  load_database(DB, content, D);
  memset(D->T + D->n, 0xEE, overshoot);
  run_settings settings;
  settings.threads = threads;
  preprocess(D, settings);
}

// SA, a and lcp against the naive construction; files, text and accounting.
// a is built in private memory: its file holds it once it is unmapped.
static void check_index(database& D, const std::string& content) {
  const std::string text = database_text(content);
  const bytes t(text.begin(), text.end());
  const int n = (int)t.size();
  ASSERT_EQ(D.n, n);
  ASSERT_TRUE(D.T != nullptr && D.SA != nullptr && D.a != nullptr && D.lcp != nullptr);
  std::vector<int> sa = naive_suffix_array(t);
  expect_ints("SA", D.SA, sa);
  expect_ints("a", D.a, inverse(sa));
  expect_ints("lcp", D.lcp, naive_lcp(t, sa));

  EXPECT_STREQ(D.SA.name.c_str(), "sa_db.txt");
  EXPECT_STREQ(D.a.name.c_str(), "a_db.txt");
  EXPECT_STREQ(D.lcp.name.c_str(), "lcp_db.txt");
  expect_file_holds(D.SA.name.c_str(), D.SA, n);
  expect_file_holds(D.lcp.name.c_str(), D.lcp, n);

  // The sort works on a private copy of the text, whose room reads 0 again;
  // the file keeps the text.
  bytes want(t);
  want.resize(n + overshoot, 0);
  EXPECT_EQ(bytes(D.T.data(), D.T.data() + n + overshoot), want) << "text or room in the mapping";
  std::string file = read_file(D.T.name.c_str());
  EXPECT_EQ(bytes(file.begin(), file.begin() + n), t) << "text in the t_ file";
  EXPECT_EQ(curmem, 13LL * n + overshoot);

  ASSERT_TRUE(D.a.staged);
  unmap_backing(&D.a);
  expect_file_holds(D.a.name.c_str(), inverse(sa).data(), n);
}

// The "b_" file belongs to a later stage; it is made here so that
// delete_database can remove all five files.
static void release(database* D) {
  D->b.fd = open_truncate(D->b.name.c_str(), 4 * D->n);
  D->b.at = NULL;
  delete_and_expect_only(D, DB);
}

struct worked_example {
  std::string content;
  std::vector<int> sa, a, lcp;
};

TEST_F(TempDirTest, BuildsTheWorkedExamples) {
  const worked_example examples[] = {
      {"x", {1, 0}, {1, 0}, {0, 0}},
      {"ab\nab\nb\n", {8, 7, 2, 5, 0, 3, 6, 1, 4}, {4, 7, 2, 5, 8, 3, 6, 1, 0}, {0, 0, 1, 1, 0, 3, 0, 2, 2}},
  };
  for (const worked_example& e : examples)
    for (int threads : THREAD_COUNTS) {
      SCOPED_TRACE(e.content + ", threads " + std::to_string(threads));
      database D;
      build_index(e.content, &D, threads);
      ASSERT_EQ(D.n, (int)e.sa.size());
      expect_ints("SA", D.SA, e.sa);
      expect_ints("a", D.a, e.a);
      expect_ints("lcp", D.lcp, e.lcp);
      check_index(D, e.content);
      release(&D);
    }
}

TEST_F(TempDirTest, MatchesTheNaiveConstructionOnRandomTexts) {
  std::string high = "a";
  for (int ch = 0x80; ch <= 0xFF; ch++) high += (char)ch;
  const std::vector<alphabet_kind> kinds = {
      {"binary", "ab"},
      {"four letters", "acgt"},
      {"one repeated byte", "a"},
      {"bytes from 0x80 up", high},
      {"lines", "ab\n"},
      {"short lines", "a\n\n"},
  };
  for (const random_case& c : random_cases(kinds, {1, 2, 5, 32, 33, 400, 2000}, 104729u))
    for (int threads : THREAD_COUNTS) {
      SCOPED_TRACE(c.name + ", threads " + std::to_string(threads));
      database D;
      build_index(c.content, &D, threads);
      check_index(D, c.content);
      release(&D);
    }
}

// The common prefixes are compared 8 bytes at a time: a repeat of every length
// from 0 to 25 (words ended just before, at and just after a mismatch), placed
// at every offset modulo 8 in both of its occurrences, and a repeat that runs
// into the closing 0 byte.
TEST_F(TempDirTest, LcpValuesAroundTheWordWidthAtEveryAlignment) {
  for (int length = 0; length <= 25; length++) {
    for (int shift = 0; shift < 8; shift++) {
      const std::string repeat = random_bytes(1000u * length + shift, "ab", length);
      const std::string content = std::string(shift, 'x') + repeat + "c" + std::string(7 - shift / 2, 'y') +
                                  repeat + "d\n" + repeat;
      SCOPED_TRACE("repeat length " + std::to_string(length) + ", shift " + std::to_string(shift) +
                   ", seed " + std::to_string(1000u * length + shift));
      database D;
      build_index(content, &D, 1);
      check_index(D, content);
      release(&D);
    }
  }
}
