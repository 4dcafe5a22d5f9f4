// A full disk: a run whose scratch files do not fit on a small tmpfs ends
// with status 1, before the first stage when the space check sees it and
// otherwise with the report of the failing call, never by a signal (the
// backing files are reserved when created, so no write through a mapping
// meets a full disk), and prints nothing of a result; a run that fits gives
// the full result. Every report names the file. The progress log meets a
// full device through a link to /dev/full; a link at the match-record file's
// name is replaced, not written through.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

struct disk_case {
  const char* label;
  const char* options;  // of the tmpfs
  size_t first_bytes;   // sizes of the two databases
  size_t second_bytes;
  const char* mode;  // an output option, or ""
  const char* out;   // expected standard output and standard error
  const char* err;
};

// tmpfs counts whole pages of 4 KB; a database of n bytes needs n + 576
// bytes of text and 4n bytes for each integer array: 17n for its five
// per-database files, 4n more for the result database's counts (made only
// when a later database follows), and 21n beside them for a later database.
// The space check stops a run that would not fit before it makes a file;
// the files whose sizes depend on the selection are not counted, and meet
// the full disk when they are made.
const disk_case DISK_CASES[] = {
    // 100 KB alone: its five files need 1.7 MB; the fourth would not fit.
    {"backing_files_do_not_fit", "size=1m", 100000, 0, "", "",
     "not enough space in .: the run needs about 0.0018 GB, 0.00094 GB are free\n"},
    // 100 KB with a later database: the result database's files need 2.1 MB.
    {"result_files_do_not_fit", "size=2m", 100000, 1000, "", "",
     "not enough space in .: the run needs about 0.0022 GB, 0.0019 GB are free\n"},
    // 240 KB later: its text would fit, its 1.9 MB of match records not.
    {"match_records_do_not_fit", "size=2m", 1000, 240000, "", "",
     "not enough space in .: the run needs about 0.0051 GB, 0.0018 GB are free\n"},
    // 180 KB later: text and match records (1.6 MB) would fit, its suffix
    // and rank arrays not.
    {"suffix_array_does_not_fit", "size=2m", 1000, 180000, "", "",
     "not enough space in .: the run needs about 0.0039 GB, 0.0019 GB are free\n"},
    // 60 KB and 5 KB with --counts: 1.6 MB counted; the later database's
    // frequency steps fill the rest.
    {"frequency_steps_do_not_fit", "size=2m", 60000, 5000, "--counts", "", "fs_db1.txt: No space left on device\n"},
    // 45 KB alone with --closed: its index takes 0.77 MB, and its closure
    // offers, counted at their most (three of 12 bytes per position), 1.6
    // MB more.
    {"closure_offers_do_not_fit", "size=2m", 45000, 0, "--closed", "",
     "not enough space in .: the run needs about 0.0025 GB, 0.0020 GB are free\n"},
    // Files beyond the init file, the two databases and the log: none.
    {"no_inode_for_backing_file", "size=2m,nr_inodes=5", 1000, 1000, "", "",
     "open file: t_db0.txt: No space left on device\n"},
    {"no_inode_for_log", "size=2m,nr_inodes=4", 1000, 1000, "", "", "could not open progress.txt: No space left on device\n"},
};

class FullDisk : public TempDirTest {};

TEST_F(FullDisk, RunsThatDoNotFitEndWithTheReport) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  for (const disk_case& c : DISK_CASES) {
    SCOPED_TRACE(c.label);
    std::string disk = dir + "/" + c.label;
    ASSERT_EQ(mkdir(disk.c_str(), 0700), 0);
    scoped_tmpfs tmpfs(disk, c.options);
    if (!tmpfs.mounted) GTEST_SKIP() << "cannot mount a tmpfs: " << strerror(tmpfs.error);
    ASSERT_EQ(chdir(disk.c_str()), 0);
    std::vector<db_spec> dbs = {{random_lines_of_size(c.first_bytes, "acgt", 1), 1, 1000000}};
    if (c.second_bytes > 0) dbs.push_back({random_lines_of_size(c.second_bytes, "acgt", 2), 0, 0});
    write_run(dbs);
    // On one thread: the second database's files then come after the
    // first one's, in the order the sizes above count.
    std::vector<std::string> args = {"--threads", "1", "init.txt"};
    if (*c.mode != 0) args.insert(args.begin(), c.mode);
    run_result r = run_strmine(args, disk);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.substr(0, 200), c.out);
    EXPECT_EQ(r.err, c.err);
    // The failed run removed every scratch file it had made.
    std::vector<std::string> left = list_dir(".");
    left.erase(std::remove(left.begin(), left.end(), std::string("progress.txt")), left.end());
    std::vector<std::string> inputs = {"db0.txt", "init.txt"};
    if (c.second_bytes > 0) inputs = {"db0.txt", "db1.txt", "init.txt"};
    EXPECT_EQ(left, inputs);
    ASSERT_EQ(chdir(dir.c_str()), 0);
  }
}

