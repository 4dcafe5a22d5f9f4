// The binary against the brute-force reference on many random runs of one to
// four databases: output byte for byte, exit status, the progress log, and
// no scratch file left behind.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "naive_index.h"
#include "test_support.h"

namespace {

const char* const FIRST_DATABASE_STAGES[] = {"preprocess", "calculate correction terms",
                                             "extract relevant substrings"};
const char* const LATER_DATABASE_STAGES[] = {"preprocess", "do_match", "rewrite",
                                             "calculate correction terms",
                                             "extract relevant substrings", "merge"};

// Random database contents over a small alphabet.
std::string random_content(std::mt19937& rng, const std::string& alphabet) {
  int lines = std::uniform_int_distribution<int>(1, 14)(rng);
  std::string s;
  for (int k = 0; k < lines; k++) {
    int len = std::uniform_int_distribution<int>(0, 11)(rng);
    for (int j = 0; j < len; j++) s += alphabet[rng() % alphabet.size()];
    s += '\n';
  }
  if (rng() % 2) s.pop_back();  // no final newline
  if (s.empty()) s = "\n";
  return s;
}

// A random alphabet of 2 to 4 bytes, sometimes with carriage returns and
// bytes from 0x80 up.
std::string random_alphabet(std::mt19937& rng) {
  static const std::string pool = std::string("abcdACGT\r") + "\x80\xff\xe9";
  std::string alphabet;
  int size = std::uniform_int_distribution<int>(2, 4)(rng);
  while ((int)alphabet.size() < size) {
    char c = pool[rng() % pool.size()];
    if (alphabet.find(c) == std::string::npos) alphabet += c;
  }
  return alphabet;
}

int line_count(const std::string& content) {
  int lines = (int)std::count(content.begin(), content.end(), '\n');
  return content.back() == '\n' ? lines : lines + 1;
}

db_spec random_db(std::mt19937& rng, const std::string& alphabet, bool first) {
  db_spec db;
  db.content = random_content(rng, alphabet);
  int lines = line_count(db.content);
  if (!first && rng() % 3 == 0) {
    db.minf = db.maxf = 0;  // absent from this database
  } else {
    db.minf = std::uniform_int_distribution<int>(0, std::min(3, lines))(rng);
    db.maxf = std::uniform_int_distribution<int>(db.minf, lines + 1)(rng);
  }
  return db;
}

std::vector<db_spec> random_run(std::mt19937& rng, int databases) {
  std::string alphabet = random_alphabet(rng);
  std::vector<db_spec> dbs;
  for (int k = 0; k < databases; k++) {
    // now and then a later database over an alphabet of its own
    std::string own = (k > 0 && rng() % 5 == 0) ? random_alphabet(rng) : alphabet;
    dbs.push_back(random_db(rng, own, k == 0));
  }
  return dbs;
}

// A later database is matched once it is indexed.
std::string expected_log_prefix(size_t databases) {
  std::string stages;
  for (const char* s : FIRST_DATABASE_STAGES) stages += std::string(s) + "\n";
  for (size_t k = 1; k < databases; k++)
    for (const char* s : LATER_DATABASE_STAGES) stages += std::string(s) + "\n";
  return stages + "print results\n";
}

// The log with every "<stage> done in N.NN seconds" line reduced to its
// stage name; the memory line is checked and dropped.
std::string stage_names(const std::string& log) {
  std::string names, line;
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    line = log.substr(start, end - start);
    start = end + 1;
    size_t done = line.find(" done in ");
    if (done != std::string::npos) {
      std::string secs = line.substr(done + 9);
      EXPECT_TRUE(secs.size() >= 12 && secs.compare(secs.size() - 8, 8, " seconds") == 0 &&
                  secs[secs.size() - 11] == '.')
          << line;
      names += line.substr(0, done) + "\n";
    } else {
      EXPECT_EQ(line.rfind("maximum memory usage: ", 0), 0u) << line;
      EXPECT_EQ(start, log.size()) << "the memory line must be last";
    }
  }
  return names;
}

