// The resource layer: byte accounting of heap blocks and mappings, backing
// files, the fatal reports of failing system calls and the progress log.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "base/accounting.h"
#include "base/minmax.h"
#include "base/mapping.h"
#include "base/mapped_file.h"
#include "base/scratch_file.h"
#include "base/run_end.h"
#include "base/progress_log.h"
#include "test_support.h"

namespace {

using ResourcesTest = TempDirTest;
using ResourcesDeathTest = TempDirTest;

TEST_F(ResourcesTest, AllocationAndMappingAreCountedAndReleased) {
  long long base = curmem;
  const char* name = "t_acc.txt";
  int fd = open_truncate(name, 4096);
  int* block = my_malloc(40);
  EXPECT_EQ(curmem, base + 40);
  int* map = my_mmap(fd, "test", 4096, MAP_SHARED);
  EXPECT_EQ(curmem, base + 4136);
  EXPECT_GE(maxmem, base + 4136);
  map[1023] = 7;  // the whole mapping is usable
  my_munmap(map, 4096);
  EXPECT_EQ(curmem, base + 40);
  my_free(block, 40);
  EXPECT_EQ(curmem, base);
  EXPECT_GE(maxmem, base + 4136);
  close_unlink(fd, name);
}

// maxmem follows the highest curmem over a random interleaving of
// allocations, mappings, releases and change_mem calls.
TEST_F(ResourcesTest, PeakIsHighestCountReached) {
  const int fsize = 3 * 4096;
  const char* name = "t_peak.txt";
  int fd = open_truncate(name, fsize);
  for (unsigned seed = 1; seed <= 20; seed++) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    maxmem = curmem.load();
    int64_t expected_peak = curmem;
    struct held {
      void* p;
      int size;
      bool mapped;
    };
    std::vector<held> live;
    for (int step = 0; step < 200; step++) {
      int op = rng() % 4;
      if (op == 0) {
        int size = 1 + rng() % 5000;
        live.push_back({my_malloc(size), size, false});
      } else if (op == 1) {
        int size = 1 + rng() % fsize;
        live.push_back({my_mmap(fd, "test", size, rng() % 2 ? MAP_SHARED : MAP_PRIVATE), size, true});
      } else if (op == 2 && !live.empty()) {
        size_t k = rng() % live.size();
        if (live[k].mapped) my_munmap(live[k].p, live[k].size);
        else my_free(live[k].p, live[k].size);
        live.erase(live.begin() + k);
      } else {
        // A passing excursion of d bytes peaks at curmem + d if d > 0.
        int64_t diff = (int64_t)(rng() % 3000) - 1500;
        expected_peak = std::max(expected_peak, curmem.load() + std::max<int64_t>(0, diff));
        change_mem(diff);
        change_mem(-diff);
      }
      expected_peak = std::max(expected_peak, curmem.load());
      ASSERT_EQ(maxmem, expected_peak) << "step " << step;
    }
    for (held& h : live) {
      if (h.mapped) my_munmap(h.p, h.size);
      else my_free(h.p, h.size);
    }
  }
  close_unlink(fd, name);
}

TEST_F(ResourcesTest, CallocCountsProductAndZeroFills) {
  long long base = curmem;
  int* p = my_calloc(3, 4);
  EXPECT_EQ(curmem, base + 12);
  EXPECT_EQ(p[0] | p[1] | p[2], 0);
  my_free(p, 12);
  EXPECT_EQ(curmem, base);
}

// 65536 * 32768 = 2^31 overflows a 32-bit product.
TEST_F(ResourcesTest, CallocProductIsFormedIn64Bits) {
  long long base = curmem;
  int* p = my_calloc(65536, 32768);
  EXPECT_EQ(curmem, base + (1LL << 31));
  EXPECT_GE(maxmem, base + (1LL << 31));
  free(p);  // my_free takes a 32-bit size; give the count back directly
  change_mem(-(1LL << 31));
  EXPECT_EQ(curmem, base);
}

TEST_F(ResourcesTest, NegativeChangeLowersCountButNotPeak) {
  change_mem(1000);
  long long peak = maxmem;
  long long before = curmem;
  change_mem(-600);
  EXPECT_EQ(curmem, before - 600);
  EXPECT_EQ(maxmem, peak);
  change_mem(-400);
  EXPECT_EQ(maxmem, peak);
}

