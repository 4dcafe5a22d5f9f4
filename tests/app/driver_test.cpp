// The run as a whole, through the binary: where its files go, one run per
// scratch directory and log, a standard output that would lose the result,
// an init file from a pipe, the live progress line, links at scratch names,
// and memory running out.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using DriverTest = TempDirTest;

const std::vector<std::string> INPUTS = {"db0.txt", "db1.txt", "init.txt"};

// Two databases that take the binary a second or so, long enough for a
// second run to meet the first.
std::vector<db_spec> long_run() {
  return {{random_lines_of_size(600000, "acgt", 31), 200, 1000000}, {random_lines_of_size(400000, "acg", 32), 0, 0}};
}

const std::vector<db_spec> SMALL = {{"abab\nba\nbab\nab\n", 1, 3}, {"ab\nbb\n", 0, 0}};

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

std::vector<std::string> with(std::vector<std::string> v, const std::vector<std::string>& more) {
  v.insert(v.end(), more.begin(), more.end());
  return sorted(v);
}

// With -T and --log the scratch files and the log go there and nowhere else;
// the result is the same.
TEST_F(DriverTest, ScratchDirectoryAndLogGoWhereTold) {
  write_run(long_run());
  ASSERT_EQ(mkdir("scratch", 0700), 0);
  ASSERT_EQ(mkdir("logs", 0700), 0);
  const std::vector<std::string> args = {"-T", "scratch", "--log", "logs/run.log", "init.txt"};
  // Seen while the run goes: stopped in the second database's stages.
  pid_t pid = start_strmine(args, "out.txt", "err.txt");
  ASSERT_GE(pid, 0);
  bool reached = wait_for_log_lines("logs/run.log", 5, pid);
  kill(pid, SIGKILL);
  wait_for_run(pid);
  ASSERT_TRUE(reached);
  EXPECT_EQ(sorted(list_dir("scratch")),
            sorted({"a_db0.txt", "b_db0.txt", "c_db0.txt", "lcp_db0.txt", "sa_db0.txt", "t_db0.txt", "merge.tmp",
                    "t_db1.txt", "sa_db1.txt", "a_db1.txt", "lcp_db1.txt"}));
  EXPECT_EQ(list_dir("."), with(INPUTS, {"err.txt", "logs", "out.txt", "scratch"}));
  // Complete runs, with and without the options.
  run_result plain = run_strmine({"init.txt"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  unlink("progress.txt");
  run_result placed = run_strmine(args);
  EXPECT_EQ(placed.status, 0) << placed.err;
  EXPECT_EQ(placed.err, "");
  EXPECT_TRUE(placed.out == plain.out) << "the result differs";
  EXPECT_EQ(list_dir("scratch"), std::vector<std::string>{});
  EXPECT_EQ(list_dir("logs"), std::vector<std::string>{"run.log"});
  EXPECT_EQ(newline_count(read_file("logs/run.log")), 11);
  EXPECT_EQ(list_dir("."), with(INPUTS, {"err.txt", "logs", "out.txt", "scratch"}));
}

// A second run that would share the scratch directory or the log of a run
// still going stops at once and touches nothing of it; runs with their own
// scratch directory and log may share the working directory.
TEST_F(DriverTest, SecondRunOnTheSameDirectoryIsRefused) {
  write_run(long_run());
  ASSERT_EQ(mkdir("other", 0700), 0);
  run_result reference = run_strmine({"--log", "other/ref.log", "-T", "other", "init.txt"});
  ASSERT_EQ(reference.status, 0) << reference.err;
  pid_t first = start_strmine({"init.txt"}, "out.txt", "err.txt");
  ASSERT_GE(first, 0);
  ASSERT_TRUE(wait_for_log_lines("progress.txt", 1, first));
  const struct {
    const char* label;
    std::vector<std::string> args;
    std::string err;
  } refused[] = {
      {"same scratch directory and log", {"init.txt"}, "directory in use by another strmine run: .\n"},
      {"same scratch directory", {"--log", "other/a.log", "init.txt"}, "directory in use by another strmine run: .\n"},
      {"same log", {"-T", "other", "init.txt"}, "directory in use by another strmine run: .\n"},
      {"same scratch directory named otherwise", {"-T", "../" + dir.substr(dir.rfind('/') + 1), "--log", "other/b.log",
                                                  "init.txt"}, ""},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.label);
    run_result r = run_strmine(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    if (!c.err.empty()) {
      EXPECT_EQ(r.err, c.err);
    } else {
      EXPECT_EQ(r.err.rfind("directory in use by another strmine run: ", 0), 0u) << r.err;
    }
  }
  run_result beside = run_strmine({"-T", "other", "--log", "other/c.log", "init.txt"});
  EXPECT_EQ(beside.status, 0) << beside.err;
  EXPECT_TRUE(beside.out == reference.out);
  EXPECT_EQ(wait_for_run(first), 0);
  EXPECT_EQ(read_file("err.txt"), "");
  EXPECT_TRUE(read_file("out.txt") == reference.out) << "the first run's result changed";
  EXPECT_EQ(newline_count(read_file("progress.txt")), 11) << "the first run's log changed";
  // Once it has ended, the next run starts normally.
  EXPECT_EQ(run_strmine({"init.txt"}).status, 0);
}

// The result must reach standard output: a closed one, or one that is a file
// the run replaces or removes, is refused before anything is created.
TEST_F(DriverTest, StandardOutputThatWouldLoseTheResult) {
  write_run(SMALL);
  write_file("progress.txt", "earlier log\n");
  const struct {
    const char* label;
    std::string redirection;
    std::string err;
  } cases[] = {
      {"closed", ">&-", "standard output is closed\n"},
      {"a scratch file", "> t_db0.txt", "standard output is a file of the run: t_db0.txt\n"},
      {"merge.tmp", "> merge.tmp", "standard output is a file of the run: merge.tmp\n"},
      {"the log", ">> progress.txt", "standard output is a file of the run: progress.txt\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    run_result r = run_shell(std::string(STRMINE_BIN) + " init.txt " + c.redirection + " 2>err.txt; echo $?");
    EXPECT_EQ(r.out, "1\n");
    EXPECT_EQ(read_file("err.txt"), c.err);
    EXPECT_EQ(read_file("progress.txt"), "earlier log\n");
    unlink("t_db0.txt");
    unlink("merge.tmp");
    unlink("err.txt");
    EXPECT_EQ(list_dir("."), with(INPUTS, {"progress.txt"}));
  }
  // Closed standard input and error take nothing of the run.
  run_result r = run_shell(std::string(STRMINE_BIN) + " init.txt <&- 2>&-");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, brute_force(SMALL));
  EXPECT_EQ(newline_count(read_file("progress.txt")), 11);
}

TEST_F(DriverTest, InitFileFromAPipe) {
  write_run(SMALL);
  for (const char* command : {"cat init.txt | exec ", "exec bash -c 'exec \"$0\" <(cat init.txt)' "}) {
    SCOPED_TRACE(command);
    std::string cmd = std::string(command) + STRMINE_BIN + (command[0] == 'c' ? " /dev/stdin" : "");
    run_result r = run_shell(cmd);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, brute_force(SMALL));
  }
}

// --progress draws the line on standard error, rewritten in place and
// cleared at the end; the result and the log are as without it.
TEST_F(DriverTest, ProgressLineGoesToStandardErrorOnly) {
  write_run(SMALL);
  run_result r = run_strmine({"--progress", "init.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, brute_force(SMALL));
  const std::string clear = "\r\033[K";
  EXPECT_EQ(r.err.rfind(clear + "strmine: preprocess, db0.txt (1 of 2), ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find(clear + "strmine: do_match, db1.txt (2 of 2), "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(clear + "strmine: merge, db1.txt (2 of 2), "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(clear + "strmine: print results, db0.txt (1 of 2), "), std::string::npos) << r.err;
  ASSERT_GE(r.err.size(), clear.size());
  EXPECT_EQ(r.err.substr(r.err.size() - clear.size()), clear);
  EXPECT_EQ(r.err.find('\n'), std::string::npos);
  EXPECT_EQ(newline_count(read_file("progress.txt")), 11);
  EXPECT_EQ(read_file("progress.txt").find("strmine:"), std::string::npos);
}

// The line tells the share of a long stage done, rising to at most 100 %:
// matching a later database of 16 MB against 4 MB takes several redraws of
// the line. (Nothing lies in the first database's range: the output stays
// empty.)
TEST_F(DriverTest, ProgressLineTellsTheShareOfTheMatchDone) {
  write_run({{random_lines_of_size(4000000, "acgt", 51), 1000000, 1000000},
             {random_lines_of_size(16000000, "acgt", 52), 0, 0}});
  run_result r = run_strmine({"--progress", "--threads", "1", "init.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string head = "strmine: do_match, db1.txt (2 of 2), ";
  std::vector<int> shares;
  for (size_t at = r.err.find(head); at != std::string::npos; at = r.err.find(head, at + 1)) {
    size_t comma = r.err.find(", ", at + head.size());
    size_t pct = r.err.find(" %", at + head.size());
    size_t next = r.err.find('\r', at);
    if (comma != std::string::npos && pct != std::string::npos && pct < next)
      shares.push_back(atoi(r.err.c_str() + comma + 2));
  }
  ASSERT_FALSE(shares.empty()) << r.err;
  EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
  EXPECT_LE(shares.back(), 100);
}

// A link at a scratch file's name is replaced, never written through.
TEST_F(DriverTest, LinksAtScratchNamesAreNotWrittenThrough) {
  write_run(SMALL);
  write_file("victim.txt", "keep me\n");
  ASSERT_EQ(symlink("victim.txt", "sa_db0.txt"), 0);
  ASSERT_EQ(link("victim.txt", "lcp_db1.txt"), 0);
  run_result r = run_strmine({"init.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, brute_force(SMALL));
  EXPECT_EQ(read_file("victim.txt"), "keep me\n");
  EXPECT_EQ(list_dir("."), with(INPUTS, {"progress.txt", "victim.txt"}));
}

// Memory running out anywhere, under a limit on the address space, ends the
// run with status 1, one report and no scratch file left, never with an
// abort. (Not under the sanitizers, which reserve address space of their own.)
TEST_F(DriverTest, ExhaustedMemoryEndsTheRunWithAReport) {
// (gcc names the sanitizer by a macro; clang answers __has_feature, which a
// gcc line may not even parse.)
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "address space limits do not hold under AddressSanitizer";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "address space limits do not hold under AddressSanitizer";
#endif
#endif
  write_run({{random_lines_of_size(4000000, "acgt", 41), 5, 1000000}, {random_lines_of_size(1000000, "acg", 42), 0, 0}});
  int reports = 0, heap_reports = 0;
  // Limits that stop the run in its first mappings, in the heap of the
  // correction terms of the first database, and later.
  for (int kb : {50000, 60000, 70000, 100000}) {
    SCOPED_TRACE("ulimit -v " + std::to_string(kb));
    run_result r = run_shell("ulimit -v " + std::to_string(kb) + " && exec " + STRMINE_BIN + " --threads 1 init.txt >out.txt");
    if (r.status == 0) continue;
    EXPECT_EQ(r.status, 1);
    const bool mapping_refused = r.err.rfind("mmap: ", 0) == 0 &&
                                 r.err.size() > 25 && r.err.compare(r.err.size() - 25, 25, ": Cannot allocate memory\n") == 0;
    EXPECT_TRUE(r.err == "not enough memory\n" || mapping_refused ||
                r.err == "ds_ssort: not enough memory to sort the suffixes\n")
        << r.err;
    EXPECT_EQ(read_file("out.txt"), "");
    EXPECT_EQ(sorted(list_dir(".")), with(INPUTS, {"out.txt", "progress.txt"}));
    reports++;
    if (r.err == "not enough memory\n") heap_reports++;
  }
  EXPECT_GT(reports, 0) << "no limit made the run fail";
  EXPECT_GT(heap_reports, 0) << "no limit exhausted the heap";
}

}  // namespace