class EndToEnd : public TempDirTest {
 protected:
  // Runs one case in a fresh sub-directory and checks everything about it,
  // the output against the brute-force reference.
  std::string run_case(const std::vector<db_spec>& dbs, const std::string& label,
                       const output_options& o = output_options()) {
    return run_expecting(dbs, label, o, brute_force(dbs, o));
  }

  // The same with the expected output given, for inputs too large for the
  // reference.
  std::string run_expecting(const std::vector<db_spec>& dbs, const std::string& label, const output_options& o,
                            const std::string& expected) {
    SCOPED_TRACE(label);
    std::string sub = dir + "/" + label;
    EXPECT_EQ(mkdir(sub.c_str(), 0700), 0);
    EXPECT_EQ(chdir(sub.c_str()), 0);
    write_run(dbs);
    std::vector<std::string> before = list_dir(".");
    std::vector<std::string> args = output_arguments(o);
    args.push_back("init.txt");
    run_result r = run_strmine(args);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(stage_names(read_file("progress.txt")), expected_log_prefix(dbs.size()));
    before.push_back("progress.txt");
    if (o.rtab) {
      EXPECT_EQ(read_file("rtab.tsv"), brute_force_table(dbs, o));
      before.push_back("rtab.tsv");
    }
    std::sort(before.begin(), before.end());
    EXPECT_EQ(list_dir("."), before) << "scratch files left behind";
    EXPECT_EQ(chdir(dir.c_str()), 0);
    return r.out;
  }
};

TEST_F(EndToEnd, RandomRunsMatchBruteForce) {
  for (int databases = 1; databases <= 4; databases++) {
    for (int seed = 0; seed < 120; seed++) {
      std::mt19937 rng(1000 * databases + seed);
      std::vector<db_spec> dbs = random_run(rng, databases);
      run_case(dbs, "d" + std::to_string(databases) + "_seed" + std::to_string(seed));
      if (HasFailure()) return;
    }
  }
}

TEST_F(EndToEnd, OutputModesMatchBruteForce) {
  const struct {
    const char* label;
    output_options o;
  } cases[] = {
      {"counts", options_of(true, false, false, 1, INT_MAX)},
      {"min2", options_of(false, false, false, 2, INT_MAX)},
      {"max3", options_of(false, false, false, 1, 3)},
      {"min2_max4_counts", options_of(true, false, false, 2, 4)},
      {"min_eq_max", options_of(false, false, false, 3, 3)},
      {"count_only", options_of(false, false, true, 1, INT_MAX)},
      {"count_only_window_counts", options_of(true, false, true, 2, 5)},
      {"closed", options_of(false, true, false, 1, INT_MAX)},
      {"closed_counts", options_of(true, true, false, 1, INT_MAX)},
      {"closed_counts_max3", options_of(true, true, false, 1, 3)},
      {"closed_min2", options_of(false, true, false, 2, INT_MAX)},
      {"closed_count_only", options_of(false, true, true, 1, 4)},
  };
  for (const auto& c : cases) {
    for (int databases = 1; databases <= 4; databases++) {
      for (int seed = 0; seed < 25; seed++) {
        std::mt19937 rng(9000 + 100 * databases + seed);
        std::vector<db_spec> dbs = random_run(rng, databases);
        run_case(dbs, std::string(c.label) + "_d" + std::to_string(databases) + "_seed" + std::to_string(seed),
                 c.o);
        if (HasFailure()) return;
      }
    }
  }
}

output_options per_sample(bool samples, bool rtab, bool counts, bool closed, long long min_length,
                          long long max_length) {
  output_options o = options_of(counts, closed, false, min_length, max_length);
  o.samples = samples;
  o.rtab = rtab;
  return o;
}

