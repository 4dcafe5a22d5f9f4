// The scratch space of a run: the estimate of its peak from the database
// sizes and the output modes, the figures of the report, and the check end
// to end on a small tmpfs: a run that does not fit stops before it makes
// anything, and a run whose peak fills the disk to the last block completes.
#include "app/scratch_space.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "index/read_database.h"
#include "test_support.h"

namespace {

const int ROOM = 575;  // the suffix sorter's room behind a text

// WORK_FILES: a plain run that works from its scratch files (too little memory).
enum output_mode { PLAIN, COUNTS, CLOSED, COUNT_ONLY, WORK_FILES };

run_settings settings_of(output_mode mode, int threads) {
  run_settings s;
  s.threads = threads;
  s.counts = mode == COUNTS;
  s.closed = mode == CLOSED;
  s.count_only = mode == COUNT_ONLY;
  s.work_from_files = mode == WORK_FILES;
  return s;
}

struct estimate_case {
  const char* label;
  std::vector<database_space> databases;  // sizes n - 1, grouped, bytes of names
  output_mode mode;
  int threads;
  int64_t block;
  int64_t want;
};

// With n bytes of text and terminator, a text file holds n + 575 bytes and
// an array 4n. One database alone: its text and four arrays, 17n + 575; the
// correction sums add 4n, with --counts or --closed. A first
// database with later ones: 21n + 579 (c_ has n + 1 entries), with the
// sums 25n + 579. A later database: 21n + 575 beside it, with the sums 25n
// + 575; only the largest later one counts. A database of samples adds 4n
// for the sample of every string (so_), the sample names their bytes (sn_).
// With --closed the output holds the closure offers beside the index
// instead of the sums: at most 3n + (the later databases' n) offers of 12
// bytes, and a partial chunk of 12 KB per bucket of positions (one per 64
// Ki positions, at most 4096).
const int64_t L = 2147483645;  // n of the largest database file, 2,147,483,644 bytes
const int64_t CHUNK = 12288;
const estimate_case ESTIMATE_CASES[] = {
    {"one", {{999}}, PLAIN, 1, 1, 17 * 1000 + 575},
    {"one_count_only", {{999}}, COUNT_ONLY, 1, 1, 17 * 1000 + 575},
    {"one_counts", {{999}}, COUNTS, 1, 1, 21 * 1000 + 575},
    {"one_closed", {{999}}, CLOSED, 1, 1, 17 * 1000 + 575 + 12 * 3 * 1000 + CHUNK},
    {"two", {{999}, {99}}, PLAIN, 1, 1, 21 * 1000 + 579 + 21 * 100 + 575},
    {"two_threads", {{999}, {99}}, PLAIN, 8, 1, 21 * 1000 + 579 + 21 * 100 + 575},
    {"two_count_only", {{999}, {99}}, COUNT_ONLY, 8, 1, 21 * 1000 + 579 + 21 * 100 + 575},
    {"two_counts", {{999}, {99}}, COUNTS, 1, 1, 25 * 1000 + 579 + 25 * 100 + 575},
    // --closed needs the sums as --counts does; its offers count the later n.
    {"two_closed", {{999}, {99}}, CLOSED, 8, 1, 17 * 1000 + 575 + 12 * (3 * 1000 + 100) + CHUNK},
    // Sums and c_ beside a later database of 10,000 bytes take more.
    {"two_closed_later_larger", {{999}, {9999}}, CLOSED, 1, 1, 25 * 1000 + 579 + 25 * 10000 + 575},
    {"one_grouped", {{999, true}}, PLAIN, 1, 1, 21 * 1000 + 575},
    {"one_grouped_named", {{999, true, 300}}, COUNT_ONLY, 1, 1, 21 * 1000 + 575 + 300},
    {"later_grouped", {{999}, {99, true}}, PLAIN, 1, 1, 21 * 1000 + 579 + 25 * 100 + 575},
    {"grouped_in_blocks", {{4095, true, 10}}, PLAIN, 1, 4096, 8192 + 5 * 16384 + 4096},
    {"later_larger", {{99}, {999}}, PLAIN, 1, 1, 21 * 100 + 579 + 21 * 1000 + 575},
    {"three", {{999}, {99}, {1999}}, PLAIN, 1, 1, 21 * 1000 + 579 + 21 * 2000 + 575},
    {"three_threads", {{999}, {1999}, {99}}, PLAIN, 8, 1, 21 * 1000 + 579 + 21 * 2000 + 575},
    // A work array of n ints of the largest database, in a file of its own.
    {"one_work_files", {{999}}, WORK_FILES, 1, 1, 21 * 1000 + 575},
    {"three_work_files", {{999}, {99}, {1999}}, WORK_FILES, 1, 1, 21 * 1000 + 579 + 25 * 2000 + 575},
    // In blocks of 4 KB: n = 4096 gives 8 KB of text and 16 KB per array,
    // 20 KB for c_.
    {"one_in_blocks", {{4095}}, PLAIN, 1, 4096, 8192 + 4 * 16384},
    {"two_in_blocks", {{4095}, {4095}}, PLAIN, 1, 4096, (8192 + 4 * 16384 + 20480) + (8192 + 5 * 16384)},
    // The largest databases: far beyond 32 bits, exact.
    {"one_largest", {{L - 1}}, PLAIN, 1, 1, 17 * L + 575},
    {"one_largest_closed", {{L - 1}}, CLOSED, 1, 1, 17 * L + 575 + 36 * L + 4096 * CHUNK},
    {"two_largest", {{L - 1}, {L - 1}}, PLAIN, 8, 1, 42 * L + 1154},
    {"two_largest_counts", {{L - 1}, {L - 1}}, COUNTS, 1, 1, 50 * L + 1154},
    // 4n = 2^33 - 12 fills its last block but 12 bytes.
    {"one_largest_in_blocks", {{L - 1}}, PLAIN, 1, 4096, 524289LL * 4096 + 4 * (1LL << 33)},
};

TEST(ScratchSpace, PeakOfTheRun) {
  for (const estimate_case& c : ESTIMATE_CASES) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(scratch_space_needed(c.databases, settings_of(c.mode, c.threads), ROOM, c.block), c.want);
  }
}

