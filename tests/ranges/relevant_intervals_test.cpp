// Relevant-interval extraction and result output: the length ranges of every
// suffix-array position against their definition, and what print_results
// writes, on the worked example and on random databases.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ranges/correction_terms.h"
#include "index/database.h"
#include "base/accounting.h"
#include "base/mapping.h"
#include "index/text.h"
#include "naive_index.h"
#include "index/preprocess.h"
#include "ranges/relevant_intervals.h"
#include "test_support.h"

typedef std::vector<unsigned char> bytes;

static const char* const DB = "db.txt";

// Thread counts the stages run on: the one-core path, and splits into more
// parts than the small texts have positions.
static const int THREAD_COUNTS[] = {1, 2, 3, 7};

static run_settings on_threads(int threads) {
  run_settings settings;
  settings.threads = threads;
  return settings;
}

// What the stage is given, kept for the checks after it.
struct stage_inputs {
  std::vector<int> sa, lcp;
};

// Writes the database and runs the stages before the extraction as the
// driver does; returns C, which the caller releases.
static int* correction_terms_of(const std::string& content, int minf, int maxf, database* D, stage_inputs* in) {
  load_database(DB, content, D);
  D->minf = minf;
  D->maxf = maxf;
  preprocess(D, run_settings());
  *in = {std::vector<int>(D->SA.data(), D->SA.data() + D->n), std::vector<int>(D->lcp.data(), D->lcp.data() + D->n)};
  return calculate_c(D, run_settings());
}

static int* extract(const std::string& content, int minf, int maxf, database* D, stage_inputs* in,
                    int threads = 1) {
  int* C = correction_terms_of(content, minf, maxf, D, in);
  extract_relevant_substrings(D, C, on_threads(threads));
  return C;
}

// The arrays as the stage leaves them, apart from the ranges themselves. a
// is in private memory, which reaches its file when unmapped; it is mapped
// shared again after the check.
static void check_state_after(database* D, const stage_inputs& in) {
  const int n = D->n;
  EXPECT_EQ(D->T, nullptr);
  ASSERT_TRUE(D->SA != nullptr && D->lcp != nullptr && D->a != nullptr && D->b != nullptr);
  expect_ints("SA", D->SA, in.sa);
  expect_ints("lcp", D->lcp, in.lcp);
  expect_file_holds(D->b.name.c_str(), D->b, n);
  EXPECT_EQ(curmem, 20LL * n) << "SA, lcp, a, b mapped and C held";
  ASSERT_TRUE(D->a.staged);
  const std::vector<int> a(D->a.data(), D->a.data() + n);
  unmap_backing(&D->a);
  expect_file_holds(D->a.name.c_str(), a.data(), n);
  map_backing(&D->a, MAP_SHARED);
}