TEST_F(ResourcesTest, MaxAndMinOfSignedValues) {
  EXPECT_EQ(MAX(-3, 2), 2);
  EXPECT_EQ(MAX(-3, -7), -3);
  EXPECT_EQ(MIN(-3, 2), -3);
  EXPECT_EQ(MIN(5, 5), 5);
}

struct truncate_case {
  std::string name;
  int size;
  int old_size;  // bytes of an earlier file of that name, -1 for none
};

// open_truncate leaves the named file as size zero bytes whatever was there
// before.
TEST_F(ResourcesTest, OpenTruncateCreatesZeroFilledFile) {
  const truncate_case cases[] = {
      {"t_db.txt", 10, -1},
      {"t_db.txt", 10, 1000},
      {"sa_db.txt", 0, 50},
      {"lcp_._a_b_c.txt", 44, 44},
      {"lcp_" + std::string(251, 'w'), 4, -1},  // a name of NAME_MAX bytes
  };
  for (const truncate_case& c : cases) {
    SCOPED_TRACE(c.name + " size " + std::to_string(c.size));
    if (c.old_size >= 0) write_file(c.name, std::string(c.old_size, 'x'));
    int fd = open_truncate(c.name.c_str(), c.size);
    EXPECT_EQ(read_file(c.name), std::string(c.size, '\0'));
    struct stat st;
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // a new file, the owner's only
    // The blocks are reserved, not left sparse.
    EXPECT_GE((long long)st.st_blocks * 512, (long long)c.size);
    // The descriptor is open for reading and writing.
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_ACCMODE, O_RDWR);
    close_unlink(fd, c.name.c_str());
    EXPECT_FALSE(file_exists(c.name));
  }
  EXPECT_TRUE(list_dir(".").empty());
}

// A symbolic or a hard link at a scratch file's name is replaced, never
// written through: the file it leads to keeps its bytes.
TEST_F(ResourcesTest, ScratchFileIsCreatedAfreshOverALink) {
  write_file("victim.txt", "keep me");
  ASSERT_EQ(symlink("victim.txt", "sa_db.txt"), 0);
  ASSERT_EQ(link("victim.txt", "lcp_db.txt"), 0);
  ASSERT_EQ(symlink("missing.txt", "a_db.txt"), 0);  // dangling: not created through either
  for (const char* name : {"sa_db.txt", "lcp_db.txt", "a_db.txt"}) {
    SCOPED_TRACE(name);
    int fd = open_truncate(name, 64);
    int* p = my_mmap(fd, "test", 64, MAP_SHARED);
    p[0] = 42;
    my_munmap(p, 64);
    struct stat st;
    ASSERT_EQ(lstat(name, &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_nlink, 1u);
    close_unlink(fd, name);
  }
  EXPECT_EQ(read_file("victim.txt"), "keep me");
  EXPECT_FALSE(file_exists("missing.txt"));
}

TEST_F(ResourcesTest, OpenTruncateReservesLargeFile) {
  const char* name = "b_big.txt";
  const int size = 1 << 22;
  int fd = open_truncate(name, size);
  struct stat st;
  ASSERT_EQ(fstat(fd, &st), 0);
  EXPECT_EQ(st.st_size, size);
  EXPECT_GE((long long)st.st_blocks * 512, (long long)size);
  close_unlink(fd, name);
}

TEST_F(ResourcesTest, CloseUnlinkRemovesFile) {
  const char* name = "sl_x.txt";
  int fd = open_truncate(name, 8);
  ASSERT_TRUE(file_exists("sl_x.txt"));
  close_unlink(fd, name);
  EXPECT_FALSE(file_exists("sl_x.txt"));
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);  // the descriptor is closed too
}

TEST_F(ResourcesTest, MsyncWritesMappingBack) {
  const char* name = "a_m.txt";
  int fd = open_truncate(name, 16);
  int* p = my_mmap(fd, "test", 16, MAP_SHARED);
  long long before = curmem;
  p[0] = 0x01020304;
  p[3] = -5;
  my_msync(p, 16);
  EXPECT_EQ(curmem, before);
  std::string bytes = read_file(name);
  ASSERT_EQ(bytes.size(), 16u);
  int first, last;
  memcpy(&first, bytes.data(), 4);
  memcpy(&last, bytes.data() + 12, 4);
  EXPECT_EQ(first, 0x01020304);
  EXPECT_EQ(last, -5);
  my_munmap(p, 16);
  close_unlink(fd, name);
}

