// do_match: the merge of the two suffix arrays writes, for every later text
// position, the record that the suffix-link walk writes (the independent
// method of the support library), on inputs that share little with the
// result and on inputs that repeat it: copies, reshuffled copies, copies
// with a few bytes changed. Small inputs are checked against a plain
// placement of each suffix as well.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/accounting.h"
#include "crossdb/match.h"
#include "index/text.h"
#include "naive_index.h"
#include "test_support.h"
#include "match_records.h"
#include "walk_match.h"

namespace {

// The result with what the walk needs, and the later database as its
// preprocess leaves it.
struct match_pair {
  database* result;
  database* later;
  explicit match_pair(const std::string& r, const std::string& l)
      : result(result_database(r)), later(naive_database(l)) {}
  ~match_pair() {
    release_naive_database(result);
    release_naive_database(later);
  }
};

std::vector<record> walk_records(const match_pair& p) {
  walk_match(p.result, p.later->T, p.later->n, run_settings());
  return records_in_file();
}

// do_match cut into `stretches` stretches on `threads` threads, over a
// "merge.tmp" that exists with other contents; checks the memory it holds.
std::vector<record> merge_records(const match_pair& p, int stretches, int threads) {
  write_file("merge.tmp", std::string(8 * p.later->n + 100, 'x'));
  run_settings settings;
  settings.threads = threads;
  const long long mem = curmem;
  match_in_stretches(p.result, p.later, stretches, settings);
  EXPECT_EQ(curmem, mem);
  return records_in_file();
}

// The merge on one stretch and on a few layouts (a stretch per position
// included) writes the walk's records; small inputs the naive ones too.
void check_against_walk(const std::string& result, const std::string& later) {
  match_pair p(result, later);
  const std::vector<record> want = walk_records(p);
  if (result.size() + later.size() < 3000) {
    EXPECT_EQ(first_difference(naive_records(p.result, later), want), "") << "the walk";
  }
  const int n = (int)later.size();
  struct layout {
    int stretches, threads;
  };
  for (const layout& lay : {layout{1, 1}, layout{3, 1}, layout{7, 3}, layout{n, 2}, layout{2 * n + 3, 4}}) {
    SCOPED_TRACE("stretches " + std::to_string(lay.stretches) + ", threads " + std::to_string(lay.threads));
    EXPECT_EQ(first_difference(want, merge_records(p, lay.stretches, lay.threads)), "");
  }
}

// ---- inputs ----

std::vector<std::string> random_line_list(std::mt19937* g, const std::string& alphabet, int lines, int shortest,
                                          int longest) {
  std::uniform_int_distribution<int> length(shortest, longest);
  std::vector<std::string> out;
  for (int k = 0; k < lines; k++) {
    std::string line;
    for (int len = length(*g); len > 0; len--) line += alphabet[(*g)() % alphabet.size()];
    out.push_back(line);
  }
  return out;
}

std::vector<std::string> shuffled(std::vector<std::string> lines, std::mt19937* g) {
  std::shuffle(lines.begin(), lines.end(), *g);
  return lines;
}

// The lines with `changes` bytes replaced from alphabet at random places.
std::vector<std::string> mutated(std::vector<std::string> lines, int changes, const std::string& alphabet,
                                 std::mt19937* g) {
  for (int k = 0; k < changes; k++) {
    std::string& line = lines[(*g)() % lines.size()];
    if (!line.empty()) line[(*g)() % line.size()] = alphabet[(*g)() % alphabet.size()];
  }
  return lines;
}

// The lines of a, then those of b.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct text_pair {
  std::string name;
  std::string result;
  std::string later;
};

// Pairs of every family, in two sizes: lines mostly shorter than the merge's
// comparisons reach and lines far longer.
std::vector<text_pair> random_pairs(unsigned seed) {
  std::mt19937 g(seed);
  std::vector<text_pair> out;
  auto add = [&](const std::string& family, const std::vector<std::string>& r, const std::vector<std::string>& l) {
    out.push_back({family + ", seed " + std::to_string(seed), text_of_lines(r), text_of_lines(l)});
  };
  const std::string dna = "ACGT", text = "abcdefghij klmnopqrstuvwxyz,.\x80\xff";
  for (int longest : {20, 300}) {
    const int lines = longest > 100 ? 6 : 40;
    const std::vector<std::string> first = random_line_list(&g, dna, lines, 0, longest);
    add("dna", first, random_line_list(&g, dna, lines, 0, longest));
    add("binary", random_line_list(&g, "ab", lines, 0, longest), random_line_list(&g, "ab", lines, 0, longest));
    add("text", random_line_list(&g, text, lines, 0, longest), random_line_list(&g, text, lines, 0, longest));
    add("a copy", first, first);
    add("a reshuffled copy", first, shuffled(first, &g));
    add("a copy with changed bytes", first, mutated(first, 3, dna, &g));
    add("two reshuffled copies", first, shuffled(mutated(first, 1, dna, &g), &g) + shuffled(first, &g));
    std::vector<std::string> half(first.begin(), first.begin() + lines / 2);
    add("half of a reshuffled copy", first, shuffled(half, &g));
    add("the result is half of the later", half, shuffled(first, &g));
    std::vector<std::string> other = random_line_list(&g, dna, lines, 0, longest);
    other.back() = first.back();
    add("equal last lines", first, other);
    add("repeats", random_line_list(&g, "aab", lines, longest / 2, longest),
        random_line_list(&g, "ab", lines, longest / 2, longest));
    add("one repeated byte", {std::string(longest, 'a'), std::string(longest / 3, 'a')},
        {std::string(longest / 2, 'a'), std::string(longest, 'a'), std::string(longest + 5, 'a')});
    add("empty-ish lines", random_line_list(&g, "ab", lines, 0, 1), random_line_list(&g, "ab", lines, 0, 2));
    add("disjoint bytes", first, random_line_list(&g, "xyz", lines, 0, longest));
  }
  return out;
}