// Every line of the first database is a sample of its own, named by its
// line number; a substring's occurrences in a line are counted overlapping.
TEST_F(EndToEnd, PerSampleOutputMatchesBruteForce) {
  const struct {
    const char* label;
    output_options o;
  } cases[] = {
      {"samples", per_sample(true, false, false, false, 1, INT_MAX)},
      {"samples_counts", per_sample(true, false, true, false, 1, INT_MAX)},
      {"samples_closed", per_sample(true, false, false, true, 1, INT_MAX)},
      {"samples_window", per_sample(true, false, false, false, 2, 4)},
      {"rtab", per_sample(false, true, false, false, 1, INT_MAX)},
      {"rtab_closed_min2", per_sample(false, true, false, true, 2, INT_MAX)},
      {"samples_rtab_counts_closed", per_sample(true, true, true, true, 1, 5)},
  };
  for (const auto& c : cases) {
    for (int databases = 1; databases <= 3; databases++) {
      for (int seed = 0; seed < 12; seed++) {
        std::mt19937 rng(31000 + 100 * databases + seed);
        std::vector<db_spec> dbs = random_run(rng, databases);
        run_case(dbs, std::string(c.label) + "_d" + std::to_string(databases) + "_seed" + std::to_string(seed),
                 c.o);
        if (HasFailure()) return;
      }
    }
  }
}

// --rtab with --count-only: the table of what would be printed, the count
// on standard output.
TEST_F(EndToEnd, PresenceTableBesideTheCount) {
  output_options o = per_sample(false, true, false, false, 1, INT_MAX);
  o.count_only = true;
  for (int seed = 0; seed < 10; seed++) {
    std::mt19937 rng(32000 + seed);
    run_case(random_run(rng, 2), "rtab_count_only_seed" + std::to_string(seed), o);
  }
}

// A random collection: 1 to 5 samples of 1 to 3 records of 1 to 12 bytes
// over alphabet, named s1, s2, ...; the frequency range within the samples.
db_spec random_collection(std::mt19937& rng, const std::string& alphabet, bool first) {
  db_spec db = {"", 0, 0};
  const int samples = std::uniform_int_distribution<int>(1, 5)(rng);
  for (int j = 0; j < samples; j++) {
    sample_spec sample = {"s" + std::to_string(j + 1), {}};
    for (int r = std::uniform_int_distribution<int>(1, 3)(rng); r > 0; r--) {
      std::string record;
      for (int len = std::uniform_int_distribution<int>(1, 12)(rng); len > 0; len--)
        record += alphabet[rng() % alphabet.size()];
      sample.records.push_back(record);
    }
    db.samples.push_back(sample);
  }
  if (!first && rng() % 3 == 0) return db;  // absent from this database
  db.minf = std::uniform_int_distribution<int>(0, std::min(2, samples))(rng);
  db.maxf = std::uniform_int_distribution<int>(db.minf, samples)(rng);
  return db;
}

output_options collection_options(bool both_strands, const char* break_at, bool samples, bool closed, bool counts) {
  output_options o = per_sample(samples, false, counts, closed, 1, INT_MAX);
  o.both_strands = both_strands;
  o.break_at = break_at;
  return o;
}

// Collections of samples in list files (FASTA, FASTQ, gzipped or not, a
// sample's records in two files now and then), over DNA with runs of N:
// every new option alone and the pairs that interact, on one database and
// on two (the second of plain lines every third time).
TEST_F(EndToEnd, CollectionsMatchBruteForce) {
  const struct {
    const char* label;
    output_options o;
  } cases[] = {
      {"plain", collection_options(false, "", false, false, false)},
      {"counts", collection_options(false, "", false, false, true)},
      {"both", collection_options(true, "", false, false, false)},
      {"break", collection_options(false, "N", false, false, true)},
      {"samples", collection_options(false, "", true, false, false)},
      {"both_closed", collection_options(true, "", false, true, true)},
      {"both_break", collection_options(true, "Nn", false, false, true)},
      {"both_samples", collection_options(true, "", true, false, false)},
      {"break_samples", collection_options(false, "N", true, false, false)},
      {"closed_samples", collection_options(false, "", true, true, false)},
      {"all", collection_options(true, "N", true, true, true)},
  };
  for (const auto& c : cases) {
    for (int databases = 1; databases <= 2; databases++) {
      for (int seed = 0; seed < 8; seed++) {
        const unsigned s = 51000 + 100 * databases + seed;
        std::mt19937 rng(s);
        const std::string alphabet = seed % 2 ? "ACGTN" : "ACGTNnacgt";
        std::vector<db_spec> dbs = {random_collection(rng, alphabet, true)};
        if (databases == 2 && seed % 3 == 0) dbs.push_back(random_db(rng, "ACGTN", false));
        else if (databases == 2) dbs.push_back(random_collection(rng, alphabet, false));
        run_case(dbs, std::string(c.label) + "_d" + std::to_string(databases) + "_seed" + std::to_string(s), c.o);
        if (HasFailure()) return;
      }
    }
  }
}

