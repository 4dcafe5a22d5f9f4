// Runs short of memory: with a budget below its need the binary works from
// its scratch files, says so once on standard error, and prints what the
// run in memory prints and the brute-force reference expects. The budget
// comes from STRMINE_MEMORY_AVAILABLE, or, as root on cgroup v2, from a
// real cgroup with a small memory.max.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

const char* const NOTE_END = " GB are available; it will work from the scratch files and be slower\n";

// A run of 1 to 4 databases over two or three letters, a few hundred bytes
// to a few kilobytes each.
std::vector<db_spec> random_databases(unsigned seed) {
  std::mt19937 rng(seed);
  const int count = 1 + (int)(rng() % 4);
  const std::string alphabet = rng() % 2 ? "ab" : "acg";
  std::vector<db_spec> dbs;
  for (int k = 0; k < count; k++) {
    const size_t bytes = 200 + rng() % 3000;
    db_spec db = {random_lines_of_size(bytes, alphabet, seed * 10 + k), 0, 0};
    const int lines = newline_count(db.content);
    if (k == 0 || rng() % 3 != 0) {
      db.minf = (int)(rng() % 4);
      db.maxf = db.minf + (int)(rng() % (lines + 1));
    }
    dbs.push_back(db);
  }
  return dbs;
}

std::string stage_names(const std::string& log) {
  std::string names;
  size_t start = 0;
  for (size_t end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
    size_t done = log.find(" done in ", start);
    if (done < end) names += log.substr(start, done - start) + "\n";
  }
  return names;
}

std::string command(const std::string& env, const std::vector<std::string>& args) {
  std::string c = env + " exec " + STRMINE_BIN;
  for (const std::string& a : args) c += " " + a;
  return c;
}

class LowMemory : public TempDirTest {
 protected:
  // Runs the databases once in memory and once with the budget set by
  // `prefix` (a shell command line start), in fresh sub-directories, and
  // checks both; returns the output.
  std::string run_both(const std::vector<db_spec>& dbs, const std::string& label, const output_options& o,
                       const std::vector<std::string>& extra, const std::string& prefix) {
    SCOPED_TRACE(label);
    std::vector<std::string> args = output_arguments(o);
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back("init.txt");
    run_result normal = run_in(label + "_normal", dbs, command("", args));
    run_result low = run_in(label + "_low", dbs, command(prefix, args));
    EXPECT_EQ(normal.status, 0) << normal.err;
    EXPECT_EQ(normal.err, "");
    EXPECT_EQ(low.status, 0) << low.err;
    EXPECT_EQ(low.err.rfind("note: the run needs about ", 0), 0u) << low.err;
    EXPECT_EQ(newline_count(low.err), 1) << low.err;
    EXPECT_TRUE(low.err.size() > strlen(NOTE_END) &&
                low.err.compare(low.err.size() - strlen(NOTE_END), std::string::npos, NOTE_END) == 0)
        << low.err;
    EXPECT_EQ(low.out, normal.out);
    EXPECT_EQ(logs[1], logs[0]) << "the same stages";
    return low.out;
  }

  std::string logs[2];

 private:
  // One run in the sub-directory sub: no scratch file may stay behind.
  run_result run_in(const std::string& sub, const std::vector<db_spec>& dbs, const std::string& cmd) {
    const std::string at = dir + "/" + sub;
    EXPECT_EQ(mkdir(at.c_str(), 0700), 0);
    EXPECT_EQ(chdir(at.c_str()), 0);
    write_run(dbs);
    std::vector<std::string> before = list_dir(".");
    run_result r = run_shell(cmd);
    logs[sub.back() == 'w'] = stage_names(read_file("progress.txt"));
    before.push_back("progress.txt");
    std::sort(before.begin(), before.end());
    EXPECT_EQ(list_dir("."), before) << "scratch files left behind";
    EXPECT_EQ(chdir(dir.c_str()), 0);
    return r;
  }
};

