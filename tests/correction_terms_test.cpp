// Correction terms: on the worked examples, and on random texts through the
// property that makes them useful: for every lcp-interval, its size minus the
// terms at its inner positions is the number of distinct strings in it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "correction_terms.h"
#include "datastructures.h"
#include "globals.h"
#include "preprocess.h"
#include "read_database.h"
#include "test_support.h"

static const char* const DB = "db.txt";

// Reports the first entry where got[0..want.size()) differs from want.
static void expect_ints(const char* what, const int* got, const std::vector<int>& want) {
  for (size_t k = 0; k < want.size(); k++)
    if (got[k] != want[k]) {
      ADD_FAILURE() << what << "[" << k << "]: got " << got[k] << ", want " << want[k];
      return;
    }
}

// Writes the database and runs the stages before calculate_c as the driver
// does. A stale, longer "b_" file of junk, as an aborted run leaves it, must
// not leak into the last-occurrence table.
static void index_database(const std::string& content, database* D) {
  write_file(DB, content);
  *D = database{};
  snprintf(D->db_name, sizeof D->db_name, "%s", DB);
  read_database(DB, D);
  preprocess(D);
  write_file("b_db.txt", std::string(4 * D->n + 64, '\xff'));
}

// String number of every text position: the separators before it.
static std::vector<int> naive_string_numbers(const std::string& content) {
  std::vector<int> w;
  int seen = 0;
  for (char ch : content) {
    w.push_back(seen);
    if (ch == '\n') seen++;
  }
  w.push_back(seen);  // the terminator
  return w;
}

// last[w] = 1 + the largest suffix-array position holding a suffix of string w.
static std::vector<int> naive_last_table(const std::vector<int>& sa, const std::vector<int>& word) {
  std::vector<int> last(sa.size(), 0);
  for (size_t k = 0; k < sa.size(); k++) last[word[sa[k]]] = (int)k + 1;
  return last;
}

// The state calculate_c leaves, checked against the inputs it was given.
struct stage_inputs {
  std::vector<int> sa, lcp;
  std::string sa_file;
};

static stage_inputs inputs_of(const database& D) {
  return {std::vector<int>(D.SA, D.SA + D.n), std::vector<int>(D.lcp, D.lcp + D.n), read_file(D.sa_filename)};
}

static void check_state_after(const database& D, const std::string& content, const stage_inputs& in,
                              const int* C) {
  const int n = D.n;
  EXPECT_EQ(D.T, nullptr);
  EXPECT_EQ(D.SA, nullptr);
  ASSERT_TRUE(D.lcp != nullptr && D.a != nullptr && D.b != nullptr);
  expect_ints("lcp", D.lcp, in.lcp);
  EXPECT_EQ(read_file(D.sa_filename), in.sa_file) << "the sa_ file is unchanged";
  std::vector<int> word = naive_string_numbers(content);
  expect_ints("string number", D.a, word);
  expect_ints("last", D.b, naive_last_table(in.sa, word));
  EXPECT_STREQ(D.b_filename, "b_db.txt");
  std::string b_file = read_file(D.b_filename);
  ASSERT_EQ(b_file.size(), 4 * (size_t)n);
  EXPECT_EQ(memcmp(b_file.data(), D.b, 4 * n), 0) << "the shared mapping of b reaches its file";

  EXPECT_EQ(C[0], 0);
  long long sum = 0;
  for (int k = 0; k < n; k++) sum += C[k];
  EXPECT_EQ(sum, n - (long long)std::set<int>(word.begin(), word.end()).size());
  EXPECT_EQ(curmem, 16LL * n) << "lcp, a, b mapped and C held";
}

static void release(database* D, int* C) {
  my_free(C, 4 * D->n);
  delete_database(D);
  EXPECT_EQ(curmem, 0);
  EXPECT_EQ(list_dir("."), std::vector<std::string>{DB});
}

struct worked_example {
  std::string content;
  std::vector<int> C, last, word;
};

