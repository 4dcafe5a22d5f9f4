// Interval registry and suffix links against a naive enumeration of the
// lcp-intervals and direct prefix search, on many fixed texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "childtab.h"
#include "base/accounting.h"
#include "naive_index.h"
#include "suffixlinks.h"
#include "test_support.h"

namespace {

class SuffixlinksTest : public TempDirTest {};
class SuffixlinksDeathTest : public TempDirTest {};

const unsigned char FILL = 0x5a;
const int FILL_INT = 0x5a5a5a5a;

// Thread counts the links are built with: one, and splits of the suffix
// array into more parts than most sample texts have deep intervals.
const int THREAD_COUNTS[] = {1, 2, 3, 7};

// A naive record of text with its child table and suffix links built on
// threads threads; checks that the working memory is accounted and released:
// n+3 ints of stack (later the table of keys), a bit per position, and two
// stacks of the largest lcp value + 2 ints.
database* linked_database(const std::string& text, int threads) {
  database* D = naive_database(text);
  add_result_arrays(D, FILL);
  create_childtab(D, run_settings());
  long long before = curmem;
  maxmem = curmem.load();
  run_settings settings;
  settings.threads = threads;
  calculate_suffixlinks(D, settings);
  EXPECT_EQ(curmem, before);
  int deepest = *std::max_element(D->lcp.data(), D->lcp.data() + D->n);
  long long stacks = D->n > 1 ? 8LL * (deepest + 2) : 0;
  EXPECT_EQ(maxmem - before, 4LL * D->n + 12 + 8LL * (D->n / 64 + 1) + stacks);
  EXPECT_EQ(D->stack_size, D->n);
  return D;
}

// The registry the key rule gives: the root under n-1; every other interval
// under its left bound unless an enclosing interval with the same left bound
// has it, then under its right bound.
std::vector<int> expected_registry(const database* D, const std::vector<naive_interval>& all) {
  std::vector<int> sl(D->n, -1);
  std::set<int> left_bounds_taken;
  for (const naive_interval& I : all) {  // outermost first
    if (I.lb == 0 && I.rb == D->n - 1) {
      sl[D->n - 1] = 0;
      continue;
    }
    bool by_left = left_bounds_taken.insert(I.lb).second;
    int key = by_left ? I.lb : I.rb;
    EXPECT_EQ(sl[key], -1) << "key " << key << " given twice by the rule";
    sl[key] = by_left ? I.rb : I.lb;
  }
  return sl;
}

TEST_F(SuffixlinksTest, EveryIntervalRegisteredOnceUnderItsKey) {
  for (int threads : THREAD_COUNTS)
  for (const sample_text& s : sample_texts()) {
    SCOPED_TRACE(s.name + ", " + std::to_string(threads) + " threads");
    database* D = linked_database(s.text, threads);
    std::vector<int> want = expected_registry(D, naive_intervals(D));
    for (int k = 0; k < D->n; k++) ASSERT_EQ(D->sl[k], want[k]) << "sl[" << k << "] of n = " << D->n;
    release_naive_database(D);
  }
}

// Every lcp-interval with l-value L > 0 links to the interval of its prefix
// without the first byte, found by direct search, whose l-value is L-1; the
// root links to itself; no other entry of sr is written.
TEST_F(SuffixlinksTest, EveryLinkLeadsToThePrefixWithoutItsFirstByte) {
  for (int threads : THREAD_COUNTS)
  for (const sample_text& s : sample_texts()) {
    SCOPED_TRACE(s.name + ", " + std::to_string(threads) + " threads");
    database* D = linked_database(s.text, threads);
    std::vector<naive_interval> all = naive_intervals(D);
    std::map<std::pair<int, int>, int> l_value;
    for (const naive_interval& I : all) l_value[{I.lb, I.rb}] = I.l;
    EXPECT_EQ(D->sr[1], D->n - 1) << "root";
    std::vector<bool> first_l_index(D->n, false);
    for (const naive_interval& I : all) {
      int p = I.children[1].first;
      first_l_index[p] = true;
      if (I.l == 0) continue;
      int key = D->sr[p];
      ASSERT_TRUE(key >= 0 && key < D->n && D->sl[key] >= 0 && D->sl[key] != key)
          << "sr[" << p << "] = " << key << " is no key";
      int l = std::min(key, D->sl[key]), r = std::max(key, D->sl[key]);
      std::string w((const char*)D->T.at + D->SA[I.lb] + 1, I.l - 1);
      int first, last;
      naive_prefix_range(D, w, &first, &last);
      ASSERT_TRUE(l == first && r == last) << "interval [" << I.lb << ".." << I.rb << "] links to ["
                                           << l << ".." << r << "], want [" << first << ".." << last << "]";
      auto target = l_value.find({l, r});
      ASSERT_TRUE(target != l_value.end()) << "target [" << l << ".." << r << "] is no lcp-interval";
      ASSERT_EQ(target->second, I.l - 1) << "l-value of the target of [" << I.lb << ".." << I.rb << "]";
    }
    for (int k = 0; k < D->n; k++) {
      if (first_l_index[k]) continue;
      ASSERT_EQ(D->sr[k], FILL_INT) << "sr[" << k << "] written";
    }
    release_naive_database(D);
  }
}

// sr entries listed as (first l-index, key).
struct link_example {
  const char* name;
  std::string text;
  std::vector<int> sl;
  std::vector<std::pair<int, int>> sr;
};

// Twenty equal bytes: [k..20] has l-value k, key k and first l-index k+1, and
// links to [k-1..20]; the one with l-value 1 links to the root (key 20).
link_example twenty_equal_bytes() {
  link_example e = {"twenty equal bytes", std::string(20, 'a') + '\0', {-1}, {{1, 20}, {2, 20}}};
  for (int k = 1; k <= 19; k++) e.sl.push_back(20);
  e.sl.push_back(0);
  for (int k = 2; k <= 19; k++) e.sr.push_back({k + 1, k - 1});
  return e;
}

TEST_F(SuffixlinksTest, WorkedExamples) {
  const link_example examples[] = {
      {"one byte", "x" + std::string(1, '\0'), {-1, 0}, {{1, 1}}},
      twenty_equal_bytes(),
  };
  for (int threads : THREAD_COUNTS)
  for (const link_example& e : examples) {
    SCOPED_TRACE(e.name + std::string(", ") + std::to_string(threads) + " threads");
    database* D = linked_database(e.text, threads);
    ASSERT_EQ(D->n, (int)e.sl.size());
    for (int k = 0; k < D->n; k++) EXPECT_EQ(D->sl[k], e.sl[k]) << "sl[" << k << "]";
    for (const auto& link : e.sr) EXPECT_EQ(D->sr[link.first], link.second) << "sr[" << link.first << "]";
    release_naive_database(D);
  }
}

TEST_F(SuffixlinksDeathTest, MissingArraysAreAsserted) {
  database* D = naive_database("ab" + std::string(1, '\0'));
  add_result_arrays(D, 0);
  create_childtab(D, run_settings());
  free(D->sr);
  D->sr.at = NULL;
  EXPECT_DEATH(calculate_suffixlinks(D, run_settings()), "Assertion");
  release_naive_database(D);
}

}  // namespace