TEST(ScratchSpace, Gigabytes) {
  const struct {
    int64_t bytes;
    bool round_up;
    const char* want;
  } cases[] = {
      {0, true, "0.0"},
      {1000000000, false, "1.0"},
      {12500000000, true, "12.5"},
      {12450000001, true, "12.5"},
      {12450000001, false, "12.4"},
      {115964117984, true, "116.0"},
      {250000000, false, "0.25"},
      {3100000, true, "0.0031"},
      {3100001, true, "0.0032"},
      {3199999, false, "0.0031"},
      {1048576, false, "0.0010"},
      {7, true, "0.000000007"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(gigabytes(c.bytes, c.round_up), c.want);
  }
}

class ScratchSpaceCheck : public TempDirTest {
 protected:
  // A fresh directory below the test's, for a tmpfs.
  std::string disk_dir(const std::string& label) {
    std::string disk = dir + "/" + label;
    EXPECT_EQ(mkdir(disk.c_str(), 0700), 0);
    return disk;
  }

  // Runs strmine with args and -T on a tmpfs of exactly `need` bytes, where
  // it gives `want`, and of one block less, where it stops at once; each
  // leaves the disk empty.
  void fits_to_the_last_block(const std::string& label, int64_t need, std::vector<std::string> args,
                              const std::string& want) {
    args.insert(args.begin(), {"-T", ""});
    for (int64_t less : {0, 4096}) {
      SCOPED_TRACE(less);
      std::string disk = disk_dir(label + std::to_string(less));
      scoped_tmpfs tmpfs(disk, "size=" + std::to_string(need - less));
      if (!tmpfs.mounted) GTEST_SKIP() << "cannot mount a tmpfs: " << strerror(tmpfs.error);
      args[1] = disk;
      run_result r = run_strmine(args);
      if (less == 0) {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, want);
      } else {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "not enough space in " + disk + ": the run needs about " + gigabytes(need, true) +
                             " GB, " + gigabytes(need - less, false) + " GB are free\n");
      }
      EXPECT_EQ(list_dir(disk), std::vector<std::string>{});
    }
  }
};