class MatchTest : public TempDirTest {};

TEST_F(MatchTest, KnownRecords) {
  for (const known_match_case& kc : known_match_cases()) {
    SCOPED_TRACE(kc.name);
    match_pair p(kc.result, kc.later);
    do_match(p.result, p.later, run_settings());
    EXPECT_EQ(first_difference(kc.records, records_in_file()), "");
  }
}

TEST_F(MatchTest, RandomPairsGiveTheWalksRecords) {
  for (unsigned seed = 1; seed <= 12; seed++)
    for (const text_pair& tp : random_pairs(seed)) {
      SCOPED_TRACE(tp.name);
      check_against_walk(tp.result, tp.later);
    }
}

TEST_F(MatchTest, SampleTextsAgainstThemselvesAndNeighbours) {
  std::vector<sample_text> samples = sample_texts();
  for (size_t k = 0; k < samples.size(); k++) {
    const sample_text& next = samples[(k + 1) % samples.size()];
    SCOPED_TRACE(samples[k].name + " against itself and " + next.name);
    check_against_walk(samples[k].text, samples[k].text);
    check_against_walk(samples[k].text, next.text);
  }
}

// Larger copies: deep suffixes by the thousand, long chains of them, blocks
// of many result positions (a repeated byte), lines longer than a stretch.
TEST_F(MatchTest, LargeCopiesGiveTheWalksRecords) {
  std::mt19937 g(77);
  const std::vector<std::string> lines = random_line_list(&g, "ACGT", 400, 0, 120);
  const std::vector<std::string> repeats = random_line_list(&g, "aab", 300, 50, 150);
  const text_pair pairs[] = {
      {"a copy", text_of_lines(lines), text_of_lines(lines)},
      {"a reshuffled copy", text_of_lines(lines), text_of_lines(shuffled(lines, &g))},
      {"a changed copy", text_of_lines(lines), text_of_lines(mutated(lines, 40, "ACGT", &g))},
      {"a reshuffled copy of repeats", text_of_lines(repeats), text_of_lines(shuffled(repeats, &g))},
      {"one long line, copied", random_text(5, "ACGT", 6000), random_text(5, "ACGT", 6000)},
      {"runs of one byte", text_of_lines({std::string(3000, 'a'), std::string(100, 'a')}),
       text_of_lines({std::string(2000, 'a'), std::string(3100, 'a')})},
  };
  for (const text_pair& tp : pairs) {
    SCOPED_TRACE(tp.name);
    check_against_walk(tp.result, tp.later);
  }
}

// With the suffix and LCP arrays of both databases mapped from their files,
// as the run maps them, the merge drops the pages its cursors have passed;
// the passes after it read them again from the files. With heap arrays it
// drops nothing. Long enough for many drops per stretch.
TEST_F(MatchTest, ArraysMappedFromFilesGiveTheWalksRecords) {
  std::mt19937 g(91);
  const std::vector<std::string> lines = random_line_list(&g, "ACGT", 220, 40, 160);
  const text_pair pairs[] = {
      {"other lines", text_of_lines(lines), text_of_lines(random_line_list(&g, "ACGT", 220, 40, 160))},
      {"a reshuffled copy", text_of_lines(lines), text_of_lines(shuffled(lines, &g))},
  };
  for (const text_pair& tp : pairs) {
    SCOPED_TRACE(tp.name);
    match_pair p(tp.result, tp.later);
    const std::vector<record> want = walk_records(p);
    // Heap arrays are not files: nothing may be dropped from them.
    EXPECT_EQ(first_difference(want, merge_records(p, 1, 1)), "") << "heap arrays";
    for (database* D : {p.result, p.later}) {
      const std::string side = D == p.result ? "result" : "later";
      D->SA.name = "sa_" + side;
      D->lcp.name = "lcp_" + side;
      back_array_by_file(&D->SA, 4 * (int64_t)D->n);
      back_array_by_file(&D->lcp, 4 * (int64_t)D->n);
    }
    ASSERT_GT(p.later->n, 4 * MATCH_RELEASE_STEP);
    EXPECT_EQ(first_difference(want, merge_records(p, 1, 1)), "");
    EXPECT_EQ(first_difference(want, merge_records(p, 3, 2)), "");
    for (database* D : {p.result, p.later}) {
      remove_backing(&D->SA);
      remove_backing(&D->lcp);
    }
  }
}

TEST_F(MatchTest, FailedRecordFileEndsTheRun) {
  struct failure {
    const char* name;
    bool directory;  // merge.tmp is a directory; else files are limited to 4096 bytes
    const char* report;
  };
  const std::string later = random_text(4, "ab", 1000);  // 7992 bytes of records
  for (const failure& f : {failure{"unopenable", true, "open file: merge.tmp"},
                           failure{"too large", false, "ftruncate file: merge.tmp: File too large"}}) {
    SCOPED_TRACE(f.name);
    match_pair p(random_text(3, "ab", 100), later);
    if (f.directory) {
      ASSERT_EQ(mkdir("merge.tmp", 0700), 0);
    }
    EXPECT_EXIT(
        {
          if (!f.directory) limit_file_size();
          do_match(p.result, p.later, run_settings());
        },
        ::testing::ExitedWithCode(1), f.report);
    rmdir("merge.tmp");
  }
}

}  // namespace