TEST_F(ResourcesTest, PrivateMappingLeavesFileUnchanged) {
  const char* name = "sa_p.txt";
  int fd = open_truncate(name, 8);
  int* p = my_mmap(fd, "test", 8, MAP_PRIVATE);
  p[0] = 99;
  my_msync(p, 8);
  my_munmap(p, 8);
  EXPECT_EQ(read_file(name), std::string(8, '\0'));
  close_unlink(fd, name);
}

// A staged array is private memory until it is unmapped: the file sees none
// of its writes before, all of them after, and none when it is removed.
// Passed on, it goes to its file and its memory to the heir, content and all.
TEST_F(ResourcesTest, StagedArrayReachesItsFileWhenUnmapped) {
  const int64_t bytes = 4096 * 3;
  mapped_array<int> f, heir;
  f.name = "a_s.txt";
  heir.name = "b_s.txt";
  create_backing(&f, bytes);
  create_backing(&heir, bytes);
  stage_backing(&f);
  const long long staged = curmem;
  int* p = f;
  EXPECT_EQ(p[0], 0);
  EXPECT_EQ(p[3071], 0);
  p[0] = 7;
  p[3071] = -9;
  EXPECT_EQ(read_file("a_s.txt"), std::string(bytes, '\0'));
  pass_on_staging(&f, &heir);
  EXPECT_FALSE(f.staged);
  EXPECT_TRUE(heir.staged);
  EXPECT_EQ(heir.data(), p);
  EXPECT_EQ(curmem, staged + bytes);
  EXPECT_EQ(f.data()[0], 7);
  EXPECT_EQ(f.data()[3071], -9);
  f.data()[1] = 5;  // a shared mapping: the file sees it
  heir.data()[2] = 1;
  unmap_backing(&f);
  unmap_backing(&heir);
  EXPECT_EQ(curmem, staged - bytes);
  std::string bytes_f = read_file("a_s.txt"), bytes_heir = read_file("b_s.txt");
  int first[2], last;
  memcpy(first, bytes_f.data(), 8);
  memcpy(&last, bytes_f.data() + 4 * 3071, 4);
  EXPECT_EQ(first[0], 7);
  EXPECT_EQ(first[1], 5);
  EXPECT_EQ(last, -9);
  int heir_first[3];
  memcpy(heir_first, bytes_heir.data(), 12);
  EXPECT_EQ(heir_first[0], 7);  // f's content before it was passed on
  EXPECT_EQ(heir_first[1], 0);
  EXPECT_EQ(heir_first[2], 1);

  stage_backing(&f);
  f.data()[2] = 3;
  remove_backing(&f);
  EXPECT_FALSE(file_exists("a_s.txt"));
  EXPECT_FALSE(f.staged);
  EXPECT_EQ(f.at, nullptr);
  remove_backing(&heir);
}

// Every failing system call ends the run with status 1 and its fixed word,
// a colon, a blank, the file's name where there is one, and the system's
// text on standard error.
TEST_F(ResourcesDeathTest, FailingSystemCallsReportOnStderr) {
  write_file("ro.txt", std::string(4096, 'r'));
  int fd = my_open("ro.txt", O_RDONLY, 0);
  EXPECT_EXIT(close_unlink(fd, "no_such_file"), testing::ExitedWithCode(1),
              "^unlink file: no_such_file: No such file or directory\n$");
  EXPECT_EXIT(my_close(-1), testing::ExitedWithCode(1), "^close file: Bad file descriptor\n$");
  EXPECT_EXIT(my_open("missing/x", O_RDONLY, 0), testing::ExitedWithCode(1),
              "^open file: missing/x: No such file or directory\n$");
  EXPECT_EXIT(my_mmap(-1, "gone.txt", 4096, MAP_SHARED), testing::ExitedWithCode(1),
              "^mmap: gone.txt: Bad file descriptor\n$");
  // A read-only descriptor cannot be mapped writable and shared.
  EXPECT_EXIT(my_mmap(fd, "ro.txt", 4096, MAP_SHARED), testing::ExitedWithCode(1), "^mmap: ro.txt: Permission denied\n$");
  EXPECT_EXIT(my_munmap((void*)1, 4096), testing::ExitedWithCode(1), "^munmap: Invalid argument\n$");
  EXPECT_EXIT(my_msync((void*)1, 4096), testing::ExitedWithCode(1), "^msync: Invalid argument\n$");
  EXPECT_EXIT(my_write_back(fd, "ro.txt", "abcd", 4), testing::ExitedWithCode(1), "^write: ro.txt: Bad file descriptor\n$");
  my_close(fd);
  // A folder of that name cannot be opened for writing.
  ASSERT_EQ(mkdir("t_dir.txt", 0700), 0);
  EXPECT_EXIT(open_truncate("t_dir.txt", 4), testing::ExitedWithCode(1), "^open file: t_dir.txt: Is a directory\n$");
}

