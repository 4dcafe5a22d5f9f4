// Correction terms: on the worked examples, and on random texts through the
// property that makes them useful: for every lcp-interval, its size minus the
// terms at its inner positions is the number of distinct strings in it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "ranges/correction_terms.h"
#include "index/database.h"
#include "base/accounting.h"
#include "base/scratch_file.h"
#include "naive_index.h"
#include "index/preprocess.h"
#include "rmq/RMQ_n_1_alstrup.h"
#include "rmq/RMQ_nlogn_1.h"
#include "test_support.h"

static const char* const DB = "db.txt";

// Thread counts the pairs are counted on: the one-core path, and splits of
// the suffix array into stretches of one or a few positions on small texts.
static const int THREAD_COUNTS[] = {1, 2, 3, 7};

static run_settings on_threads(int threads) {
  run_settings settings;
  settings.threads = threads;
  return settings;
}

// Writes the database and runs the stages before calculate_c as the driver
// does. A stale, longer "b_" file of junk, as an aborted run leaves it, must
// not leak into the last-occurrence table.
static void index_database(const std::string& content, database* D) {
  load_database(DB, content, D);
  preprocess(D, run_settings());
  write_file("b_db.txt", std::string(4 * D->n + 64, '\xff'));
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
  return {std::vector<int>(D.SA.data(), D.SA.data() + D.n), std::vector<int>(D.lcp.data(), D.lcp.data() + D.n), read_file(D.SA.name.c_str())};
}