// What print_results writes; it must have flushed before it returns.
static std::string output_of_print_results(database* D, int threads = 1) {
  fflush(stdout);
  int saved = dup(STDOUT_FILENO);
  int fd = open("results.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  EXPECT_TRUE(saved >= 0 && fd >= 0);
  dup2(fd, STDOUT_FILENO);
  close(fd);
  print_results(D, on_threads(threads));
  dup2(saved, STDOUT_FILENO);
  close(saved);
  std::string out = read_file("results.txt");
  remove("results.txt");
  return out;
}

// Maps the text as the end of a run does and returns what print_results
// writes.
static std::string printed_results(database* D, int threads = 1) {
  map_backing(&D->T, MAP_PRIVATE);
  return output_of_print_results(D, threads);
}

static void release(database* D, int* C) {
  my_free(C, 4 * D->n);
  delete_and_expect_only(D, DB);
}

struct worked_case {
  int minf, maxf;
  std::vector<int> a;
  std::vector<int> b;  // compared only where a qualified (a[i] != n + 2)
  const char* output;
};

TEST_F(TempDirTest, ExtractsAndPrintsTheWorkedExample) {
  // Lines 'ab' and 'b', no final newline: T = a b SEPARATOR b 0,
  // SA = 4 2 0 3 1, lcp = 0 0 0 0 1.
  const std::string content = "ab\nb";
  const worked_case cases[] = {
      {1, 1, {1, 1, 1, 2, 2}, {0, 0, 2, 1, 1}, "a\nab\n"},
      {1, 2, {1, 1, 1, 1, 2}, {0, 0, 2, 1, 1}, "a\nab\nb\n"},
      {2, 2, {7, 7, 7, 1, 7}, {0, 0, 0, 1, 0}, "b\n"},
      {0, 1, {1, 1, 1, 2, 2}, {0, 0, 2, 1, 1}, "a\nab\n"},
      {3, 9, {7, 7, 7, 7, 7}, {0, 0, 0, 0, 0}, ""},
  };
  for (const worked_case& c : cases) {
    SCOPED_TRACE("minf " + std::to_string(c.minf) + ", maxf " + std::to_string(c.maxf));
    database D;
    stage_inputs in;
    int* C = extract(content, c.minf, c.maxf, &D, &in);
    const int n = D.n;
    ASSERT_EQ(n, 5);
    expect_ints("SA", D.SA, {4, 2, 0, 3, 1});
    expect_ints("a", D.a, c.a);
    for (int i = 0; i < n; i++) {
      if (c.a[i] != n + 2) {
        EXPECT_EQ(D.b[i], c.b[i]) << "b[" << i << "]";
      }
    }
    expect_ints("distance", C, {2, 1, 0, 1, 0});
    check_state_after(&D, in);
    EXPECT_EQ(printed_results(&D), c.output);
    release(&D, C);
  }
}

// Bytes from position s up to the next SEPARATOR or the terminator.
static int distance_to_string_end(const bytes& t, int s) {
  int e = s;
  while (t[e] != SEPARATOR && t[e] != 0) e++;
  return e - s;
}

// Number of strings holding t[s..s+L), which lies inside one string.
static int naive_frequency(const bytes& t, const std::vector<int>& word, int s, int L) {
  std::set<int> strings;
  for (int p = 0; p + L <= (int)t.size(); p++)
    if (memcmp(&t[p], &t[s], L) == 0) strings.insert(word[p]);
  return (int)strings.size();
}

// Every position's range against its definition: L > lcp[i], L within the
// string of SA[i], and the frequency of the prefix within minf..maxf.
static void check_ranges(const database& D, const std::string& content) {
  const std::string text = database_text(content);
  const bytes t(text.begin(), text.end());
  const std::vector<int> word = naive_string_numbers(content);
  for (int i = 0; i < D.n; i++) {
    const int s = D.SA[i];
    int lo = 0, hi = -1;
    for (int L = D.lcp[i] + 1; L <= distance_to_string_end(t, s); L++) {
      int f = naive_frequency(t, word, s, L);
      if (f < D.minf || f > D.maxf) continue;
      if (hi >= 0 && hi != L - 1) ADD_FAILURE() << "lengths of position " << i << " not one range";
      if (hi < 0) lo = L;
      hi = L;
    }
    bool got_empty = D.a[i] > D.b[i];
    if (hi < 0 ? !got_empty : (D.a[i] != lo || D.b[i] != hi)) {
      ADD_FAILURE() << "position " << i << " (suffix " << s << "): got " << D.a[i] << ".." << D.b[i]
                    << ", want " << (hi < 0 ? std::string("nothing") : std::to_string(lo) + ".." + std::to_string(hi));
      return;
    }
  }
}

TEST_F(TempDirTest, RangesAndOutputMatchTheNaiveDefinitionOnRandomTexts) {
  const std::vector<int> lengths = {1, 2, 3, 33, 150, 400};
  std::vector<random_case> cases = random_cases(
      {
          {"binary lines", "ab\n"},
          {"four-letter lines", "acgtacgt\n"},
          {"many empty lines", "ab\n\n\n"},
          {"empty lines only", "\n"},
          {"high bytes", "a\x80\xff\n"},
      },
      lengths, 6151u);
  // The naive reference is cubic in the line length: one line stays short.
  for (const random_case& c : random_cases({{"one line", "ab"}}, {1, 2, 3, 33}, 6151u)) cases.push_back(c);
  const int bounds[][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 2}, {2, 2}, {2, 5}, {3, 1000}};
  for (const random_case& c : cases) {
    const int* bound = bounds[c.seed % (sizeof bounds / sizeof bounds[0])];
    SCOPED_TRACE(c.name + ", minf " + std::to_string(bound[0]) + ", maxf " + std::to_string(bound[1]));
    database D;
    stage_inputs in;
    int* C = extract(c.content, bound[0], bound[1], &D, &in);
    check_state_after(&D, in);
    check_ranges(D, c.content);
    EXPECT_EQ(printed_results(&D), brute_force({{c.content, bound[0], bound[1]}}));
    release(&D, C);
  }
}

