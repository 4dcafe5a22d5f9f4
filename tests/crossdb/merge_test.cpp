// merge: the result's length ranges are narrowed to the lengths whose
// substrings also qualify in a later database; checked on the worked example
// and, through do_match and rewrite, against line frequencies counted by
// brute force.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "base/accounting.h"
#include "index/text.h"
#include "crossdb/match.h"
#include "crossdb/merge.h"
#include "naive_index.h"
#include "crossdb/rewrite.h"
#include "test_support.h"

namespace {

const char* const COUNTS_FILE = "c_res";

// The strings of a text: the runs between SEPARATORs before the closing 0.
std::vector<std::string> strings_of(const std::string& text) {
  std::vector<std::string> out(1);
  for (size_t k = 0; k + 1 < text.size(); k++) {
    if (text[k] == (char)SEPARATOR) out.emplace_back();
    else out.back() += text[k];
  }
  return out;
}

int frequency(const std::vector<std::string>& strings, const std::string& w) {
  int f = 0;
  for (const std::string& s : strings) f += s.find(w) != std::string::npos;
  return f;
}

std::string text_of(const database* D) { return std::string((const char*)D->T.at, D->n); }

// The prefix of length L of the suffix at suffix-array position q.
std::string substring(const database* D, int q, int L) {
  return std::string((const char*)D->T.at + D->SA[q], L);
}

// Bytes from text position j up to the next SEPARATOR or the closing 0.
int distance_to_string_end(const database* D, int j) {
  int d = 0;
  while (D->T[j + d] > SEPARATOR) d++;
  return d;
}

// Gives D the ranges a, b (malloc'd) by brute force: L in a[q]..b[q] when
// L > lcp[q], the prefix stays inside one string, and its frequency lies in
// minf..maxf; n + 2 in a marks an empty range.
void add_naive_ranges(database* D, int minf, int maxf) {
  const std::vector<std::string> strings = strings_of(text_of(D));
  D->minf = minf;
  D->maxf = maxf;
  D->a.at = (int*)malloc(4 * D->n);
  D->b.at = (int*)malloc(4 * D->n);
  for (int q = 0; q < D->n; q++) {
    D->a[q] = D->n + 2;
    D->b[q] = 0;
    int end = distance_to_string_end(D, D->SA[q]);
    for (int L = D->lcp[q] + 1; L <= end; L++) {
      int f = frequency(strings, substring(D, q, L));
      if (minf <= f && f <= maxf) {
        D->a[q] = std::min(D->a[q], L);
        D->b[q] = std::max(D->b[q], L);
      }
    }
  }
}

// One range per result position, empty when lo > hi.
struct range {
  int lo;
  int hi;
};

std::string describe(range r) {
  if (r.lo > r.hi) return "empty";
  return std::to_string(r.lo) + ".." + std::to_string(r.hi);
}

// First result position whose range differs from want, with both; "" if none.
std::string first_difference(const std::vector<range>& want, const database* D) {
  for (int q = 0; q < D->n; q++) {
    range got = {D->a[q], D->b[q]};
    bool same = (want[q].lo > want[q].hi && got.lo > got.hi) ||
                (want[q].lo == got.lo && want[q].hi == got.hi);
    if (!same)
      return "position " + std::to_string(q) + ": want " + describe(want[q]) + ", got " +
             describe(got);
  }
  return "";
}

class MergeTest : public TempDirTest {};

// Worked example: result lines "ab" and "b" without final newline (N = 5,
// minf 1, maxf 2), later database the line "b" without newline (m = 2).
TEST_F(MergeTest, WorkedExample) {
  struct example {
    int minf, maxf;
    std::vector<range> want;
  };
  const range none = {1, 0};
  const example examples[] = {
      {1, 1, {none, none, none, {1, 1}, none}},  // 'a' and 'ab' are not in the later line
      {0, 0, {none, none, {1, 2}, none, none}},  // 'b' is
  };
  for (const example& ex : examples) {
    SCOPED_TRACE("later minf " + std::to_string(ex.minf));
    database* D1 = naive_database(std::string("ab\1b", 4) + '\0');
    add_naive_ranges(D1, 1, 2);
    ASSERT_EQ(first_difference({none, none, {1, 2}, {1, 1}, none}, D1), "") << "setup";
    D1->c.name = COUNTS_FILE;
    database* D2 = naive_database(std::string("b") + '\0');
    add_naive_ranges(D2, ex.minf, ex.maxf);
    const std::string counts = bytes_of({0, 1, 0, 0, 1, 0});
    write_file(COUNTS_FILE, counts);
    write_file("merge.tmp", bytes_of({4, 0}));
    long long mem = curmem;

    merge(D1, D2, run_settings());

    EXPECT_EQ(first_difference(ex.want, D1), "");
    if (ex.minf == 1) {
      EXPECT_EQ(D1->a[2], 6);
      EXPECT_EQ(D1->b[2], 0);
    } else {
      EXPECT_EQ(D1->a[3], 2);
    }
    EXPECT_FALSE(file_exists("merge.tmp"));
    EXPECT_EQ(read_file(COUNTS_FILE), counts);
    EXPECT_EQ(curmem, mem);
    release_naive_database(D1);
    release_naive_database(D2);
  }
}

// The result database with child table, suffix links and its ranges.
database* result_index(const std::string& text, int minf, int maxf) {
  database* D = result_database(text);
  add_naive_ranges(D, minf, maxf);
  D->c.name = COUNTS_FILE;
  return D;
}

struct later_db {
  std::string text;
  int minf, maxf;
};

// Matches and rewrites the later database against D1, as the driver's
// phases do, with the counts written to the counts file; gives it its ranges.
database* matched_later(database* D1, const later_db& later) {
  database* D2 = naive_database(later.text);
  std::vector<int> c(D1->n + 1);
  do_match(D1, D2, run_settings());
  back_lcp_by_file(D2);
  rewrite(D2, D1->n, c.data(), run_settings());
  write_file(COUNTS_FILE, bytes_of(c));
  add_naive_ranges(D2, later.minf, later.maxf);
  return D2;
}

void release_later(database* D2) {
  release_lcp_file(D2);
  release_naive_database(D2);
}

// Matches, rewrites and merges the later database into D1.
void merge_later(database* D1, const later_db& later) {
  database* D2 = matched_later(D1, later);
  merge(D1, D2, run_settings());
  release_later(D2);
}

// The result's ranges cut to the lengths whose substring has a frequency in
// the later database's bounds; the cut of a range is one range, since a
// frequency only falls as the substring grows.
std::vector<range> naive_merged(const database* D1, const later_db& later) {
  const std::vector<std::string> strings = strings_of(later.text);
  std::vector<range> want;
  for (int q = 0; q < D1->n; q++) {
    range r = {D1->n + 1, 0};
    for (int L = D1->a[q]; L <= D1->b[q]; L++) {
      int f = frequency(strings, substring(D1, q, L));
      if (later.minf <= f && f <= later.maxf) r = {std::min(r.lo, L), std::max(r.hi, L)};
    }
    want.push_back(r);
  }
  return want;
}

// Lines of random length (0 to 7) over alphabet, each ended by SEPARATOR.
std::string random_lines(unsigned seed, const std::string& alphabet, int lines) {
  return ::random_lines(seed, alphabet, lines, 5, 8);
}

struct merge_case {
  std::string name;
  std::string result;
  int minf, maxf;
  std::vector<later_db> later;
};

std::vector<merge_case> merge_cases() {
  const int bounds[][2] = {{1, 1}, {1, 2}, {2, 100}, {3, 3}, {0, 0}, {0, 1}, {0, 2}};
  std::vector<merge_case> cases;
  for (unsigned seed = 1; seed <= 35; seed++) {
    const int* b1 = bounds[seed % 4];  // the result's minf is at least 1
    const int* b2 = bounds[seed % 7];
    const int* b3 = bounds[(seed / 7) % 7];
    std::string s = ", seed " + std::to_string(seed);
    std::string r = random_lines(seed, "ab", 3 + seed % 5);
    std::string other = random_lines(seed + 500, "abc", 2 + seed % 6);
    std::string disjoint = random_lines(seed, "cd", 3);
    std::string no_final_newline = random_text(seed + 900, std::string("\1ab"), seed % 30 + 1);
    std::string high = random_lines(seed, "\x80\xff" "a", 4);
    std::string high2 = random_lines(seed + 77, "\x80\xff", 5);
    cases.push_back({"random lines" + s, r, b1[0], b1[1], {{other, b2[0], b2[1]}}});
    cases.push_back({"equal texts" + s, r, b1[0], b1[1], {{r, b1[0], b1[1]}}});
    cases.push_back({"disjoint bytes" + s, r, b1[0], b1[1], {{disjoint, b2[0], b2[1]}}});
    cases.push_back({"no final newline" + s, no_final_newline, b1[0], b1[1],
                     {{other, b2[0], b2[1]}}});
    cases.push_back({"high bytes" + s, high, b1[0], b1[1], {{high2, b2[0], b2[1]}}});
    cases.push_back({"two later databases" + s, r, b1[0], b1[1],
                     {{other, b2[0], b2[1]}, {no_final_newline, b3[0], b3[1]}}});
  }
  return cases;
}

TEST_F(MergeTest, RandomMergesAgainstBruteForce) {
  for (const merge_case& mc : merge_cases()) {
    SCOPED_TRACE(mc.name);
    database* D1 = result_index(mc.result, mc.minf, mc.maxf);
    long long mem = curmem;
    for (size_t k = 0; k < mc.later.size(); k++) {
      std::vector<range> want = naive_merged(D1, mc.later[k]);
      merge_later(D1, mc.later[k]);
      EXPECT_EQ(first_difference(want, D1), "") << "later database " << k;
      EXPECT_FALSE(file_exists("merge.tmp"));
    }
    EXPECT_EQ(curmem, mem);
    unlink(COUNTS_FILE);
    release_naive_database(D1);
  }
}

run_settings on_threads(int threads) {
  run_settings s;
  s.threads = threads;
  return s;
}

// The result's ranges after a merge on `threads` threads, a then b, from
// the ranges a0, b0 and the codes file `codes`.
std::vector<int> merged_on(int threads, database* D1, database* D2, const std::vector<int>& a0,
                           const std::vector<int>& b0, const std::string& codes) {
  std::copy(a0.begin(), a0.end(), D1->a.data());
  std::copy(b0.begin(), b0.end(), D1->b.data());
  write_file("merge.tmp", codes);
  merge(D1, D2, on_threads(threads));
  std::vector<int> ab(D1->a.data(), D1->a.data() + D1->n);
  ab.insert(ab.end(), D1->b.data(), D1->b.data() + D1->n);
  return ab;
}

// On threads the walk is cut into stretches of result positions, each with
// what comes in from the stretches above: the ranges must be those of one
// thread byte for byte, also empty ones. A later database much smaller than
// the result leaves long runs of gaps without later suffixes, across whole
// stretches; one as large or larger puts several into most gaps; a byte
// above all of the result's fills gap N, at the top of the first stretch;
// a result of a few positions gets stretches of one position each.
TEST_F(MergeTest, ThreadsGiveTheOneThreadRanges) {
  // Wide result ranges (1 to 1000) hold many lengths the pieces from above
  // can reach.
  const int bounds[][2] = {{1, 1000}, {1, 3}, {2, 100}, {0, 0}, {0, 2}, {3, 3}, {1, 1}};
  const int thread_counts[] = {2, 3, 4, 7, 64};
  for (unsigned seed = 1; seed <= 30; seed++) {
    const int* b1 = bounds[seed % 3];
    const int* b2 = bounds[seed / 2 % 7];
    const std::string alphabet = seed % 2 ? "ab" : "abc";
    const std::string result = seed % 10 == 0 ? random_lines(seed, alphabet, 3)
                                              : ::random_lines(seed, alphabet, 40 + seed, 7, 30);
    std::string later;
    switch (seed % 5) {
      case 0: later = ::random_lines(seed + 100, alphabet, 2, 3, 6); break;
      case 1: later = ::random_lines(seed + 100, alphabet, 8, 5, 20); break;
      case 2: later = result; break;
      case 3: later = ::random_lines(seed + 100, alphabet, 120, 7, 30); break;
      case 4: later = ::random_lines(seed + 100, alphabet + "z", 30, 7, 25); break;
    }
    SCOPED_TRACE("seed " + std::to_string(seed) + ", result of " + std::to_string(result.size()) +
                 " bytes, later of " + std::to_string(later.size()));
    database* D1 = result_index(result, b1[0], b1[1]);
    database* D2 = matched_later(D1, {later, b2[0], b2[1]});
    const std::vector<int> a0(D1->a.data(), D1->a.data() + D1->n), b0(D1->b.data(), D1->b.data() + D1->n);
    const std::string codes = read_file("merge.tmp");
    const std::vector<int> one = merged_on(1, D1, D2, a0, b0, codes);
    for (int threads : thread_counts) {
      EXPECT_EQ(merged_on(threads, D1, D2, a0, b0, codes), one) << threads << " threads";
      EXPECT_FALSE(file_exists("merge.tmp"));
    }
    release_later(D2);
    unlink(COUNTS_FILE);
    release_naive_database(D1);
  }
}

TEST_F(MergeTest, BrokenInputEndsTheRun) {
  struct failure_case {
    const char* name;
    const char* file;  // the file to cut
    int keep;          // bytes kept of it; -1 removes it
    int result_minf;
    bool aborts;  // an assertion, not a reported error
    const char* message;
  };
  const failure_case cases[] = {
      {"short code file", "merge.tmp", 4, 1, false, "unexpected end of scratch file merge.tmp"},
      {"short counts file", COUNTS_FILE, 20, 1, false, "unexpected end of scratch file c_res"},
      {"no code file", "merge.tmp", -1, 1, false, "could not open merge.tmp"},
      {"no counts file", COUNTS_FILE, -1, 1, false, "could not open file containing c"},
      {"result minf 0", "merge.tmp", 8, 0, true, "D1->minf > 0"},
  };
  for (const failure_case& fc : cases) {
    SCOPED_TRACE(fc.name);
    database* D1 = naive_database(std::string("ab\1b", 4) + '\0');
    add_naive_ranges(D1, fc.result_minf, 2);
    D1->c.name = COUNTS_FILE;
    database* D2 = naive_database(std::string("b") + '\0');
    add_naive_ranges(D2, 1, 1);
    write_file(COUNTS_FILE, bytes_of({0, 1, 0, 0, 1, 0}));
    write_file("merge.tmp", bytes_of({4, 0}));
    if (fc.keep < 0) unlink(fc.file);
    else ASSERT_EQ(truncate(fc.file, fc.keep), 0);
    std::function<bool(int)> ends = ::testing::ExitedWithCode(1);
    if (fc.aborts) ends = ::testing::KilledBySignal(SIGABRT);
    EXPECT_EXIT(
        {
          stderr_only();
          merge(D1, D2, run_settings());
        },
        ends, fc.message);
    release_naive_database(D1);
    release_naive_database(D2);
  }
}

}  // namespace