static void check_state_after(const database& D, const std::string& content, const stage_inputs& in,
                              const int* C) {
  const int n = D.n;
  EXPECT_EQ(D.T, nullptr);
  EXPECT_EQ(D.SA, nullptr);
  ASSERT_TRUE(D.lcp != nullptr && D.a != nullptr && D.b != nullptr);
  expect_ints("lcp", D.lcp, in.lcp);
  EXPECT_EQ(read_file(D.SA.name.c_str()), in.sa_file) << "the sa_ file is unchanged";
  std::vector<int> word = naive_string_numbers(content);
  expect_ints("string number", D.a, word);
  expect_ints("last", D.b, naive_last_table(in.sa, word));
  EXPECT_STREQ(D.b.name.c_str(), "b_db.txt");
  std::string b_file = read_file(D.b.name.c_str());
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
  delete_and_expect_only(D, DB);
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
    int* C = calculate_c(&D, run_settings());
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

TEST_F(TempDirTest, CountsDistinctStringsOfEveryLcpIntervalOnRandomTexts) {
  const std::vector<alphabet_kind> kinds = {
      {"binary lines", "ab\n"},
      {"one letter", "a\n"},
      {"many empty lines", "abc\n\n\n"},
      {"long lines", "acgtacgtacgtacgt\n"},
      {"empty lines only", "\n"},
      {"one line", "ab"},
  };
  for (const random_case& c : random_cases(kinds, {1, 2, 3, 31, 32, 33, 64, 65, 97, 600}, 7727u)) {
    SCOPED_TRACE(c.name);
    database D;
    index_database(c.content, &D);
    stage_inputs in = inputs_of(D);
    int* C = calculate_c(&D, run_settings());
    check_state_after(D, c.content, in, C);
    check_every_lcp_interval(in, naive_string_numbers(c.content), C);
    release(&D, C);
  }
}

// The terms by their first method: one range-minimum query over lcp for every
// pair of a suffix and the previous suffix of the same string.
static std::vector<int> terms_by_queries(const stage_inputs& in, const std::vector<int>& word, RMQ* rmq) {
  std::vector<int> C(in.sa.size(), 0), last(in.sa.size(), 0);
  for (size_t j = 0; j < in.sa.size(); j++) {
    int w = word[in.sa[j]];
    if (last[w] > 0) C[rmq->query(last[w], (DTidx)j)]++;
    last[w] = (int)j + 1;
  }
  return C;
}

// The terms by the sparse table, which answers the leftmost minimum as the
// stack does.
static std::vector<int> terms_by_sparse_table(const stage_inputs& in, const std::vector<int>& word) {
  const int n = (int)in.sa.size();
  std::vector<DTidx> identity(n);
  for (int k = 0; k < n; k++) identity[k] = k;
  std::vector<int> lcp = in.lcp;
  RMQ_nlogn_1 table(lcp.data(), identity.data(), n);
  return terms_by_queries(in, word, &table);
}

// Against both range-minimum structures, on texts long enough to cross the
// blocks of suffix-array positions and of the rank directory, and with runs
// of one byte whose stack of open minima grows deep. The sparse table answers
// the leftmost minimum, as the stack does, so its terms agree entry by entry;
// the blocked structure may pick another position of the same minimum, so
// its terms only agree in their sums over every lcp-interval.
TEST_F(TempDirTest, AgreesWithTheRangeMinimumQueries) {
  std::vector<random_case> cases = random_cases(
      {
          {"binary lines", "ab\n"},
          {"four-letter lines", "acgtacgtacgtacgtacgtacgtacgtacgtacgt\n"},
          {"short lines", "ab\n\n"},
      },
      {191, 192, 193, 4095, 4096, 4097, 9000, 20000}, 4421u);
  cases.push_back({"one run of 5000 bytes", std::string(5000, 'a'), 0});
  cases.push_back({"runs in lines", std::string(3000, 'a') + "\n" + std::string(2500, 'a') + "b\n", 0});
  for (const random_case& c : cases) {
    SCOPED_TRACE(c.name);
    database D;
    index_database(c.content, &D);
    stage_inputs in = inputs_of(D);
    const int n = D.n;
    std::vector<int> word = naive_string_numbers(c.content);
    std::vector<int> by_table = terms_by_sparse_table(in, word), by_blocks;
    {
      std::vector<int> lcp = in.lcp;
      RMQ_n_1_alstrup blocked(lcp.data(), n);
      by_blocks = terms_by_queries(in, word, &blocked);
    }
    int* C = calculate_c(&D, run_settings());
    expect_ints("C against the sparse table", C, by_table);
    if (n <= 4200) check_every_lcp_interval(in, word, by_blocks.data());
    release(&D, C);
  }
}

// On every thread count the same terms, entry by entry, as the sparse table
// gives, and the same string numbers and last-occurrence table. The texts
// run from one byte (fewer positions than threads: empty stretches) up; on
// the small ones with several threads nearly every pair has its two
// suffixes in different stretches, often with whole stretches between them,
// as it has for the string whose suffixes lie at both ends of the suffix
// array (its separator sorts first, its b's last).
TEST_F(TempDirTest, CountsTheSameTermsOnAnyNumberOfThreads) {
  std::vector<random_case> cases = random_cases(
      {
          {"binary lines", "ab\n"},
          {"four-letter lines", "acgtacgtacgtacgtacgt\n"},
          {"short lines", "ab\n\n"},
          {"one line", "ab"},
      },
      {1, 2, 3, 5, 9, 40, 200, 4097, 20000}, 8117u);
  cases.push_back({"empty line", "\n", 0});
  cases.push_back({"worked example", "ab\nab\nb\n", 0});
  cases.push_back({"suffixes at both ends", std::string(3000, 'a') + "\n" + std::string(40, 'b') + "\n", 0});
  cases.push_back({"one run of 5000 bytes", std::string(5000, 'a'), 0});
  for (const random_case& c : cases) {
    for (int threads : THREAD_COUNTS) {
      SCOPED_TRACE(c.name + ", " + std::to_string(threads) + " threads");
      database D;
      index_database(c.content, &D);
      stage_inputs in = inputs_of(D);
      std::vector<int> want = terms_by_sparse_table(in, naive_string_numbers(c.content));
      int* C = calculate_c(&D, on_threads(threads));
      expect_ints("C against the sparse table", C, want);
      check_state_after(D, c.content, in, C);
      release(&D, C);
    }
    if (HasFailure()) return;
  }
}

// Strings grouped into samples of 1 to 4 adjacent strings, drawn with seed:
// the sample of every string, and the unit of every text position (its
// string's sample; the terminator, one past the last string, a sample of
// its own).
struct sample_grouping {
  std::vector<int> sample_of;
  int samples;
  std::vector<int> unit;
};

static sample_grouping group_strings(const std::vector<int>& word, int strings, unsigned seed) {
  sample_grouping g = {{}, 0, {}};
  std::mt19937 rng(seed);
  while ((int)g.sample_of.size() < strings) {
    for (int k = 1 + (int)(rng() % 4); k > 0 && (int)g.sample_of.size() < strings; k--) g.sample_of.push_back(g.samples);
    g.samples++;
  }
  for (int w : word) g.unit.push_back(w < strings ? g.sample_of[w] : g.samples);
  return g;
}

// Counting samples: on every thread count the same terms as the sparse
// table gives for pairs of one sample, and on the small texts every
// lcp-interval's size less its terms is its number of distinct samples. The
// texts have lines of every kind (empty ones too), each ended by its
// newline, as a database of samples has them.
TEST_F(TempDirTest, CountsSamplesWhenStringsAreGroupedIntoSamples) {
  std::vector<random_case> cases = random_cases(
      {
          {"binary lines", "ab\n"},
          {"four-letter lines", "acgtacgtacgtacgtacgt\n"},
          {"short lines", "ab\n\n"},
      },
      {1, 2, 9, 40, 200, 4097, 20000}, 9173u);
  cases.push_back({"worked example", "ab\nab\nb\n", 0});
  cases.push_back({"runs in lines", std::string(3000, 'a') + "\n" + std::string(40, 'a') + "\n", 0});
  for (random_case& c : cases) {
    if (c.content.back() != '\n') c.content += '\n';
    const std::vector<int> word = naive_string_numbers(c.content);
    const int strings = (int)std::count(c.content.begin(), c.content.end(), '\n');
    const sample_grouping g = group_strings(word, strings, c.seed);
    for (int threads : THREAD_COUNTS) {
      SCOPED_TRACE(c.name + ", " + std::to_string(threads) + " threads, " + std::to_string(g.samples) + " samples");
      database D;
      index_database(c.content, &D);
      std::vector<int> sample_of = g.sample_of;
      D.sample_of.at = sample_of.data();  // held by the test, as the reading would map it
      D.strings = strings;
      D.samples = g.samples;
      stage_inputs in = inputs_of(D);
      std::vector<int> want = terms_by_sparse_table(in, g.unit);
      int* C = calculate_c(&D, on_threads(threads));
      expect_ints("C against the sparse table", C, want);
      expect_ints("string number", D.a, word);
      expect_ints("last", D.b, naive_last_table(in.sa, g.unit));
      if (D.n <= 4200) check_every_lcp_interval(in, g.unit, C);
      D.sample_of.at = nullptr;
      release(&D, C);
    }
    if (HasFailure()) return;
  }
}

TEST_F(TempDirTest, ReportsAMissingSuffixArrayFile) {
  database D;
  index_database("ab\nb\n", &D);
  ASSERT_EQ(rename(D.SA.name.c_str(), "aside"), 0);
  EXPECT_EXIT(
      {
        stdout_to_file("stdout.txt");
        calculate_c(&D, run_settings());
      },
      testing::ExitedWithCode(1), "^could not open SA file\n$");
  EXPECT_EQ(read_file("stdout.txt"), "");
  ASSERT_EQ(rename("aside", D.SA.name.c_str()), 0);
  ASSERT_EQ(remove("stdout.txt"), 0);
  // The child failed; here the record is still as preprocess left it.
  D.b.fd = open_truncate(D.b.name.c_str(), 4 * D.n);
  delete_and_expect_only(&D, DB);
}
