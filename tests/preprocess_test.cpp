// Suffix array, rank array and LCP array of a database, built on real backing
// files and compared with a naive construction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "datastructures.h"
#include "globals.h"
#include "preprocess.h"
#include "read_database.h"
#include "test_support.h"

typedef std::vector<unsigned char> bytes;

static const char* const DB = "db.txt";

// The text a database file becomes: newlines as SEPARATOR, then the 0 byte.
static bytes text_of(const std::string& content) {
  bytes t(content.begin(), content.end());
  for (unsigned char& ch : t)
    if (ch == '\n') ch = SEPARATOR;
  t.push_back(0);
  return t;
}

// All suffixes of t sorted as unsigned byte strings.
static std::vector<int> naive_suffix_array(const bytes& t) {
  std::vector<int> sa(t.size());
  std::iota(sa.begin(), sa.end(), 0);
  std::sort(sa.begin(), sa.end(), [&t](int i, int j) {
    return std::lexicographical_compare(t.begin() + i, t.end(), t.begin() + j, t.end());
  });
  return sa;
}

static std::vector<int> inverse(const std::vector<int>& sa) {
  std::vector<int> rank(sa.size());
  for (size_t k = 0; k < sa.size(); k++) rank[sa[k]] = (int)k;
  return rank;
}

// lcp[k]: equal bytes at the starts of the suffixes SA[k-1] and SA[k].
static std::vector<int> naive_lcp(const bytes& t, const std::vector<int>& sa) {
  std::vector<int> lcp(sa.size(), 0);
  for (size_t k = 1; k < sa.size(); k++) {
    size_t i = sa[k - 1], j = sa[k];
    while (i < t.size() && j < t.size() && t[i] == t[j]) i++, j++;
    lcp[k] = (int)(i - sa[k - 1]);
  }
  return lcp;
}

// Reports the first entry where got[0..want.size()) differs from want.
static void expect_ints(const char* what, const int* got, const std::vector<int>& want) {
  for (size_t k = 0; k < want.size(); k++)
    if (got[k] != want[k]) {
      ADD_FAILURE() << what << "[" << k << "]: got " << got[k] << ", want " << want[k];
      return;
    }
}

static void expect_file_holds(const char* fname, const int* array, int n) {
  std::string file = read_file(fname);
  ASSERT_EQ(file.size(), 4 * (size_t)n) << fname;
  EXPECT_EQ(memcmp(file.data(), array, 4 * n), 0) << fname << " differs from its mapping";
}

// Writes the database, reads it as the driver does, fills the sorter's room
// with junk (it must read 0 again after sorting) and builds the index.
static void build_index(const std::string& content, database* D) {
  write_file(DB, content);
  *D = database{};
  snprintf(D->db_name, sizeof D->db_name, "%s", DB);
  read_database(DB, D);
  memset(D->T + D->n, 0xEE, overshoot);
  preprocess(D);
}

// SA, a and lcp against the naive construction; files, text and accounting.
static void check_index(const database& D, const std::string& content) {
  bytes t = text_of(content);
  const int n = (int)t.size();
  ASSERT_EQ(D.n, n);
  ASSERT_TRUE(D.T != nullptr && D.SA != nullptr && D.a != nullptr && D.lcp != nullptr);
  std::vector<int> sa = naive_suffix_array(t);
  expect_ints("SA", D.SA, sa);
  expect_ints("a", D.a, inverse(sa));
  expect_ints("lcp", D.lcp, naive_lcp(t, sa));

  EXPECT_STREQ(D.sa_filename, "sa_db.txt");
  EXPECT_STREQ(D.a_filename, "a_db.txt");
  EXPECT_STREQ(D.lcp_filename, "lcp_db.txt");
  expect_file_holds(D.sa_filename, D.SA, n);
  expect_file_holds(D.a_filename, D.a, n);
  expect_file_holds(D.lcp_filename, D.lcp, n);

  bytes want(t);
  want.resize(n + overshoot, 0);  // the room behind the text reads 0 again
  EXPECT_EQ(bytes(D.T, D.T + n + overshoot), want) << "text or room in the mapping";
  std::string file = read_file(D.t_filename);
  EXPECT_EQ(bytes(file.begin(), file.end()), want) << "text or room in the t_ file";
  EXPECT_EQ(curmem, 13LL * n + overshoot);
}

// The "b_" file belongs to a later stage; it is made here so that
// delete_database can remove all five files.
static void release(database* D) {
  D->b_fd = open_truncate("b_", D->db_name, D->b_filename, 4 * D->n);
  D->b = NULL;
  delete_database(D);
  EXPECT_EQ(curmem, 0);
  EXPECT_EQ(list_dir("."), std::vector<std::string>{DB});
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
  for (const worked_example& e : examples) {
    SCOPED_TRACE(e.content);
    database D;
    build_index(e.content, &D);
    ASSERT_EQ(D.n, (int)e.sa.size());
    expect_ints("SA", D.SA, e.sa);
    expect_ints("a", D.a, e.a);
    expect_ints("lcp", D.lcp, e.lcp);
    check_index(D, e.content);
    release(&D);
  }
}

static std::string random_content(const std::string& alphabet, int len, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  std::string s(len, ' ');
  for (char& ch : s) ch = alphabet[pick(gen)];
  return s;
}

TEST_F(TempDirTest, MatchesTheNaiveConstructionOnRandomTexts) {
  std::string high = "a";
  for (int ch = 0x80; ch <= 0xFF; ch++) high += (char)ch;
  const struct {
    const char* label;
    std::string alphabet;
  } kinds[] = {
      {"binary", "ab"},
      {"four letters", "acgt"},
      {"one repeated byte", "a"},
      {"bytes from 0x80 up", high},
      {"lines", "ab\n"},
      {"short lines", "a\n\n"},
  };
  const int lengths[] = {1, 2, 5, 32, 33, 400, 2000};
  for (const auto& kind : kinds)
    for (int len : lengths) {
      unsigned seed = 104729u * (unsigned)len + (unsigned)kind.alphabet.size();
      std::string content = random_content(kind.alphabet, len, seed);
      SCOPED_TRACE(std::string(kind.label) + ", length " + std::to_string(len) + ", seed " + std::to_string(seed));
      database D;
      build_index(content, &D);
      check_index(D, content);
      release(&D);
    }
}
