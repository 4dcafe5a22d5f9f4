// walk_match: every suffix of a later text gets its insertion gap in the
// result's suffix array and an LCP code, checked against a plain placement of
// each suffix among the sorted result suffixes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/accounting.h"
#include "index/text.h"
#include "match_records.h"
#include "walk_match.h"
#include "naive_index.h"
#include "test_support.h"

namespace {

// Runs walk_match over a "merge.tmp" that already exists with other contents,
// and checks the file against the naive records.
void check_match(const std::string& result, const std::string& later) {
  database* D = result_database(result);
  const int n = (int)later.size();
  write_file("merge.tmp", std::string(8 * n + 100, 'x'));
  std::vector<unsigned char> T(later.begin(), later.end());
  long long mem = curmem;
  walk_match(D, T.data(), n, run_settings());
  EXPECT_EQ(curmem, mem);
  EXPECT_EQ(read_file("merge.tmp").size(), 8u * (n - 1));
  EXPECT_EQ(first_difference(naive_records(D, later), records_in_file()), "");
  release_naive_database(D);
}

class WalkMatchTest : public TempDirTest {};

TEST_F(WalkMatchTest, KnownRecords) {
  for (const known_match_case& kc : known_match_cases()) {
    SCOPED_TRACE(kc.name);
    database* D = result_database(kc.result);
    std::vector<unsigned char> T(kc.later.begin(), kc.later.end());
    walk_match(D, T.data(), (int)T.size(), run_settings());
    EXPECT_EQ(first_difference(kc.records, records_in_file()), "");
    EXPECT_EQ(first_difference(naive_records(D, kc.later), kc.records), "") << "naive reference";
    release_naive_database(D);
  }
}

struct text_pair {
  std::string name;
  std::string result;
  std::string later;
};

// Lines of random length (0 to 8) over alphabet, each ended by SEPARATOR.
std::string random_lines(unsigned seed, const std::string& alphabet, int lines) {
  return ::random_lines(seed, alphabet, lines, 7, 9);
}

std::vector<text_pair> random_pairs() {
  std::vector<text_pair> pairs;
  auto add = [&](const std::string& family, unsigned seed, const std::string& r,
                 const std::string& l) {
    pairs.push_back({family + ", seed " + std::to_string(seed), r, l});
  };
  for (unsigned seed = 1; seed <= 40; seed++) {
    int len = 1 + seed * 7 % 80, len2 = 1 + seed * 13 % 80;
    add("binary", seed, random_text(seed, "ab", len), random_text(seed + 1000, "ab", len2));
    add("dna", seed, random_text(seed, "acgt", len), random_text(seed + 1000, "acgt", len2));
    std::string r = random_text(seed, "ab", len);
    add("equal texts", seed, r, r);
    add("later is a prefix of the result", seed, r, r.substr(0, seed % len) + '\0');
    add("result is a prefix of the later text", seed, r.substr(0, seed % len) + '\0', r);
    add("disjoint, later bytes larger", seed, r, random_text(seed, "xyz", len2));
    add("disjoint, later bytes smaller", seed, random_text(seed, "xyz", len), r);
    add("shared SEPARATOR only", seed, random_lines(seed, "ab", 4), random_lines(seed, "cd", 3));
    add("one repeated byte", seed, std::string(len, 'a') + '\0', std::string(len2, 'a') + '\0');
    add("repeated byte against binary", seed, r, std::string(len2, 'a') + '\0');
    add("lines", seed, random_lines(seed, "ab", 1 + seed % 6), random_lines(seed + 99, "abc", 5));
    add("high bytes", seed, random_text(seed, "\x7f\x80\xfe\xff", len),
        random_text(seed + 1000, "\x02\x80\xff", len2));
    add("high bytes and lines", seed, random_text(seed, "\x01\x80\xff", len),
        random_text(seed + 1000, "\x01\x80\xff", len2));
  }
  return pairs;
}

TEST_F(WalkMatchTest, RandomPairsAgainstNaivePlacement) {
  for (const text_pair& tp : random_pairs()) {
    SCOPED_TRACE(tp.name);
    check_match(tp.result, tp.later);
  }
}

TEST_F(WalkMatchTest, SampleTextsAgainstThemselvesAndNeighbours) {
  std::vector<sample_text> samples = sample_texts();
  for (size_t k = 0; k < samples.size(); k++) {
    const sample_text& next = samples[(k + 1) % samples.size()];
    SCOPED_TRACE(samples[k].name + " against itself and " + next.name);
    check_match(samples[k].text, samples[k].text);
    check_match(samples[k].text, next.text);
  }
}

struct layout {
  int stretches;
  int matchers;  // per thread
  int threads;
};

// Ways to cut a later text of n bytes: one stretch, a few (boundaries
// inside long matches), stretches of one or two positions (shorter than
// most matches) and more stretches than positions (empty ones); each with
// one, a few and the most matchers on one thread, and on 2, 3 and 7 threads
// (often more than there are stretches).
std::vector<layout> layouts(int n) {
  std::vector<layout> out;
  for (int stretches : {1, 2, 3, 7, (n - 1) / 2 + 1, n - 1, n, 2 * n + 5}) {
    for (int matchers : {1, 3, 16}) out.push_back({stretches, matchers, 1});
    for (int threads : {2, 3, 7}) out.push_back({stretches, 1 + threads % 3 * 7, threads});
  }
  return out;
}

// walk_in_stretches over every layout writes exactly the naive records.
void check_layouts(const std::string& result, const std::string& later) {
  database* D = result_database(result);
  const int n = (int)later.size();
  std::vector<record> want = naive_records(D, later);
  std::vector<unsigned char> T(later.begin(), later.end());
  for (const layout& lay : layouts(n)) {
    SCOPED_TRACE("stretches " + std::to_string(lay.stretches) + ", matchers " +
                 std::to_string(lay.matchers) + ", threads " + std::to_string(lay.threads));
    write_file("merge.tmp", std::string(8 * n + 100, 'x'));
    long long mem = curmem;
    run_settings settings;
    settings.threads = lay.threads;
    walk_in_stretches(D, T.data(), n, lay.stretches, lay.matchers, settings);
    EXPECT_EQ(curmem, mem);
    EXPECT_EQ(first_difference(want, records_in_file()), "");
  }
  release_naive_database(D);
}

TEST_F(WalkMatchTest, StretchesGiveTheRecordsOfOnePass) {
  std::vector<text_pair> pairs;
  for (unsigned seed = 1; seed <= 6; seed++) {
    std::string r = random_text(seed, "ab", 40 + 20 * seed);
    std::string s = "seed " + std::to_string(seed);
    // Every later suffix matches to the end of the text: each stretch
    // boundary lies inside a match.
    pairs.push_back({"equal texts, " + s, r, r});
    pairs.push_back({"one repeated byte, " + s, std::string(30 + seed, 'a') + '\0',
                     std::string(50 + 7 * seed, 'a') + '\0'});
    pairs.push_back({"dna, " + s, random_text(seed, "acgt", 200),
                     random_text(seed + 50, "acgt", 150)});
    pairs.push_back(
        {"lines, " + s, random_lines(seed, "ab", 30), random_lines(seed + 7, "abc", 20)});
    pairs.push_back({"one later byte, " + s, r, random_text(seed, "ab", 1)});
    pairs.push_back({"later bytes absent from the result, " + s, r, random_text(seed, "xyz", 30)});
  }
  for (const text_pair& tp : pairs) {
    SCOPED_TRACE(tp.name);
    check_layouts(tp.result, tp.later);
  }
}

// Intervals of many positions (long runs, a binary text) are searched with
// the child table, small ones by their lcp entries; stretches of more than
// one record buffer (512 records) write it several times.
TEST_F(WalkMatchTest, LargeIntervalsAndFullRecordBuffers) {
  const text_pair pairs[] = {
      {"binary", random_text(11, "ab", 1500), random_text(12, "ab", 1300)},
      {"dna against a repeat-rich result",
       random_bytes(13, "ac", 300) + std::string(400, 'g') + random_text(14, "acgt", 800),
       random_bytes(15, "acgt", 600) + std::string(300, 'g') + random_text(16, "cg", 500)},
      {"many distinct bytes", random_text(17, "abcdefghijklmnopqrstuvwxyz\x80\xff", 1200),
       random_text(18, "abcdefghijklmnopqrstuvwxyz\x80\xfe", 1100)},
  };
  for (const text_pair& tp : pairs) {
    SCOPED_TRACE(tp.name);
    database* D = result_database(tp.result);
    const int n = (int)tp.later.size();
    std::vector<record> want = naive_records(D, tp.later);
    std::vector<unsigned char> T(tp.later.begin(), tp.later.end());
    for (int stretches : {1, 2, 3, 5})
      for (int threads : {1, 3}) {
        SCOPED_TRACE("stretches " + std::to_string(stretches) + ", threads " +
                     std::to_string(threads));
        run_settings settings;
        settings.threads = threads;
        walk_in_stretches(D, T.data(), n, stretches, 16, settings);
        EXPECT_EQ(first_difference(want, records_in_file()), "");
      }
    release_naive_database(D);
  }
}

TEST_F(WalkMatchTest, FailedWriteEndsTheRun) {
  database* D = result_database(random_text(3, "ab", 100));
  std::string later = random_text(4, "ab", 1000);  // 7992 bytes of records
  std::vector<unsigned char> T(later.begin(), later.end());
  EXPECT_EXIT(
      {
        limit_file_size();
        walk_match(D, T.data(), (int)T.size(), run_settings());
      },
      ::testing::ExitedWithCode(1), "merge.tmp: File too large");
  release_naive_database(D);
}

TEST_F(WalkMatchTest, UnopenableRecordFileEndsTheRun) {
  database* D = result_database(with_terminator("ab"));
  std::vector<unsigned char> T = {'a', 0};
  ASSERT_EQ(mkdir("merge.tmp", 0700), 0);
  EXPECT_EXIT(
      {
        stderr_only();
        walk_match(D, T.data(), (int)T.size(), run_settings());
      },
      ::testing::ExitedWithCode(1), "could not open merge.tmp");
  release_naive_database(D);
}

}  // namespace
