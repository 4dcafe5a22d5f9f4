// The closed output with its frequencies, through the program, against the
// brute-force reference: on one thread, a few, and so many that the
// stretches are a few dozen positions long; and on the texts that stress
// how it finds the closed substrings: several databases, length bounds,
// near-copies of one line (long runs of equal frequencies, long left and
// right extensions), lines of one repeated byte, and a text long enough
// that its offers fall into several buckets.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "test_support.h"

TEST_F(TempDirTest, ClosedOutputIsTheReferenceOnAnyNumberOfThreads) {
  output_options o;
  o.closed = true;
  o.counts = true;
  std::vector<db_spec> dbs = {{random_lines_of_size(15000, "acgt", 11), 3, 1000000},
                              {random_lines_of_size(10000, "acgt", 111), 0, 4}};
  write_run(dbs);
  const std::string want = brute_force(dbs, o);
  ASSERT_GT(newline_count(want), 1000) << "the case should select many substrings";
  for (int threads : {1, 3, 256}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    std::vector<std::string> args = output_arguments(o);
    args.insert(args.end(), {"--threads", std::to_string(threads), "init.txt"});
    run_result r = run_strmine(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, want);
  }
}

namespace {

// Near-copies of one random line: each copy has a few point mutations.
std::string near_copies(std::mt19937& rng, int copies, int length, const std::string& alphabet) {
  std::string line;
  for (int k = 0; k < length; k++) line += alphabet[rng() % alphabet.size()];
  std::string out;
  for (int c = 0; c < copies; c++) {
    std::string copy = line;
    for (int m = (int)(rng() % 3); m > 0; m--) copy[rng() % length] = alphabet[rng() % alphabet.size()];
    out += copy + "\n";
  }
  return out;
}

// Lines of one byte, 1 to 60 of them.
std::string one_byte_lines(std::mt19937& rng, int lines) {
  std::string out;
  for (int k = 0; k < lines; k++) out += std::string(1 + rng() % 60, 'a') + "\n";
  return out;
}

struct stress_case {
  const char* label;
  std::vector<db_spec> (*databases)(std::mt19937& rng);
  output_options o;
  unsigned seeds;  // runs, with seeds 1, 2, ...
};

std::vector<db_spec> three_databases(std::mt19937& rng) {
  return {{random_lines_of_size(3000, "acgt", rng()), 2, 1000000},
          {random_lines_of_size(2000, "acgt", rng()), 0, 3},
          {random_lines_of_size(1500, "acg", rng()), 1, 1000000}};
}
std::vector<db_spec> near_copies_run(std::mt19937& rng) {
  return {{near_copies(rng, 60, 50, "acgt"), 3, 55}, {near_copies(rng, 20, 50, "acgt"), 0, 10}};
}
std::vector<db_spec> one_byte_run(std::mt19937& rng) {
  return {{one_byte_lines(rng, 80), 1, 1000000}, {one_byte_lines(rng, 30), 0, 1000000}};
}
std::vector<db_spec> several_buckets(std::mt19937& rng) {
  // n > 2 * 65536: three buckets of offers
  return {{random_lines_of_size(135000, "ab", rng()), 1, 1000000}};
}

const stress_case STRESS_CASES[] = {
    {"three_databases", three_databases, options_of(true, true, false, 1, INT_MAX), 3},
    {"three_databases_window", three_databases, options_of(true, true, false, 3, 6), 3},
    {"near_copies", near_copies_run, options_of(true, true, false, 1, INT_MAX), 3},
    {"near_copies_window", near_copies_run, options_of(true, true, false, 8, 20), 3},
    {"near_copies_one_length", near_copies_run, options_of(false, true, false, 12, 12), 3},
    {"one_byte", one_byte_run, options_of(true, true, false, 1, INT_MAX), 3},
    {"one_byte_window", one_byte_run, options_of(true, true, false, 5, 17), 3},
    {"several_buckets", several_buckets, options_of(false, true, false, 1, INT_MAX), 1},
    {"several_buckets_count_only", several_buckets, options_of(false, true, true, 2, 30), 1},
};

}  // namespace

TEST_F(TempDirTest, ClosedOutputIsTheReferenceOnTextsThatStressIt) {
  for (const stress_case& c : STRESS_CASES) {
    for (unsigned seed = 1; seed <= c.seeds; seed++) {
      SCOPED_TRACE(std::string(c.label) + " seed " + std::to_string(seed));
      std::mt19937 rng(seed);
      const std::vector<db_spec> dbs = c.databases(rng);
      write_run(dbs);
      std::vector<std::string> args = output_arguments(c.o);
      args.insert(args.end(), {"--threads", "2", "init.txt"});
      run_result r = run_strmine(args);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      const std::string want = brute_force(dbs, c.o);
      EXPECT_GT(want.size(), 4u) << "the case should print something";
      EXPECT_EQ(r.out, want);
      if (HasFailure()) return;
    }
  }
}
