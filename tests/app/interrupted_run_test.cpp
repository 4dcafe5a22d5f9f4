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
#include <cstring>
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
  pid_t pid = start_strmine({"init.txt"}, "/dev/null", "/dev/null");
  ASSERT_GE(pid, 0);
  bool reached = wait_for_log_lines("progress.txt", k, pid);
  kill(pid, SIGKILL);
  int status = wait_for_run(pid);
  ASSERT_TRUE(reached) << "no " << k << " log lines: the run ended or took two minutes";
  ASSERT_EQ(status, -SIGKILL) << "the run was not killed: it had ended";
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
  // Two databases give eleven log lines: kill in each of the stages up to
  // the merge (the ninth line), not in the short printing after it, which
  // may end before the kill arrives.
  for (int k = 0; k <= 8; k++) {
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
// one holds a byte 0, found when its text is read; on one thread, so that
// it is read after the first one's stages) removes every scratch file it
// made; the log stays as a record of how far it came.
TEST_F(InterruptedRun, ErrorAfterTheFirstDatabaseLeavesNoScratchFile) {
  write_run(small_run());
  write_file("db1.txt", std::string("ab\0b\n", 5));
  run_result failed = run_strmine({"--threads", "1", "init.txt"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(failed.err, "database holds a byte 0 or 1: db1.txt at offset 2\n");
  EXPECT_EQ(leftovers(INPUTS), std::vector<std::string>{"progress.txt"});
  EXPECT_EQ(newline_count(read_file("progress.txt")), 3) << "the first database was indexed";
  write_run(small_run());
  expect_complete_run(brute_force(small_run()));
}

// A run with its scratch files in "scratch": interrupted after k log lines
// by each catchable stopping signal, it removes every scratch file in either
// directory and ends by that signal with nothing on standard output; the
// user's files stay as they were and the log records how far it came.
TEST_F(InterruptedRun, StoppingSignalsRemoveTheScratchFiles) {
  write_run(large_run());
  ASSERT_EQ(mkdir("scratch", 0700), 0);
  std::vector<std::string> inputs = INPUTS;
  inputs.push_back("scratch");
  const std::string before = read_file("db0.txt") + read_file("db1.txt") + read_file("init.txt");
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    for (int k : {1, 4, 6}) {  // in the first database, in do_match, in the second's correction terms
      SCOPED_TRACE(std::string(strsignal(sig)) + " after " + std::to_string(k) + " log lines");
      unlink("progress.txt");  // the last run's log would count at once
      pid_t pid = start_strmine({"-T", "scratch", "init.txt"}, "out.txt", "err.txt");
      ASSERT_GE(pid, 0);
      bool reached = wait_for_log_lines("progress.txt", k, pid);
      kill(pid, sig);
      int status = wait_for_run(pid);
      ASSERT_TRUE(reached) << "the run ended before " << k << " log lines";
      EXPECT_EQ(status, -sig);
      EXPECT_EQ(read_file("out.txt"), "");
      EXPECT_EQ(read_file("err.txt"), "");
      EXPECT_EQ(list_dir("scratch"), std::vector<std::string>{});
      unlink("out.txt");
      unlink("err.txt");
      EXPECT_EQ(leftovers(inputs), std::vector<std::string>{"progress.txt"});
      EXPECT_GE(newline_count(read_file("progress.txt")), k);
      EXPECT_EQ(read_file("db0.txt") + read_file("db1.txt") + read_file("init.txt"), before);
      if (HasFailure()) return;
    }
  }
}

// A signal ignored when the run starts (nohup, a background job) stays
// ignored: the run goes on to its complete result.
TEST_F(InterruptedRun, IgnoredSignalStaysIgnored) {
  write_run(small_run());
  const std::string expected = brute_force(small_run());
  write_run(large_run());
  for (int sig : {SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
    unlink("progress.txt");
    pid_t pid = start_strmine({"init.txt"}, "out.txt", "err.txt", sig);
    ASSERT_GE(pid, 0);
    bool reached = wait_for_log_lines("progress.txt", 1, pid);
    kill(pid, sig);
    EXPECT_EQ(wait_for_run(pid), 0);
    EXPECT_TRUE(reached);
    EXPECT_EQ(read_file("err.txt"), "");
    EXPECT_FALSE(read_file("out.txt").empty());
    EXPECT_EQ(leftovers({"db0.txt", "db1.txt", "init.txt", "out.txt", "err.txt"}),
              std::vector<std::string>{"progress.txt"});
  }
}

// A reader that goes away early (strmine ini | head) ends the run by SIGPIPE
// with the scratch files removed.
TEST_F(InterruptedRun, ClosedPipeRemovesTheScratchFiles) {
  write_run({{random_lines_of_size(200000, "acgt", 21), 1, 1000000}, {"zz\n", 0, 0}});
  run_result r = run_shell(std::string("exec bash -o pipefail -c '") + STRMINE_BIN + " init.txt | head -c 10'");
  EXPECT_EQ(r.status, 128 + SIGPIPE);
  EXPECT_EQ(r.out.size(), 10u);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(leftovers(INPUTS), std::vector<std::string>{"progress.txt"});
}

}  // namespace