// The ranges by the first method of the stage, on plain vectors: the
// correction terms as prefix sums, the bottom-up walk, then every range cut
// to the distance of its suffix from the end of its string.
struct reference_ranges {
  std::vector<int> a, b;
  std::vector<int> dist;  // per text position, what C holds on return
};

static reference_ranges ranges_by_two_passes(const std::string& text, const std::vector<int>& sa,
                                             const std::vector<int>& lcp, std::vector<int> C,
                                             std::vector<int> b, int minf, int maxf) {
  const int n = (int)sa.size();
  for (int k = 1; k < n; k++) C[k] += C[k - 1];
  std::vector<int> a(n), stack = {0};
  for (int i = 1; i <= n; i++) {
    int left = i - 1;
    stack.push_back(left);
    int d = n + 1 - sa[i - 1];
    a[i - 1] = n + 2;
    while (stack.size() > 1 && (i == n || lcp[i] < d)) {
      left = stack.back();
      stack.pop_back();
      int freq = (i - left) - (C[i - 1] - C[left]);
      if (minf <= freq && freq <= maxf) {
        if (a[left] == n + 2) b[left] = d;
        a[left] = std::max(lcp[left], i < n ? lcp[i] : 0) + 1;
      }
      d = lcp[left];
    }
    if (i < n && lcp[i] > d) stack.push_back(left);
  }
  std::vector<int> dist(n);
  for (int j = n - 1, e = n - 1; j >= 0; j--) {
    if ((unsigned char)text[j] == SEPARATOR) e = j;
    dist[j] = e - j;
  }
  for (int j = 0; j < n; j++) b[j] = std::min(b[j], dist[sa[j]]);
  return {a, b, dist};
}

// a and b entry by entry, the b of positions where nothing qualified
// included, on texts that cross the blocks of suffix-array positions (4096)
// and of the rank directory (192), and runs of one byte that nest deeper
// than the stack's first capacity.
TEST_F(TempDirTest, AgreesWithTheTwoPassMethodOnLargerTexts) {
  std::vector<random_case> cases = random_cases(
      {
          {"binary lines", "ab\n"},
          {"four-letter lines", "acgtacgtacgtacgtacgtacgt\n"},
          {"short lines", "ab\n\n\n"},
      },
      {191, 193, 4095, 4097, 9000, 30000}, 5081u);
  cases.push_back({"one run of 5000 bytes", std::string(5000, 'a'), 0});
  cases.push_back({"runs in lines", std::string(3000, 'a') + "\n" + std::string(2500, 'a') + "b\n", 0});
  const int bounds[][2] = {{1, 1}, {1, 3}, {2, 1000}, {0, 1000000}};
  for (const random_case& c : cases) {
    for (const auto& bound : bounds) {
      SCOPED_TRACE(c.name + ", minf " + std::to_string(bound[0]) + ", maxf " + std::to_string(bound[1]));
      database D;
      stage_inputs in;
      int* C = correction_terms_of(c.content, bound[0], bound[1], &D, &in);
      const int n = D.n;
      reference_ranges want = ranges_by_two_passes(database_text(c.content), in.sa, in.lcp,
                                                   std::vector<int>(C, C + n), std::vector<int>(D.b.data(), D.b.data() + n),
                                                   bound[0], bound[1]);
      extract_relevant_substrings(&D, C, run_settings());
      expect_ints("a", D.a, want.a);
      expect_ints("b", D.b, want.b);
      expect_ints("distance", C, want.dist);
      check_state_after(&D, in);
      release(&D, C);
    }
  }
}

// Bounds minf, maxf.
typedef std::pair<int, int> bounds;

// Calls check(content, minf, maxf, threads) for every case, bounds and
// thread count, with a trace that names them; stops after the first case
// that fails.
template <class Check>
static void for_each_run(const std::vector<random_case>& cases, const std::vector<bounds>& all_bounds,
                         Check check) {
  for (const random_case& c : cases) {
    for (const bounds& bound : all_bounds) {
      for (int threads : THREAD_COUNTS) {
        SCOPED_TRACE(c.name + ", minf " + std::to_string(bound.first) + ", maxf " + std::to_string(bound.second) +
                     ", " + std::to_string(threads) + " threads");
        check(c.content, bound.first, bound.second, threads);
      }
    }
    if (::testing::Test::HasFailure()) return;
  }
}