// With --rtab, with --count-only and the length window beside both strands.
TEST_F(EndToEnd, CollectionsPresenceTableAndCount) {
  output_options table = collection_options(true, "N", false, true, false);
  table.rtab = true;
  output_options count = collection_options(true, "", false, false, false);
  count.count_only = true;
  count.min_length = 2;
  count.max_length = 5;
  for (int seed = 0; seed < 8; seed++) {
    std::mt19937 rng(52000 + seed);
    std::vector<db_spec> dbs = {random_collection(rng, "ACGTN", true)};
    run_case(dbs, "rtab_seed" + std::to_string(seed), table);
    run_case(dbs, "count_seed" + std::to_string(seed), count);
    if (HasFailure()) return;
  }
}

// A presence table that cannot be written ends the run with its report and
// status 1, its scratch files removed: a table cut short never passes for
// a whole one.
TEST_F(EndToEnd, PresenceTableThatCannotBeWritten) {
  write_run({{"ab\nb\n", 1, 2}});
  run_result r = run_strmine({"--rtab", "/dev/full", "init.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "could not write the presence table: /dev/full: No space left on device\n");
  EXPECT_EQ(list_dir("."), (std::vector<std::string>{"db0.txt", "init.txt", "progress.txt"}));
  // A table that is a device is not the run's to remove.
  struct stat st;
  ASSERT_EQ(stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode)) << "/dev/full was removed";
}

TEST_F(EndToEnd, OutputModesFixedCases) {
  const db_spec pos = {"abcab\nab\nxabc", 2, 3};
  const db_spec neg = {"ab\nb\nc", 0, 2};
  struct fixed_case {
    const char* label;
    std::vector<db_spec> dbs;
    output_options o;
    const char* expected;
  };
  const fixed_case cases[] = {
      {"counts_one", {{"ab\nb", 1, 2}}, options_of(true, false, false, 1, INT_MAX), "a\t1\nab\t1\nb\t2\n"},
      // a later database that lacks a selected substring gives it frequency 0
      {"counts_zero_later", {{"ab\nb", 1, 2}, {"b", 0, 1}}, options_of(true, false, false, 1, INT_MAX),
       "a\t1\t0\nab\t1\t0\nb\t2\t1\n"},
      {"count_only", {pos, neg}, options_of(false, false, true, 1, INT_MAX), "6\t10\n"},
      {"count_only_nothing", {{"ab", 2, 2}}, options_of(false, false, true, 1, INT_MAX), "0\t0\n"},
      {"window", {pos, neg}, options_of(false, false, false, 2, 2), "ab\nbc\n"},
      {"window_above_all", {pos, neg}, options_of(false, false, false, 4, 9), ""},
      // a goes for ab and bc for abc (equal frequencies); b and c differ from theirs
      {"closed_counts", {pos, neg}, options_of(true, true, false, 1, INT_MAX),
       "ab\t3\t1\nabc\t2\t0\nb\t3\t2\nc\t2\t1\n"},
      // within 2 bytes abc is not selected, so bc stays
      {"closed_window", {pos, neg}, options_of(true, true, false, 1, 2), "ab\t3\t1\nb\t3\t2\nbc\t2\t0\nc\t2\t1\n"},
      // samples are the lines 1 to 3; occurrences overlap (aa twice in aaa)
      {"samples", {{"aaab\nab\nxaa", 2, 3}}, per_sample(true, false, false, false, 1, 2),
       "a | 1:3 2:1 3:2\naa | 1:2 3:1\nab | 1:1 2:1\nb | 1:1 2:1\n"},
      {"samples_counts", {{"aaab\nab\nxaa", 2, 3}, {"b", 0, 0}}, per_sample(true, false, true, false, 1, 2),
       "a\t3\t0 | 1:3 2:1 3:2\naa\t2\t0 | 1:2 3:1\nab\t2\t0 | 1:1 2:1\n"},
      // a FASTA file named directly: its records are the samples, named by
      // the first words of their headers
      {"samples_fasta_names", {{">rec_a x y\nACG\n>rec_b\nCG\nT\n", 2, 2, {{"rec_a", {"ACG"}}, {"rec_b", {"CGT"}}}}},
       per_sample(true, false, false, false, 1, INT_MAX), "C | rec_a:1 rec_b:1\nCG | rec_a:1 rec_b:1\nG | rec_a:1 rec_b:1\n"},
  };
  for (const fixed_case& c : cases) {
    EXPECT_EQ(run_case(c.dbs, c.label, c.o), c.expected) << c.label;
    EXPECT_EQ(brute_force(c.dbs, c.o), c.expected) << "reference, " << c.label;
  }
}

std::string decimal(unsigned __int128 v) {
  std::string d;
  do {
    d.insert(d.begin(), (char)('0' + (int)(v % 10)));
    v /= 10;
  } while (v != 0);
  return d;
}

// Distinct substrings of length len of line, len <= 8.
size_t distinct_of_length(const std::string& line, size_t len) {
  std::vector<unsigned long long> codes;
  for (size_t i = 0; i + len <= line.size(); i++) {
    unsigned long long c = 0;
    for (size_t k = 0; k < len; k++) c = c << 8 | (unsigned char)line[i + k];
    codes.push_back(c);
  }
  std::sort(codes.begin(), codes.end());
  return std::unique(codes.begin(), codes.end()) - codes.begin();
}

// One line of 5 MB random bytes: every substring lies in its one line, the
// substrings of 6 bytes and more are all distinct, and their total length,
// about 2.1e19, is beyond 64 bits.
TEST_F(EndToEnd, CountOnlyIsExactBeyond64Bits) {
  const size_t len = 5000000, unique_from = 6;
  std::string alphabet;
  for (int c = 2; c < 256; c++)
    if (c != '\n') alphabet += (char)c;
  std::string line = random_bytes(77, alphabet, (int)len);
  ASSERT_EQ(distinct_of_length(line, unique_from), len - unique_from + 1) << "seed 77";
  unsigned __int128 lines = 0, bytes = 0;
  for (size_t L = 1; L <= len; L++) {
    unsigned __int128 d = L < unique_from ? distinct_of_length(line, L) : len - L + 1;
    lines += d;
    bytes += d * L;
  }
  ASSERT_GT(bytes, (unsigned __int128)UINT64_MAX);
  write_file("line.txt", line + "\n");
  write_file("init.txt", "line.txt 1 1\n");
  run_result r = run_strmine({"--count-only", "init.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, decimal(lines) + "\t" + decimal(bytes) + "\n");
}

// The lines a^2000 b and a^1000 b against a^1500 b and 1200 lines zz. The
// suffixes a^j b share fewer bytes the farther apart they sort, which stacks
// 2000 steps, and 3600 later suffixes share the gap after the last result
// suffix.
TEST_F(EndToEnd, DeepNestingAndLargeGaps) {
  std::string later = std::string(1500, 'a') + "b\n";
  for (int k = 0; k < 1200; k++) later += "zz\n";
  const std::vector<db_spec> dbs = {{std::string(2000, 'a') + "b\n" + std::string(1000, 'a') + "b\n", 1, 2},
                                    {later, 0, 1}};
  auto line = [](int L, const char* tail) {
    return std::string(L, 'a') + tail + "\t" + (L <= 1000 ? "2" : "1") + "\t" + (L <= 1500 ? "1" : "0") + "\n";
  };
  std::string counts;
  for (int L = 1; L <= 2000; L++) counts += line(L, "");
  for (int L = 2000; L >= 0; L--) counts += line(L, "b");
  run_expecting(dbs, "deep_counts", options_of(true, false, false, 1, INT_MAX), counts);
  run_expecting(dbs, "deep_closed", options_of(true, true, false, 1, INT_MAX),
                line(2000, "b") + line(1500, "b") + line(1000, "b"));
  // a^L SEP sorts before a^(L+1) SEP: 3000 nested interval starts, and only
  // its left extension b a^3000 leaves a^3000 out
  const std::string run = "b" + std::string(3000, 'a');
  run_expecting({{run + "\n", 1, 1}}, "deep_chain", options_of(true, true, false, 1, INT_MAX), run + "\t1\n");
}

TEST_F(EndToEnd, OrderOfLaterDatabasesDoesNotMatter) {
  for (int seed = 0; seed < 40; seed++) {
    std::mt19937 rng(5000 + seed);
    std::vector<db_spec> dbs = random_run(rng, 4);
    std::string label = "perm_seed" + std::to_string(seed);
    std::string first = run_case(dbs, label);
    std::reverse(dbs.begin() + 1, dbs.end());
    EXPECT_EQ(run_case(dbs, label + "_reversed"), first);
    std::rotate(dbs.begin() + 1, dbs.begin() + 2, dbs.end());
    EXPECT_EQ(run_case(dbs, label + "_rotated"), first);
    if (HasFailure()) return;
  }
}

TEST_F(EndToEnd, MergingTheFirstDatabaseAgainLeavesTheResult) {
  for (int seed = 0; seed < 40; seed++) {
    std::mt19937 rng(7000 + seed);
    db_spec first = random_db(rng, random_alphabet(rng), true);
    first.minf = std::max(first.minf, 1);
    first.maxf = std::max(first.maxf, first.minf);
    std::string label = "same_seed" + std::to_string(seed);
    std::string alone = run_case({first}, label);
    EXPECT_EQ(run_case({first, first}, label + "_twice"), alone);
    if (HasFailure()) return;
  }
}

TEST_F(EndToEnd, FixedCases) {
  struct fixed_case {
    const char* label;
    std::vector<db_spec> dbs;
    const char* expected;
  };
  const fixed_case cases[] = {
      {"one_line", {{"ab", 1, 1}}, "a\nab\nb\n"},
      {"two_lines_once", {{"ab\nb", 1, 1}}, "a\nab\n"},
      {"two_lines_any", {{"ab\nb", 1, 2}}, "a\nab\nb\n"},
      {"two_lines_twice", {{"ab\nb", 2, 2}}, "b\n"},
      {"minf_zero_first", {{"ab\nb", 0, 1}}, "a\nab\n"},
      {"all_lines_empty", {{"\n\n\n", 0, 5}}, ""},
      {"later_keeps_b", {{"ab\nb", 1, 2}, {"b", 1, 1}}, "b\n"},
      {"later_absent", {{"ab\nb", 1, 2}, {"b", 0, 0}}, "a\nab\n"},
      {"first_minf_zero_later", {{"ab\nb", 0, 2}, {"b", 0, 0}}, "a\nab\n"},
      {"disjoint_present", {{"ab\nba", 1, 2}, {"xy\n", 1, 5}}, ""},
      {"disjoint_absent", {{"ab\nba", 1, 2}, {"xy\n", 0, 0}}, "a\nab\nb\nba\n"},
      {"repeated_byte", {{"aaaa\naa", 2, 2}, {"aaa", 1, 1}}, "a\naa\n"},
      {"occurs_twice_in_line", {{"abab\nb", 2, 2}}, "b\n"},
  };
  for (const fixed_case& c : cases) {
    EXPECT_EQ(run_case(c.dbs, c.label), c.expected) << c.label;
    EXPECT_EQ(brute_force(c.dbs), c.expected) << "reference, " << c.label;
  }
}

}  // namespace
