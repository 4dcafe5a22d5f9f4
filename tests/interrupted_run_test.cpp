// An interrupted run leaves its scratch files behind; the next run in the
// same directory must not be misled by them: it gives the right result and
// leaves no scratch file. Runs are killed with SIGKILL after k lines of the
// progress log have appeared, so that each k stops the run in another stage.
// (A run that ends with an error or a catchable signal removes its files.)
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// A run long enough to be killed in any of its stages: the substrings with a
// 't' that lie in at least 150 lines of the first database.
std::vector<db_spec> large_run() {
  return {{random_lines_of_size(300000, "acgt", 11), 150, 1000000},
          {random_lines_of_size(200000, "acg", 12), 0, 0}};
}

// Small databases under the same names, for the brute force.
std::vector<db_spec> small_run() {
  return {{"abab\nba\nbab\nab\n", 1, 3}, {"ab\nbb\n", 0, 0}};
}

// Starts the binary on "init.txt" in the working directory, waits until the
// progress log exists and holds k lines, and kills the run with SIGKILL.
void run_and_kill_after(int k) {
  unlink("progress.txt");  // a complete run's log would count at once
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    execl(STRMINE_BIN, STRMINE_BIN, "init.txt", (char*)NULL);
    _exit(127);
  }
  bool reached = false;
  int raw = 0;
  // Polls every millisecond, for two minutes at most.
  for (int poll = 0; poll < 120000 && !reached; poll++) {
    reached = file_exists("progress.txt") && newline_count(read_file("progress.txt")) >= k;
    if (!reached && waitpid(pid, &raw, WNOHANG) == pid) FAIL() << "the run ended before " << k << " log lines";
    if (!reached) usleep(1000);
  }
  kill(pid, SIGKILL);
  ASSERT_EQ(waitpid(pid, &raw, 0), pid);
  ASSERT_TRUE(reached) << "no " << k << " log lines in two minutes";
  ASSERT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == SIGKILL) << "the run was not killed: it had ended";
}

// Entries of the working directory that are not the given files.
std::vector<std::string> leftovers(const std::vector<std::string>& inputs) {
  std::vector<std::string> left;
  for (const std::string& f : list_dir("."))
    if (std::find(inputs.begin(), inputs.end(), f) == inputs.end()) left.push_back(f);
  return left;
}

const std::vector<std::string> INPUTS = {"db0.txt", "db1.txt", "init.txt"};

// A complete run: status 0, the expected output, nothing left but the log.
void expect_complete_run(const std::string& expected) {
  run_result r = run_strmine({"init.txt"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.out == expected) << "output of " << r.out.size() << " bytes differs from the "
                                 << expected.size() << " bytes expected";
  EXPECT_EQ(leftovers(INPUTS), std::vector<std::string>{"progress.txt"});
}

class InterruptedRun : public TempDirTest {};

TEST_F(InterruptedRun, NextRunAfterAKillGivesTheResult) {
  // The uninterrupted result of the large run, in a directory of its own.
  std::string reference_dir = dir + "/reference";
  ASSERT_EQ(mkdir(reference_dir.c_str(), 0700), 0);
  ASSERT_EQ(chdir(reference_dir.c_str()), 0);
  write_run(large_run());
  run_result reference = run_strmine({"init.txt"});
  ASSERT_EQ(reference.status, 0) << reference.out << reference.err;
  ASSERT_NE(reference.out, "");
  // Two databases give twelve log lines: kill in each of the stages up to
  // the merge.
  for (int k = 0; k <= 10; k++) {
    SCOPED_TRACE("killed after " + std::to_string(k) + " log lines");
    std::string sub = dir + "/k" + std::to_string(k);
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    ASSERT_EQ(chdir(sub.c_str()), 0);

    write_run(large_run());
    ASSERT_NO_FATAL_FAILURE(run_and_kill_after(k));
    if (k > 0) {
      EXPECT_GT(leftovers(INPUTS).size(), 1u) << "no scratch file left behind by the kill";
    }
    expect_complete_run(reference.out);

    // The same names, now for small databases: the stale files of the
    // killed run are larger than the new ones.
    ASSERT_NO_FATAL_FAILURE(run_and_kill_after(k));
    write_run(small_run());
    expect_complete_run(brute_force(small_run()));
    ASSERT_EQ(chdir(dir.c_str()), 0);
    if (HasFailure()) return;
  }
}

// A run that fails after the first database has been indexed (the second
// one holds a byte 0, found when its text is read) removes every scratch
// file it made; the log stays as a record of how far it came.
TEST_F(InterruptedRun, ErrorAfterTheFirstDatabaseLeavesNoScratchFile) {
  write_run(small_run());
  write_file("db1.txt", std::string("ab\0b\n", 5));
  run_result failed = run_strmine({"init.txt"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(failed.err, "database holds a byte 0 or 1: db1.txt at offset 2\n");
  EXPECT_EQ(leftovers(INPUTS), std::vector<std::string>{"progress.txt"});
  EXPECT_EQ(newline_count(read_file("progress.txt")), 5) << "the first database was indexed";
  write_run(small_run());
  expect_complete_run(brute_force(small_run()));
}

}  // namespace
