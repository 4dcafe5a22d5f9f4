// Child table and interval navigation against the definitions, computed
// naively from the LCP array, on many fixed texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "childtab.h"
#include "interval_navigation.h"
#include "base/accounting.h"
#include "naive_index.h"
#include "test_support.h"

namespace {

class ChildtabTest : public TempDirTest {};
class ChildtabDeathTest : public TempDirTest {};

// up(i): the smallest q < i with lcp[q] > lcp[i] and lcp[k] >= lcp[q] for q < k < i.
int naive_up(const int* lcp, int i) {
  int best = -1;
  int inner_min = 1 << 30;  // minimum of lcp[q+1..i-1]
  for (int q = i - 1; q >= 0; q--) {
    if (lcp[q] > lcp[i] && inner_min >= lcp[q]) best = q;
    inner_min = std::min(inner_min, lcp[q]);
  }
  return best;
}

// down(i): the largest q > i with lcp[q] > lcp[i] and lcp[k] > lcp[q] for i < k < q.
int naive_down(const int* lcp, int n, int i) {
  int best = -1;
  int inner_min = 1 << 30;  // minimum of lcp[i+1..q-1]
  for (int q = i + 1; q < n; q++) {
    if (lcp[q] > lcp[i] && inner_min > lcp[q]) best = q;
    inner_min = std::min(inner_min, lcp[q]);
  }
  return best;
}

// nextl(i): the smallest q > i with lcp[q] = lcp[i] and lcp[k] > lcp[i] for i < k < q.
int naive_nextl(const int* lcp, int n, int i) {
  for (int q = i + 1; q < n; q++) {
    if (lcp[q] == lcp[i]) return q;
    if (lcp[q] < lcp[i]) return -1;
  }
  return -1;
}

// The value each entry must hold: up(k+1) where lcp falls after k, else
// nextl(k) if it exists, else down(k); 0 at n-1.
std::vector<int> storage_rule(const database* D) {
  const int n = D->n;
  std::vector<int> want(n, 0);
  for (int k = 0; k + 1 < n; k++) {
    if (D->lcp[k] > D->lcp[k + 1]) want[k] = naive_up(D->lcp, k + 1);
    else if (naive_nextl(D->lcp, n, k) != -1) want[k] = naive_nextl(D->lcp, n, k);
    else want[k] = naive_down(D->lcp, n, k);
    EXPECT_NE(want[k], -1) << "no value for entry " << k;
  }
  return want;
}

// Thread counts the table is built with besides one: splits of the suffix
// array into more parts than most sample texts have deep intervals.
const int THREAD_COUNTS[] = {1, 2, 3, 7};

// Builds the child table of a naive record whose childtab bytes are all fill,
// on threads threads, checking that the stack of n ints is released and
// accounted with n*4 bytes.
void build_childtab(database* D, unsigned char fill, int threads = 1) {
  add_result_arrays(D, fill);
  long long before = curmem;
  maxmem = curmem.load();
  run_settings settings;
  settings.threads = threads;
  create_childtab(D, settings);
  EXPECT_EQ(curmem, before);
  EXPECT_EQ(maxmem - before, 4LL * D->n);
}

// Runs check on the naive record of every sample text of at most max_size
// bytes, with its child table built over bytes of fill on threads threads;
// stops after the first fatal failure.
void on_every_sample(unsigned char fill, size_t max_size, const std::function<void(database*)>& check,
                     int threads = 1) {
  for (const sample_text& s : sample_texts()) {
    if (s.text.size() > max_size) continue;
    SCOPED_TRACE(s.name + ", fill " + std::to_string(fill) + ", " + std::to_string(threads) + " threads");
    database* D = naive_database(s.text);
    build_childtab(D, fill, threads);
    check(D);
    release_naive_database(D);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// What get_interval_starting_with must give for byte c on interval I.
struct search_result {
  int cleft;
  int cright;
  int ret;
};

search_result naive_search(const database* D, const naive_interval& I, int c) {
  for (const auto& ch : I.children) {
    int byte = D->T[D->SA[ch.first] + I.l];
    if (byte == c) return {ch.first, ch.second, ch.second + 1};
    if (byte > c) return {-1, -1, ch.first};
  }
  return {-1, -1, I.rb + 1};
}

// Searches [left..right] for byte c and compares bounds and returned value with want.
::testing::AssertionResult search_gives(database* D, int left, int right, int c, search_result want) {
  int cleft = 7, cright = 7;
  int ret = get_interval_starting_with(D, left, right, (unsigned char)c, &cleft, &cright);
  if (cleft == want.cleft && cright == want.cright && ret == want.ret) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "interval [" << left << ".." << right << "], byte " << c << ": got ["
                                       << cleft << ".." << cright << "] returning " << ret << ", want ["
                                       << want.cleft << ".." << want.cright << "] returning " << want.ret;
}

TEST_F(ChildtabTest, EveryEntryFollowsTheStorageRuleWhateverTheArrayHeld) {
  for (int threads : THREAD_COUNTS)
    for (unsigned char fill : {0x00, 0xff, 0x5a}) {
      on_every_sample(
          fill, SIZE_MAX,
          [](database* D) {
            std::vector<int> want = storage_rule(D);
            for (int k = 0; k < D->n; k++)
              ASSERT_EQ(D->childtab[k].nextl, want[k]) << "entry " << k << " of n = " << D->n;
          },
          threads);
    }
}

TEST_F(ChildtabTest, FirstLIndexOfEveryIntervalAndMinusOneForLeaves) {
  on_every_sample(0xa5, SIZE_MAX, [](database* D) {
    for (const naive_interval& I : naive_intervals(D))
      ASSERT_EQ(get_first_l_index(D->childtab, I.lb, I.rb), I.children[1].first)
          << "interval [" << I.lb << ".." << I.rb << "] with l-value " << I.l;
    for (int i = 0; i < D->n; i++) ASSERT_EQ(get_first_l_index(D->childtab, i, i), -1) << "leaf " << i;
  });
}

TEST_F(ChildtabTest, SearchEveryByteInEveryInterval) {
  on_every_sample(0xa5, SIZE_MAX, [](database* D) {
    long long before = curmem;
    for (const naive_interval& I : naive_intervals(D)) {
      for (int c = 0; c < 256; c++) {
        ASSERT_TRUE(search_gives(D, I.lb, I.rb, c, naive_search(D, I, c)));
      }
    }
    for (int i = 0; i < D->n; i++) {
      for (int c : {0, 1, (int)'a', 0xff}) ASSERT_TRUE(search_gives(D, i, i, c, {-1, -1, i}));
    }
    EXPECT_EQ(curmem, before);
  });
}

// The returned value of a failed search is the insertion gap of the
// interval's prefix followed by the byte, by direct search. The direct search
// costs the interval's depth per step, so the 2000-byte run is left out.
TEST_F(ChildtabTest, FailedSearchReturnsTheInsertionGap) {
  on_every_sample(0xa5, 1001, [](database* D) {
    for (const naive_interval& I : naive_intervals(D)) {
      std::string prefix((const char*)D->T.at + D->SA[I.lb], I.l);
      for (int c = 1; c < 256; c++) {
        int first, last;
        naive_prefix_range(D, prefix + (char)c, &first, &last);
        search_result want = (first > last) ? search_result{-1, -1, first} : search_result{first, last, last + 1};
        ASSERT_TRUE(search_gives(D, I.lb, I.rb, c, want));
      }
    }
  });
}

struct worked_example {
  const char* name;
  std::string text;
  std::vector<int> childtab;
  int first_l_index_of_root;
  int byte;  // searched at the root
  search_result found;
};

std::vector<int> twenty_equal_bytes_childtab() {
  std::vector<int> v;
  for (int k = 0; k < 20; k++) v.push_back(k + 1);
  v.push_back(0);
  return v;
}

TEST_F(ChildtabTest, WorkedExamples) {
  const std::string twenty(20, 'a');
  const worked_example examples[] = {
      {"one byte, root search for 0", "x" + std::string(1, '\0'), {1, 0}, 1, 0, {0, 0, 1}},
      {"one byte, root search for x", "x" + std::string(1, '\0'), {1, 0}, 1, 'x', {1, 1, 2}},
      {"one byte, byte above all", "x" + std::string(1, '\0'), {1, 0}, 1, 'y', {-1, -1, 2}},
      {"twenty equal bytes, root search for 0", twenty + '\0', twenty_equal_bytes_childtab(), 1, 0, {0, 0, 1}},
      {"twenty equal bytes, root search for a", twenty + '\0', twenty_equal_bytes_childtab(), 1, 'a', {1, 20, 21}},
      {"twenty equal bytes, byte between", twenty + '\0', twenty_equal_bytes_childtab(), 1, 'Z', {-1, -1, 1}},
  };
  for (const worked_example& e : examples) {
    SCOPED_TRACE(e.name);
    database* D = naive_database(e.text);
    build_childtab(D, 0x77);
    ASSERT_EQ(D->n, (int)e.childtab.size());
    for (int k = 0; k < D->n; k++) EXPECT_EQ(D->childtab[k].nextl, e.childtab[k]) << "entry " << k;
    EXPECT_EQ(get_first_l_index(D->childtab, 0, D->n - 1), e.first_l_index_of_root);
    EXPECT_TRUE(search_gives(D, 0, D->n - 1, e.byte, e.found));
    release_naive_database(D);
  }
}

// In a run of one byte every interval [k..n-1] is the last child of the one
// before; each first l-index is k+1.
TEST_F(ChildtabTest, NestedChainOfOneRepeatedByte) {
  for (int threads : THREAD_COUNTS)
  for (int len : {20, 2000}) {
    SCOPED_TRACE("length " + std::to_string(len) + ", " + std::to_string(threads) + " threads");
    database* D = naive_database(std::string(len, 'q') + '\0');
    build_childtab(D, 0xff, threads);
    for (int k = 1; k <= len - 1; k++) ASSERT_EQ(get_first_l_index(D->childtab, k, D->n - 1), k + 1) << k;
    release_naive_database(D);
  }
}

TEST_F(ChildtabDeathTest, MissingArraysAreAsserted) {
  database* D = naive_database("ab" + std::string(1, '\0'));
  EXPECT_DEATH(create_childtab(D, run_settings()), "Assertion");  // no childtab yet
  add_result_arrays(D, 0);
  int cleft, cright;
  EXPECT_DEATH(get_first_l_index(NULL, 0, 2), "Assertion");
  EXPECT_DEATH(get_interval_starting_with(D, 0, 2, 'a', NULL, &cright), "Assertion");
  EXPECT_DEATH(get_interval_starting_with(D, 0, 2, 'a', &cleft, NULL), "Assertion");
  release_naive_database(D);
}

}  // namespace
