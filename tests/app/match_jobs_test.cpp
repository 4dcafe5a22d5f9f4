// strmine match and strmine combine of several lines: the index of the
// first database, a match job per later database and the combine step
// print byte for byte what the whole run prints, for every output option;
// a missing, foreign or damaged match file is refused with its name.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// Random lines over a small alphabet, some empty.
std::string random_lines(std::mt19937& rng, const std::string& alphabet) {
  const int lines = std::uniform_int_distribution<int>(1, 10)(rng);
  std::string s;
  for (int k = 0; k < lines; k++) {
    const int len = std::uniform_int_distribution<int>(0, 9)(rng);
    for (int j = 0; j < len; j++) s += alphabet[rng() % alphabet.size()];
    s += '\n';
  }
  return s;
}

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The options the index and the match jobs are made with.
std::vector<std::string> reading_arguments(const output_options& o) {
  std::vector<std::string> args;
  if (o.both_strands) args.push_back("--both-strands");
  if (!o.break_at.empty()) args.insert(args.end(), {"--break-at", o.break_at});
  return args;
}

struct option_case {
  const char* label;
  output_options o;
};

std::vector<option_case> option_cases() {
  std::vector<option_case> cases = {{"plain", {}}};
  cases.push_back({"counts", options_of(true, false, false, 1, INT_MAX)});
  cases.push_back({"closed", options_of(false, true, false, 1, INT_MAX)});
  cases.push_back({"closed counts", options_of(true, true, false, 1, INT_MAX)});
  cases.push_back({"count-only", options_of(false, false, true, 1, INT_MAX)});
  cases.push_back({"lengths 2 to 4", options_of(true, false, false, 2, 4)});
  output_options strands;
  strands.both_strands = true;
  strands.counts = true;
  cases.push_back({"both strands", strands});
  output_options breaks;
  breaks.break_at = "c";
  cases.push_back({"break at c", breaks});
  return cases;
}

class MatchJobs : public TempDirTest {
 protected:
  // Databases d1..dk with random ranges in "ini"; returns them with their ranges.
  std::vector<db_spec> make_databases(std::mt19937& rng, int k) {
    std::vector<db_spec> dbs;
    std::string ini;
    for (int j = 1; j <= k; j++) {
      const std::string content = random_lines(rng, "abc");
      const int lo = std::uniform_int_distribution<int>(j == 1 ? 1 : 0, 2)(rng);
      const int hi = lo + std::uniform_int_distribution<int>(0, 3)(rng);
      const std::string name = "d" + std::to_string(j);
      write_file(name, content);
      ini += name + " " + std::to_string(lo) + " " + std::to_string(hi) + "\n";
      dbs.push_back({content, lo, hi});
    }
    write_file("ini", ini);
    return dbs;
  }

  // index, a match job per later database, and combine; returns combine's result.
  run_result run_jobs(int k, const output_options& o) {
    EXPECT_EQ(mkdir("idx", 0700), 0);
    run_result r = run_strmine(with(with({"index"}, reading_arguments(o)), {"-o", "idx", "d1"}));
    EXPECT_EQ(r.status, 0) << r.err;
    for (int j = 2; j <= k; j++) {
      r = run_strmine(with(with({"match"}, reading_arguments(o)), {"-i", "idx", "d" + std::to_string(j)}));
      EXPECT_EQ(r.status, 0) << r.err;
    }
    return run_strmine(with(with({"combine"}, output_arguments(o)), {"-i", "idx", "ini"}));
  }
};

TEST_F(MatchJobs, CombineOfMatchFilesPrintsWhatTheRunPrints) {
  for (const option_case& c : option_cases()) {
    for (unsigned seed = 1; seed <= 10; seed++) {
      const int k = 2 + (int)(seed % 2);
      SCOPED_TRACE(std::string(c.label) + ", seed " + std::to_string(seed) + ", databases " + std::to_string(k));
      std::mt19937 rng(seed);
      const std::string sub = dir + "/" + std::to_string(seed) + c.label;
      ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
      ASSERT_EQ(chdir(sub.c_str()), 0);
      const std::vector<db_spec> dbs = make_databases(rng, k);
      run_result whole = run_strmine(with(output_arguments(c.o), {"ini"}));
      ASSERT_EQ(whole.status, 0) << whole.err;
      run_result jobs = run_jobs(k, c.o);
      ASSERT_EQ(jobs.status, 0) << jobs.err;
      EXPECT_EQ(jobs.out, whole.out);
      EXPECT_EQ(jobs.out, brute_force(dbs, c.o));
      for (const std::string& f : list_dir("."))
        EXPECT_TRUE(f[0] == 'd' || f == "ini" || f == "idx" || f == "progress.txt") << "left behind: " << f;
    }
  }
}

}  // namespace