// On every thread count, the ranges and what print_results writes against
// their definition, on small random databases: most have fewer positions
// than the parts the walk is split into.
TEST_F(TempDirTest, RangesAndOutputMatchTheNaiveDefinitionOnThreads) {
  std::vector<random_case> cases = random_cases(
      {
          {"binary lines", "ab\n"},
          {"four-letter lines", "acgtacgt\n"},
          {"many empty lines", "ab\n\n\n"},
          {"high bytes", "a\x80\xff\n"},
      },
      {1, 2, 3, 9, 33, 150}, 3371u);
  for_each_run(cases, {{1, 1}, {1, 2}, {2, 5}, {0, 1000}},
               [](const std::string& content, int minf, int maxf, int threads) {
                 database D;
                 stage_inputs in;
                 int* C = extract(content, minf, maxf, &D, &in, threads);
                 check_state_after(&D, in);
                 check_ranges(D, content);
                 EXPECT_EQ(printed_results(&D, threads), brute_force({{content, minf, maxf}}));
                 release(&D, C);
               });
}

// On every thread count, a, b and the distances entry by entry against the
// two-pass method: the walk in parts cut at small lcp values, whose shallow
// intervals span parts and whose deep ones start where a part starts, on
// texts whose floor for the cuts differs (few distinct short prefixes in
// binary lines, many with high bytes, hardly a cut in a run of one byte).
TEST_F(TempDirTest, AgreesWithTheTwoPassMethodOnThreads) {
  std::vector<random_case> cases = random_cases(
      {
          {"binary lines", "ab\n"},
          {"four-letter lines", "acgtacgtacgtacgtacgtacgt\n"},
          {"short lines", "ab\n\n\n"},
          {"many letters", "abcdefghijklmnopqrstuvwxyz\x80\xfe\n"},
      },
      {2, 5, 60, 191, 4097, 30000}, 9103u);
  cases.push_back({"one run of 5000 bytes", std::string(5000, 'a'), 0});
  cases.push_back({"runs in lines", std::string(3000, 'a') + "\n" + std::string(2500, 'a') + "b\n", 0});
  for_each_run(cases, {{1, 1}, {1, 3}, {2, 1000}}, [](const std::string& content, int minf, int maxf, int threads) {
    database D;
    stage_inputs in;
    int* C = correction_terms_of(content, minf, maxf, &D, &in);
    const int n = D.n;
    reference_ranges want = ranges_by_two_passes(database_text(content), in.sa, in.lcp, std::vector<int>(C, C + n),
                                                 std::vector<int>(D.b.data(), D.b.data() + n), minf, maxf);
    extract_relevant_substrings(&D, C, on_threads(threads));
    expect_ints("a", D.a, want.a);
    expect_ints("b", D.b, want.b);
    expect_ints("distance", C, want.dist);
    check_state_after(&D, in);
    release(&D, C);
  });
}

// print_results on ranges set by hand: lines that fill the output buffer
// (1 MiB) exactly, cross its end, or are longer than it, between short ones.
TEST_F(TempDirTest, PrintResultsWritesLinesAcrossTheOutputBuffer) {
  const int n = 3 << 20;
  std::string text = random_bytes(4242u, "abcdefghijklmnopqrstuvwxyz", n);
  std::vector<int> sa = {0, 5, 1000, 77, 3, 9};
  std::vector<int> a = {1, 1048575, 1048576, 600000, 3, 1500000};
  std::vector<int> b = {3, 1048575, 1048577, 600100, 2, 1500001};
  std::string want;
  for (size_t i = 0; i < sa.size(); i++)
    for (int L = a[i]; L <= b[i]; L++) want += text.substr(sa[i], L) + "\n";
  database D;
  D.n = (int)sa.size();
  D.T.at = (unsigned char*)&text[0];
  D.SA.at = sa.data();
  D.a.at = a.data();
  D.b.at = b.data();
  std::string got = output_of_print_results(&D);
  ASSERT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want) << "same length, other bytes";
  EXPECT_EQ(curmem, 0) << "the output buffer is released";
}