TEST_F(TempDirTest, CountsTheWorkedExamples) {
  const worked_example examples[] = {
      {"ab\nab\nb\n", {0, 0, 0, 0, 3, 0, 2, 0, 0}, {8, 9, 7, 1, 0, 0, 0, 0, 0}, {0, 0, 0, 1, 1, 1, 2, 2, 3}},
      {"x", {0, 1}, {2, 0}, {0, 0}},
      {"a\n\nb", {0, 1, 0, 1, 0}, {4, 3, 5, 0, 0}, {0, 0, 1, 2, 2}},
  };
  for (const worked_example& e : examples) {
    SCOPED_TRACE(e.content);
    database D;
    index_database(e.content, &D);
    stage_inputs in = inputs_of(D);
    int* C = calculate_c(&D);
    ASSERT_EQ(D.n, (int)e.C.size());
    expect_ints("C", C, e.C);
    expect_ints("last", D.b, e.last);
    expect_ints("string number", D.a, e.word);
    check_state_after(D, e.content, in, C);
    release(&D, C);
  }
}

// Every lcp-interval [i..j] (i < j) by its definition: the smallest lcp in
// i+1..j is its l-value L, and the lcp just outside on both sides is below L.
static void check_every_lcp_interval(const stage_inputs& in, const std::vector<int>& word, const int* C) {
  const int n = (int)in.sa.size();
  for (int i = 0; i < n; i++) {
    int L = n;
    long long terms = 0;
    std::set<int> strings = {word[in.sa[i]]};
    for (int j = i + 1; j < n; j++) {
      L = std::min(L, in.lcp[j]);
      terms += C[j];
      strings.insert(word[in.sa[j]]);
      bool left_edge = i == 0 || in.lcp[i] < L;
      bool right_edge = j == n - 1 || in.lcp[j + 1] < L;
      if (!left_edge || !right_edge) continue;
      long long counted = (j - i + 1) - terms;
      if (counted != (long long)strings.size()) {
        ADD_FAILURE() << "interval [" << i << ".." << j << "] with l-value " << L << ": formula gives "
                      << counted << " strings, naive count " << strings.size();
        return;
      }
    }
  }
}

static std::string random_content(const std::string& alphabet, int len, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  std::string s(len, ' ');
  for (char& ch : s) ch = alphabet[pick(gen)];
  return s;
}

TEST_F(TempDirTest, CountsDistinctStringsOfEveryLcpIntervalOnRandomTexts) {
  const struct {
    const char* label;
    std::string alphabet;
  } kinds[] = {
      {"binary lines", "ab\n"},
      {"one letter", "a\n"},
      {"many empty lines", "abc\n\n\n"},
      {"long lines", "acgtacgtacgtacgt\n"},
      {"empty lines only", "\n"},
      {"one line", "ab"},
  };
  const int lengths[] = {1, 2, 3, 31, 32, 33, 64, 65, 97, 600};
  for (const auto& kind : kinds)
    for (int len : lengths) {
      unsigned seed = 7727u * (unsigned)len + (unsigned)kind.alphabet.size();
      std::string content = random_content(kind.alphabet, len, seed);
      SCOPED_TRACE(std::string(kind.label) + ", length " + std::to_string(len) + ", seed " + std::to_string(seed));
      database D;
      index_database(content, &D);
      stage_inputs in = inputs_of(D);
      int* C = calculate_c(&D);
      check_state_after(D, content, in, C);
      check_every_lcp_interval(in, naive_string_numbers(content), C);
      release(&D, C);
    }
}

// In a child process: standard output goes to a file, then calculate_c runs.
static void calculate_c_reporting_to_file(database* D) {
  if (freopen("stdout.txt", "w", stdout) == NULL) abort();
  calculate_c(D);
}

TEST_F(TempDirTest, ReportsAMissingSuffixArrayFile) {
  database D;
  index_database("ab\nb\n", &D);
  ASSERT_EQ(rename(D.sa_filename, "aside"), 0);
  EXPECT_EXIT(calculate_c_reporting_to_file(&D), testing::ExitedWithCode(1), "");
  EXPECT_EQ(read_file("stdout.txt"), "could not open SA file\n");
  ASSERT_EQ(rename("aside", D.sa_filename), 0);
  ASSERT_EQ(remove("stdout.txt"), 0);
  // The child failed; here the record is still as preprocess left it.
  D.b_fd = open_truncate("b_", D.db_name, D.b_filename, 4 * D.n);
  delete_database(&D);
  EXPECT_EQ(curmem, 0);
}
