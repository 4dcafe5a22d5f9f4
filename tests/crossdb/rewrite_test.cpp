// rewrite: the match records of "merge.tmp" (gap, code per text position)
// become the codes in descending suffix order, and the result's counts array
// gets the number of later suffixes per insertion gap.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "base/accounting.h"
#include "base/int_stream.h"
#include "naive_index.h"
#include "crossdb/rewrite.h"
#include "test_support.h"

namespace {

// First index where got differs from want, with both values; "" if none.
std::string first_difference(const std::vector<int>& want, const std::vector<int>& got) {
  if (want.size() != got.size())
    return "sizes " + std::to_string(want.size()) + " and " + std::to_string(got.size());
  for (size_t k = 0; k < want.size(); k++)
    if (want[k] != got[k])
      return "index " + std::to_string(k) + ": want " + std::to_string(want[k]) + ", got " +
             std::to_string(got[k]);
  return "";
}

// The later database as preprocess leaves it: SA, and lcp mapped shared from
// its backing file "lcp_later" (rewrite unmaps it and maps it again).
database* later_database(const std::string& text) {
  database* D = naive_database(text);
  back_lcp_by_file(D);
  return D;
}

void release_later_database(database* D) {
  release_lcp_file(D);
  release_naive_database(D);
}

struct record {
  int gap;
  int code;
};

void write_records(const std::vector<record>& records) {
  std::vector<int> v;
  for (const record& r : records) {
    v.push_back(r.gap);
    v.push_back(r.code);
  }
  write_file("merge.tmp", bytes_of(v));
}

// What rewrite must leave: the counts per gap (entry k for gap N-k) and the
// codes from the last suffix-array position to the first.
struct reordering {
  std::vector<int> counts;
  std::vector<int> codes;
};

reordering naive_reordering(const database* D, int N, const std::vector<record>& records) {
  const int m = D->n;
  reordering r;
  r.counts.assign(N + 1, 0);
  std::vector<int> code_at(m);  // by text position
  for (int j = 0; j < m - 1; j++) {
    r.counts[N - records[j].gap]++;
    code_at[j] = records[j].code;
  }
  r.counts[N - 1]++;  // the terminator suffix, in gap 1
  code_at[m - 1] = 0;
  for (int k = m - 1; k >= 0; k--) r.codes.push_back(code_at[D->SA[k]]);
  return r;
}

class RewriteTest : public TempDirTest {};

TEST_F(RewriteTest, WorkedExampleTwice) {
  // Result: the lines "ab" and "b" without final newline, N = 5. Later: "b"
  // without newline, m = 2; its one record is gap 4, code 2 + 1 + 1.
  database* D = later_database(std::string("b") + '\0');
  std::vector<int> c(6, 77);
  long long mem = curmem;
  for (int call = 0; call < 2; call++) {
    SCOPED_TRACE("call " + std::to_string(call));
    write_records({{4, 4}});
    rewrite(D, 5, c.data(), run_settings());
    EXPECT_EQ(first_difference({0, 1, 0, 0, 1, 0}, c), "");
    EXPECT_EQ(first_difference({4, 0}, ints_of(read_file("merge.tmp"))), "");
    EXPECT_EQ(curmem, mem);
  }
  release_later_database(D);
}

// Later texts of the random cases; seeds above 60 give texts longer than the
// blocks of the record streams.
std::string later_text(unsigned seed) {
  static const std::string alphabets[] = {"ab", std::string("\1ab"), "acgt",
                                          "\x02\x80\xff", std::string("\1a\xc3")};
  int length = seed % 7 == 0 ? 1 : 1 + seed % 60;  // m = 2 now and then
  if (seed > 60) length = 3 * INT_STREAM_BUFFER + (int)seed;
  return random_text(seed, alphabets[seed % 5], length);
}

TEST_F(RewriteTest, RandomRecordsAgainstNaiveReordering) {
  for (unsigned seed = 1; seed <= 63; seed++) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 gen(seed);
    database* D = later_database(later_text(seed));
    const int m = D->n;
    const int N = 2 + gen() % 50;
    std::vector<record> records;
    for (int j = 0; j < m - 1; j++)
      records.push_back({1 + (int)(gen() % N), (int)(gen() % (2 * m + 2))});
    write_records(records);
    std::vector<int> lcp(D->lcp.data(), D->lcp.data() + m);
    // Counts left over from an earlier database must not leak in.
    std::vector<int> c(N + 1);
    for (int& x : c) x = (int)(gen() % 5);
    long long mem = curmem;

    rewrite(D, N, c.data(), run_settings());

    reordering want = naive_reordering(D, N, records);
    EXPECT_EQ(first_difference(want.counts, c), "") << "counts";
    EXPECT_EQ(c[N], 0);
    int total = 0;
    for (int x : c) total += x;
    EXPECT_EQ(total, m);
    EXPECT_EQ(first_difference(want.codes, ints_of(read_file("merge.tmp"))), "") << "codes";
    EXPECT_EQ(read_file("merge.tmp").size(), 4u * m);
    ASSERT_NE(D->lcp, nullptr);
    EXPECT_EQ(first_difference(lcp, std::vector<int>(D->lcp.data(), D->lcp.data() + m)), "") << "lcp";
    EXPECT_EQ(curmem, mem);
    release_later_database(D);
  }
}

struct failure_case {
  const char* name;
  bool truncate_records;  // drop the last 4 bytes of "merge.tmp"
  bool remove_records;    // no "merge.tmp" at all
  bool limit_size;        // the rewritten file (8000 bytes) cannot be written
  const char* message;
};

TEST_F(RewriteTest, BrokenRecordFileEndsTheRun) {
  const failure_case cases[] = {
      {"short read", true, false, false, "unexpected end of scratch file merge.tmp"},
      {"missing file", false, true, false, "could not open merge.tmp"},
      {"failed write", false, false, true, "merge.tmp: File too large"},
  };
  for (const failure_case& fc : cases) {
    SCOPED_TRACE(fc.name);
    database* D = later_database(random_text(5, "ab", 1999));
    const int N = 3;
    std::vector<int> ints;
    for (int j = 0; j < D->n - 1; j++) ints.insert(ints.end(), {1 + j % N, j % 4});
    std::string bytes = bytes_of(ints);
    if (fc.truncate_records) bytes.resize(bytes.size() - 4);
    write_file("merge.tmp", bytes);
    if (fc.remove_records) unlink("merge.tmp");
    std::vector<int> c(N + 1);
    EXPECT_EXIT(
        {
          stderr_only();
          if (fc.limit_size) limit_file_size();
          rewrite(D, N, c.data(), run_settings());
        },
        ::testing::ExitedWithCode(1), fc.message);
    release_later_database(D);
  }
}

}  // namespace