// On every thread count, print_results on ranges set by hand over more
// positions than one group of counted positions (4096): mostly empty or
// short ranges, and lines longer than one thread's slice of the output
// (1 MiB) and than a whole window of two threads, so that slices and windows
// begin inside lines, on their newlines and between positions.
TEST_F(TempDirTest, PrintResultsWritesTheSameBytesOnThreads) {
  const int text_bytes = 3 << 20;
  std::string text = random_bytes(5150u, "abcdefghijklmnopqrstuvwxyz", text_bytes);
  const int n = 3 * 4096 + 7;
  std::mt19937 gen(5150u);
  std::vector<int> sa(n), a(n), b(n);
  for (int i = 0; i < n; i++) {
    sa[i] = (int)(gen() % 1000000);
    a[i] = 1 + (int)(gen() % 30);
    b[i] = gen() % 3 == 0 ? a[i] + (int)(gen() % 40) : a[i] - 1 - (int)(gen() % 5);
  }
  const int long_lines[][3] = {{17, 1048575, 1048577}, {4095, 2500000, 2500000}, {4096, 600000, 600100},
                               {9000, 2097151, 2097153}, {n - 1, 1, 1500}};
  for (const auto& line : long_lines) {
    a[line[0]] = line[1];
    b[line[0]] = line[2];
    sa[line[0]] = 7;
  }
  std::string want;
  for (int i = 0; i < n; i++)
    for (int L = a[i]; L <= b[i]; L++) want.append(text, sa[i], L).push_back('\n');
  const struct {
    const char* label;
    std::vector<int> a, b;
    std::string want;
  } cases[] = {{"ranges", a, b, want}, {"nothing to print", std::vector<int>(n, 2), std::vector<int>(n, 1), ""}};
  for (const auto& c : cases) {
    for (int threads : THREAD_COUNTS) {
      SCOPED_TRACE(std::string(c.label) + ", " + std::to_string(threads) + " threads");
      std::vector<int> ca = c.a, cb = c.b;
      database D;
      D.n = n;
      D.T.at = (unsigned char*)&text[0];
      D.SA.at = sa.data();
      D.a.at = ca.data();
      D.b.at = cb.data();
      std::string got = output_of_print_results(&D, threads);
      ASSERT_EQ(got.size(), c.want.size());
      EXPECT_TRUE(got == c.want) << "same length, other bytes";
      EXPECT_EQ(curmem, 0) << "the buffers are released";
    }
  }
}

// A failed write on several threads ends the run as on one.
TEST_F(TempDirTest, PrintResultsOnThreadsReportsAFailedWrite) {
  database D;
  stage_inputs in;
  int* C = extract("ab\nb", 1, 1, &D, &in, 3);
  map_backing(&D.T, MAP_PRIVATE);
  EXPECT_EXIT(
      {
        stdout_to_file("/dev/full");
        print_results(&D, on_threads(3));
      },
      testing::ExitedWithCode(1), "^print_results: No space left on device\n$");
  release(&D, C);
}

TEST_F(TempDirTest, PrintResultsReportsAFailedWrite) {
  database D;
  stage_inputs in;
  int* C = extract("ab\nb", 1, 1, &D, &in);
  map_backing(&D.T, MAP_PRIVATE);
  // In the child, standard output becomes a full device.
  EXPECT_EXIT(
      {
        stdout_to_file("/dev/full");
        print_results(&D, run_settings());
      },
      testing::ExitedWithCode(1), "^print_results: No space left on device\n$");
  release(&D, C);
}

TEST_F(TempDirTest, ReportsAMissingSuffixArrayFile) {
  database D;
  stage_inputs in;
  int* C = correction_terms_of("ab\nb\n", 1, 1, &D, &in);
  ASSERT_EQ(rename(D.SA.name.c_str(), "aside"), 0);
  EXPECT_EXIT(
      {
        stdout_to_file("stdout.txt");
        extract_relevant_substrings(&D, C, run_settings());
      },
      testing::ExitedWithCode(1), "^could not open SA file\n$");
  EXPECT_EQ(read_file("stdout.txt"), "");
  ASSERT_EQ(rename("aside", D.SA.name.c_str()), 0);
  ASSERT_EQ(remove("stdout.txt"), 0);
  release(&D, C);
}

// The whole program with its result going to a full device: the failed write
// is an error, not a result.
TEST_F(TempDirTest, ProgramReportsAFailedResultWrite) {
  std::string many_lines;
  std::mt19937 gen(2024);
  for (int line = 0; line < 300; line++) {
    for (int k = 0; k < 12; k++) many_lines += (char)('a' + gen() % 20);
    many_lines += '\n';
  }
  const struct {
    const char* label;
    std::string content;  // the second one prints far more than one stdio buffer
  } cases[] = {{"small result", "ab\nb"}, {"large result", many_lines}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    write_file(DB, c.content);
    write_file("init.txt", std::string(DB) + " 1 1000\n");
    run_result r = run_shell(std::string("exec '") + STRMINE_BIN + "' init.txt >/dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "print_results: No space left on device\n");
    EXPECT_EQ(r.out, "");
  }
}