TEST_F(FullDisk, RunThatFitsGivesTheFullResult) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  std::string disk = dir + "/disk";
  ASSERT_EQ(mkdir(disk.c_str(), 0700), 0);
  scoped_tmpfs tmpfs(disk, "size=2m");
  if (!tmpfs.mounted) GTEST_SKIP() << "cannot mount a tmpfs: " << strerror(tmpfs.error);
  ASSERT_EQ(chdir(disk.c_str()), 0);
  // 33n bytes for the first database and 25n for the second: about 1.4 MB.
  std::vector<db_spec> dbs = {{random_lines_of_size(30000, "acgt", 3), 40, 1000000},
                              {random_lines_of_size(15000, "acgt", 4), 0, 3}};
  write_run(dbs);
  run_result r = run_strmine({"init.txt"}, disk);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, brute_force(dbs));
  EXPECT_EQ(list_dir("."), (std::vector<std::string>{"db0.txt", "db1.txt", "init.txt", "progress.txt"}));
  ASSERT_EQ(chdir(dir.c_str()), 0);
}

// A presence table that fills the disk: the run fails naming it and leaves
// no part of it behind, nor any scratch file.
TEST_F(FullDisk, PresenceTableCutShortIsRemoved) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  std::string disk = dir + "/disk";
  ASSERT_EQ(mkdir(disk.c_str(), 0700), 0);
  scoped_tmpfs tmpfs(disk, "size=1m");
  if (!tmpfs.mounted) GTEST_SKIP() << "cannot mount a tmpfs: " << strerror(tmpfs.error);
  ASSERT_EQ(chdir(disk.c_str()), 0);
  // 3 KB of lines: about 70 KB of scratch files, and a table of several MB
  // (every substring a row with a column per line).
  write_run({{random_lines_of_size(3000, "acgt", 5), 1, 1000000}});
  run_result r = run_strmine({"--threads", "1", "--rtab", "rtab.tsv", "--count-only", "init.txt"}, disk);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("could not write the presence table: rtab.tsv: ", 0), 0u) << r.err;
  EXPECT_EQ(list_dir("."), (std::vector<std::string>{"db0.txt", "init.txt", "progress.txt"}));
  ASSERT_EQ(chdir(dir.c_str()), 0);
}

// Every write to /dev/full fails with "No space left on device": a log
// linked there ends the run with that report; a match-record file linked
// there is replaced by a file of the run's own, which the run removes.
TEST_F(FullDisk, LinksToAFullDevice) {
  const struct {
    const char* name;
    int status;
    const char* err;
  } cases[] = {
      {"progress.txt", 1, "progress.txt: No space left on device\n"},
      {"merge.tmp", 0, ""},
  };
  const std::vector<db_spec> dbs = {{"abab\nba\nb\n", 1, 5}, {"ab\nbb\n", 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string sub = dir + "/" + c.name + "_case";
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    ASSERT_EQ(chdir(sub.c_str()), 0);
    write_run(dbs);
    ASSERT_EQ(symlink("/dev/full", c.name), 0);
    run_result r = run_strmine({"init.txt"}, sub);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.status == 0 ? brute_force(dbs) : "");
    EXPECT_EQ(r.err, c.err);
    struct stat st;
    ASSERT_EQ(stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "/dev/full was replaced";
    ASSERT_EQ(chdir(dir.c_str()), 0);
  }
}

}  // namespace