// 100,000 bytes alone need 25 blocks of text and 98 per array: 1,708,032
// bytes, on a disk of 1 MB. The run reports it before it makes a file, the
// progress log included, wherever the scratch directory is.
TEST_F(ScratchSpaceCheck, RunThatDoesNotFitCreatesNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  std::string db = random_lines_of_size(100000, "acgt", 1).substr(0, 99999) + "\n";
  write_file("db0.txt", db);
  write_file("init.txt", dir + "/db0.txt 1 1000000\n");
  const struct {
    const char* label;
    bool in_working_dir;  // the tmpfs is the working directory, or given by -T
  } cases[] = {{"working_dir", true}, {"scratch_dir", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::string disk = disk_dir(c.label);
    scoped_tmpfs tmpfs(disk, "size=1m");
    if (!tmpfs.mounted) GTEST_SKIP() << "cannot mount a tmpfs: " << strerror(tmpfs.error);
    run_result r = c.in_working_dir ? run_strmine({dir + "/init.txt"}, disk) : run_strmine({"-T", disk, "init.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "not enough space in " + std::string(c.in_working_dir ? "." : disk) +
                         ": the run needs about 0.0018 GB, 0.0010 GB are free\n");
    EXPECT_EQ(list_dir(disk), std::vector<std::string>{});
    EXPECT_FALSE(file_exists("progress.txt"));
  }
}

// A disk of exactly the estimate holds the run, sorted beside on two
// threads; one block less and the run stops at once.
TEST_F(ScratchSpaceCheck, RunThatFitsToTheLastBlockCompletes) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  std::vector<db_spec> dbs = {{random_lines_of_size(30000, "acgt", 3), 40, 1000000},
                              {random_lines_of_size(15000, "acgt", 4), 0, 3}};
  write_run(dbs);
  const run_settings s = settings_of(PLAIN, 2);
  const int64_t need = scratch_space_needed({{(int64_t)dbs[0].content.size()}, {(int64_t)dbs[1].content.size()}}, s,
                                            sorter_room(), 4096);
  fits_to_the_last_block("disk", need, {"-j", "2", "init.txt"}, brute_force(dbs));
}

// Both strands make every line a sample of two strings, whose samples
// (so_, 4 bytes a string) the estimate counts: a disk of exactly the
// estimate holds the run, one block less stops it at once; with --closed
// the offers (cx_) as well.
TEST_F(ScratchSpaceCheck, SamplesAndOffersFitTheEstimate) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  const std::vector<db_spec> dbs = {{random_lines_of_size(30000, "acgt", 5), 2, 1000000}};
  write_run(dbs);
  for (bool closed : {false, true}) {
    SCOPED_TRACE(closed ? "closed" : "plain");
    run_settings s = settings_of(closed ? CLOSED : PLAIN, 1);
    s.both_strands = true;
    const int64_t need = scratch_space_needed({{estimated_text_bytes("db0.txt", s), true}}, s, sorter_room(), 4096);
    std::vector<std::string> args = {"-j", "1", "--both-strands", "init.txt"};
    if (closed) args.insert(args.begin(), "--closed");
    output_options o;
    o.closed = closed;
    o.both_strands = true;
    fits_to_the_last_block(closed ? "closed" : "plain", need, args, brute_force(dbs, o));
  }
}

}  // namespace