// Reports go to standard error alone: standard output carries the result.
TEST_F(ResourcesDeathTest, FatalErrorWritesMessageOnStderr) {
  EXPECT_EXIT(
      {
        stdout_to_file("stdout.txt");
        fatal_error("Input file empty: db.txt");
      },
      testing::ExitedWithCode(1), "^Input file empty: db.txt\n$");
  EXPECT_EQ(read_file("stdout.txt"), "");
}

// Once the run-end handlers are installed, a failure removes every listed
// scratch file and nothing else; before, a test program keeps its files.
TEST_F(ResourcesDeathTest, FailureRemovesListedScratchFilesOnceArmed) {
  write_file("user.txt", "mine");
  EXPECT_EXIT(
      {
        my_close(open_truncate("t_kept.txt", 8));
        fatal_error("stop");
      },
      testing::ExitedWithCode(1), "^stop\n$");
  EXPECT_TRUE(file_exists("t_kept.txt"));
  EXPECT_EXIT(
      {
        install_run_end_handlers();
        my_close(open_truncate("t_gone.txt", 8));
        my_close(open_truncate("sa_gone.txt", 8));
        close_unlink(open_truncate("a_gone.txt", 8), "a_gone.txt");
        fatal_error("stop");
      },
      testing::ExitedWithCode(1), "^stop\n$");
  EXPECT_EQ(list_dir("."), (std::vector<std::string>{"t_kept.txt", "user.txt"}));
}

// Each scenario runs in a child with a log of its own; the test reads the
// log file afterwards.
TEST_F(ResourcesDeathTest, FirstMarkCreatesEmptyLogReplacingOldOne) {
  write_file("progress.txt", "old line\n");
  EXPECT_EXIT(
      {
        progress_log log;
        print_progress(&log, "ignored");
        exit(0);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_TRUE(file_exists("progress.txt"));
  EXPECT_EQ(read_file("progress.txt"), "");
}

TEST_F(ResourcesDeathTest, LaterMarksWriteOneFlushedLineEach) {
  EXPECT_EXIT(
      {
        progress_log log;
        print_progress(&log, "");
        print_progress(&log, "preprocess");
        print_progress(&log, "calculate correction terms");
        _exit(0);  // no stdio cleanup: the lines must already be in the file
      },
      testing::ExitedWithCode(0), "");
  std::string log = read_file("progress.txt");
  ASSERT_TRUE(!log.empty() && log.back() == '\n') << log;
  size_t nl = log.find('\n');
  EXPECT_TRUE(is_stage_line(log.substr(0, nl), "preprocess")) << log;
  EXPECT_TRUE(is_stage_line(log.substr(nl + 1, log.size() - nl - 2), "calculate correction terms")) << log;
}

TEST_F(ResourcesDeathTest, FinishWritesPeakAndClosesLog) {
  EXPECT_EXIT(
      {
        progress_log log;
        print_progress(&log, "");
        curmem = 0;
        maxmem = 0;
        change_mem(12345);  // peak of this child: exactly 12345
        change_mem(-12345);
        print_progress(&log, "merge");
        finish_progress(&log);
        _exit(0);
      },
      testing::ExitedWithCode(0), "");
  std::string log = read_file("progress.txt");
  const std::string last = "maximum memory usage: 12345\n";
  ASSERT_GT(log.size(), last.size()) << log;
  EXPECT_EQ(log.substr(log.size() - last.size()), last);
  EXPECT_TRUE(is_stage_line(log.substr(0, log.size() - last.size() - 1), "merge")) << log;
}

TEST_F(ResourcesDeathTest, UncreatableLogIsFatal) {
  ASSERT_EQ(mkdir("progress.txt", 0700), 0);
  EXPECT_EXIT(
      {
        stderr_only();
        progress_log log;
        print_progress(&log, "");
      },
      testing::ExitedWithCode(1), "^could not open progress.txt: Is a directory\n$");
}

}  // namespace