TEST_F(LowMemory, SameOutputAsInMemoryAndAsTheReference) {
  const struct {
    const char* label;
    output_options o;
  } cases[] = {
      {"plain", output_options{false, false}},
      {"counts", output_options{true, false}},
      {"closed", output_options{false, true}},
      {"closed_counts", output_options{true, true}},
  };
  for (const auto& c : cases) {
    for (unsigned seed = 1; seed <= 12; seed++) {
      const std::vector<db_spec> dbs = random_databases(seed);
      const std::vector<std::string> threads = {"--threads", seed % 2 ? "1" : "3"};
      const std::string label = std::string(c.label) + "_seed" + std::to_string(seed);
      EXPECT_EQ(run_both(dbs, label, c.o, threads, "STRMINE_MEMORY_AVAILABLE=0"), brute_force(dbs, c.o)) << label;
      if (HasFailure()) return;
    }
  }
}

// Databases of a few hundred kilobytes, whose arrays span many pages, on
// several threads.
TEST_F(LowMemory, LargerDatabasesOnThreads) {
  const std::vector<db_spec> dbs = {{random_lines_of_size(400000, "acgt", 3), 20, 100000},
                                    {random_lines_of_size(300000, "acg", 4), 0, 2},
                                    {random_lines_of_size(200000, "acgt", 5), 1, 100000}};
  std::string out = run_both(dbs, "large", output_options{true, false}, {"--threads", "4"}, "STRMINE_MEMORY_AVAILABLE=1000");
  EXPECT_GT(newline_count(out), 100) << "a result that tests something";
}

// A budget at or above the need changes nothing; one that is not a count of
// bytes ends the run before anything is created.
TEST_F(LowMemory, BudgetGivenByHand) {
  write_run({{"abab\nba\n", 1, 2}, {"ab\n", 0, 0}});
  run_result fits = run_shell(command("STRMINE_MEMORY_AVAILABLE=1000000000000", {"init.txt"}));
  EXPECT_EQ(fits.status, 0);
  EXPECT_EQ(fits.err, "");
  EXPECT_EQ(fits.out, "aba\nabab\nba\nbab\n");
  unlink("progress.txt");
  const std::vector<std::string> inputs = list_dir(".");
  for (const char* bad : {"12k", "-1", "", "lots"}) {
    run_result r = run_shell(command(std::string("STRMINE_MEMORY_AVAILABLE='") + bad + "'", {"init.txt"}));
    EXPECT_EQ(r.status, 1) << bad;
    EXPECT_EQ(r.err, std::string("invalid value for STRMINE_MEMORY_AVAILABLE: ") + bad + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(list_dir("."), inputs) << "nothing created";
  }
}

bool file_holds_word(const std::string& path, const std::string& word) {
  std::ifstream f(path);
  std::string w;
  while (f >> w)
    if (w == word) return true;
  return false;
}

// A real limit: a child cgroup of the cgroup v2 root with a memory.max below
// the run's need. The shell joins it before it starts the binary.
TEST_F(LowMemory, CgroupLimitMakesTheRunWorkFromItsFiles) {
  const std::string root = "/sys/fs/cgroup";
  if (geteuid() != 0) GTEST_SKIP() << "needs root to create a cgroup";
  if (!file_holds_word(root + "/cgroup.subtree_control", "memory"))
    GTEST_SKIP() << "no cgroup v2 with the memory controller at " << root;
  const std::string cg = root + "/strmine-low-memory-" + std::to_string(getpid());
  if (mkdir(cg.c_str(), 0755) != 0) GTEST_SKIP() << "cannot create " << cg;
  std::ofstream(cg + "/memory.max") << (64 << 20) << "\n";
  const std::vector<db_spec> dbs = {{random_lines_of_size(4000000, "acgt", 6), 50, 100000},
                                    {random_lines_of_size(1000000, "acg", 7), 0, 0}};
  run_both(dbs, "cgroup", output_options{false, false}, {"--threads", "2"}, "echo $$ >" + cg + "/cgroup.procs &&");
  EXPECT_EQ(rmdir(cg.c_str()), 0) << cg;
}

}  // namespace
