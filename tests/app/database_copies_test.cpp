// Runs over databases made of k shuffled copies of small ones against the
// runs over the originals: with every frequency range multiplied by its
// database's k the output is the same, with --counts every frequency k
// times, and both runs agree with the brute-force reference.
#include <algorithm>
#include <string>
#include <vector>

#include "database_copies.h"
#include "test_support.h"

namespace {

// An output mode or thread count, the arguments that select it, and the
// reference's view of it.
struct mode_case {
  const char* label;
  std::vector<std::string> args;
  output_options o;
};

output_options with(bool counts, bool closed, bool count_only) {
  output_options o;
  o.counts = counts;
  o.closed = closed;
  o.count_only = count_only;
  return o;
}

const mode_case MODES[] = {
    {"plain", {}, with(false, false, false)},
    {"counts", {"--counts"}, with(true, false, false)},
    {"closed", {"--closed"}, with(false, true, false)},
    {"closed_counts", {"--closed", "--counts"}, with(true, true, false)},
    {"count_only", {"--count-only"}, with(false, false, true)},
    {"one_thread", {"-j", "1"}, with(false, false, false)},
    {"four_threads_counts", {"-j", "4", "--counts"}, with(true, false, false)},
};

// Copies of the first and of the later database; 0: the run has no later
// database.
struct copy_counts {
  int first;
  int later;
};

const copy_counts COPIES[] = {{2, 2}, {3, 5}, {5, 2}, {4, 4}, {2, 0}, {3, 0}, {4, 0}, {5, 0}};

// Over ACGT lines of 5 to 40 bytes, about 1500 bytes each.
const std::string FIRST = random_lines_of_size(1500, "ACGT", 11);
const std::string LATER = random_lines_of_size(1500, "ACGT", 12);
// Both bounds of both ranges cut (checked below).
const int FIRST_MIN = 6, FIRST_MAX = 10, LATER_MIN = 1, LATER_MAX = 6;

class DatabaseCopies : public TempDirTest {
 protected:
  // Runs strmine with args over an init file of the databases (file name,
  // minf, maxf); its output, after checking its status and standard error.
  std::string run(const std::vector<std::string>& args, const std::vector<db_spec>& dbs,
                  const std::vector<std::string>& names, const std::string& init) {
    std::string text;
    for (size_t k = 0; k < dbs.size(); k++)
      text += names[k] + " " + std::to_string(dbs[k].minf) + " " + std::to_string(dbs[k].maxf) + "\n";
    write_file(init, text);
    std::vector<std::string> full = args;
    full.push_back(init);
    run_result r = run_strmine(full);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return r.out;
  }
};

TEST_F(DatabaseCopies, RangesAreTight) {
  // Moving any bound by one changes the output of the originals, so a run
  // over copies that counted a line once per distinct line, or missed a
  // copy, would not match.
  std::vector<db_spec> dbs = {{FIRST, FIRST_MIN, FIRST_MAX}, {LATER, LATER_MIN, LATER_MAX}};
  std::string base = brute_force(dbs);
  ASSERT_GE(std::count(base.begin(), base.end(), '\n'), 50);
  for (int bound = 0; bound < 4; bound++) {
    std::vector<db_spec> moved = dbs;
    int& b = bound == 0 ? moved[0].minf : bound == 1 ? moved[0].maxf : bound == 2 ? moved[1].minf : moved[1].maxf;
    b += bound % 2 == 0 ? 1 : -1;
    EXPECT_NE(brute_force(moved), base) << "bound " << bound;
  }
}

TEST_F(DatabaseCopies, CopiesWithScaledRangesPrintTheSame) {
  write_file("first.txt", FIRST);
  write_file("later.txt", LATER);
  for (const mode_case& m : MODES) {
    for (const copy_counts& c : COPIES) {
      SCOPED_TRACE(std::string(m.label) + ", " + std::to_string(c.first) + " copies of the first database, " +
                   std::to_string(c.later) + " of the later one");
      std::vector<db_spec> dbs = {{FIRST, FIRST_MIN, FIRST_MAX}};
      std::vector<std::string> names = {"first.txt"};
      std::vector<int> factors = {c.first};
      if (c.later > 0) {
        dbs.push_back({LATER, LATER_MIN, LATER_MAX});
        names.push_back("later.txt");
        factors.push_back(c.later);
      }
      std::string original = run(m.args, dbs, names, "original.ini");
      EXPECT_EQ(original, brute_force(dbs, m.o));

      std::vector<db_spec> copies;
      std::vector<std::string> copy_names;
      for (size_t k = 0; k < dbs.size(); k++) {
        std::string name = "copies" + std::to_string(k) + ".txt";
        uint64_t bytes = write_copies(name, dbs[k].content, factors[k], 100 * k + factors[k]);
        ASSERT_EQ(bytes, (uint64_t)factors[k] * dbs[k].content.size());
        copies.push_back({read_file(name), factors[k] * dbs[k].minf, factors[k] * dbs[k].maxf});
        copy_names.push_back(name);
      }
      std::string got = run(m.args, copies, copy_names, "copies.ini");
      EXPECT_EQ(got, m.o.counts ? scale_counts(original, factors) : original);
      EXPECT_EQ(got, brute_force(copies, m.o));
      if (HasFailure()) return;
    }
  }
}

TEST(WriteCopies, EveryCopyHoldsEveryLineOnceInItsOwnOrder) {
  const std::string content = "a\nbb\n\nccc\nd\ne\nff\ng";  // an empty line, no final newline
  std::string path = testing::TempDir() + "strmine_write_copies.txt";
  ASSERT_EQ(write_copies(path, content, 4, 9), 4u * (content.size() + 1));
  std::vector<std::string> lines = database_lines(read_file(path)), want = database_lines(content);
  ASSERT_EQ(lines.size(), 4 * want.size());
  std::vector<std::string> sorted_want = want;
  std::sort(sorted_want.begin(), sorted_want.end());
  std::vector<std::vector<std::string>> orders;
  for (size_t copy = 0; copy < 4; copy++) {
    std::vector<std::string> part(lines.begin() + copy * want.size(), lines.begin() + (copy + 1) * want.size());
    orders.push_back(part);
    std::sort(part.begin(), part.end());
    EXPECT_EQ(part, sorted_want) << "copy " << copy;
  }
  std::sort(orders.begin(), orders.end());
  EXPECT_EQ(std::unique(orders.begin(), orders.end()), orders.end()) << "two copies in the same order";
  EXPECT_EQ(write_copies(path, content, 4, 9), 4u * (content.size() + 1));
  EXPECT_EQ(database_lines(read_file(path)), lines) << "the same seed must give the same file";
  unlink(path.c_str());
}

TEST(ScaleCounts, MultipliesTheLastFieldsOnly) {
  const struct {
    std::string line;
    std::vector<int> factors;
    std::string want;
  } cases[] = {
      {"ACG\t3\t0", {2, 5}, "ACG\t6\t0"},
      {"A\tB\t7", {3}, "A\tB\t21"},                      // a TAB inside the substring
      {"x\t1000000000\t2", {5, 4}, "x\t5000000000\t8"},  // past 32 bits
      {"ACG\t3", {2, 5}, "ACG\t3?"},                     // too few counts
      {"ACG\t3x\t1", {2, 5}, "ACG\t3x\t1?"},
      {"ACG", {}, "ACG"},
  };
  for (const auto& c : cases) EXPECT_EQ(scale_counts_line(c.line, c.factors), c.want) << c.line;
  EXPECT_EQ(scale_counts("a\t1\nb\t2\n", {3}), "a\t3\nb\t6\n");
}

TEST(CompareScaledFiles, FindsTheFirstDifference) {
  std::string want = testing::TempDir() + "strmine_scaled_want.txt";
  std::string got = testing::TempDir() + "strmine_scaled_got.txt";
  const struct {
    std::string want, got;
    std::vector<int> factors;
    std::string result;
  } cases[] = {
      {"a\t1\t2\nb\t3\t0\n", "a\t2\t6\nb\t6\t0\n", {2, 3}, ""},
      {"a\nb\n", "a\nb\n", {}, ""},
      {"", "", {}, ""},
      {"a\t1\nb\t3\n", "a\t2\nb\t3\n", {2}, "line 2: expected \"b\t6\", got \"b\t3\""},
      {"a\nb\n", "a\n", {}, "line 2: the output ends; expected \"b\""},
      {"a\n", "a\nc\n", {}, "line 2: unexpected \"c\" after the end of the expected output"},
      {"a\nb\n", "a\nb", {}, "the output does not end with a newline"},
  };
  for (const auto& c : cases) {
    write_file(want, c.want);
    write_file(got, c.got);
    uint64_t lines = 99;
    EXPECT_EQ(compare_scaled_files(want, got, c.factors, &lines), c.result) << c.want << " | " << c.got;
  }
  unlink(want.c_str());
  unlink(got.c_str());
}

}  // namespace
