// The memory budget: MemAvailable, the room a cgroup's limit leaves, the
// cgroup of the process, the walk up its tree, the budget given by hand, and
// the working arrays that a run short of memory maps from scratch files.
#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "base/accounting.h"
#include "base/mapping.h"
#include "base/memory_budget.h"
#include "test_support.h"

namespace {

TEST(MemoryBudget, MemAvailableOfMeminfo) {
  const struct {
    const char* text;
    int64_t bytes;
  } cases[] = {
      {"MemTotal:       24678064 kB\nMemFree:         1000 kB\nMemAvailable:   24205556 kB\nBuffers: 5 kB\n",
       24205556LL * 1024},
      {"MemAvailable: 0 kB\n", 0},
      {"MemAvailable:1 kB", 1024},                         // no blank, no newline
      {"MemTotal: 100 kB\nMemFree: 50 kB\n", NO_MEMORY_LIMIT},  // an old kernel without the line
      {"MemAvailable: lots\n", NO_MEMORY_LIMIT},
      {"XMemAvailable: 7 kB\n", NO_MEMORY_LIMIT},
      {"", NO_MEMORY_LIMIT},
      {"MemAvailable: 99999999999999999 kB\n", NO_MEMORY_LIMIT},  // beyond 64 bits in bytes
  };
  for (const auto& c : cases) EXPECT_EQ(meminfo_available(c.text), c.bytes) << c.text;
}

TEST(MemoryBudget, RoomOfACgroup) {
  const struct {
    const char* limit;
    const char* usage;
    int64_t room;
  } cases[] = {
      {"1073741824\n", "73741824\n", 1000000000},
      {"max\n", "5000\n", NO_MEMORY_LIMIT},                     // v2: no limit
      {"9223372036854771712\n", "4579328\n", 9223372036854771712LL - 4579328},  // v1: no limit
      {"1000\n", "4000\n", 0},                                  // over its limit
      {"1000", "", 1000},                                       // no usage file
      {"", "100\n", NO_MEMORY_LIMIT},                           // no limit file
      {"-5\n", "0\n", NO_MEMORY_LIMIT},
  };
  for (const auto& c : cases) EXPECT_EQ(cgroup_room(c.limit, c.usage), c.room) << c.limit << " " << c.usage;
}

TEST(MemoryBudget, CgroupOfTheProcess) {
  const std::string hybrid =
      "9:name=systemd:/\n4:memory:/jobs/42\n3:cpu,cpuacct:/x\n0::/user.slice/job.scope\n";
  const struct {
    std::string text;
    bool v2;
    std::string path;
  } cases[] = {
      {hybrid, true, "/user.slice/job.scope"},
      {hybrid, false, "/jobs/42"},
      {"0::/\n", true, "/"},
      {"0::/\n", false, ""},
      {"5:cpu,memory,pids:/a:b\n", false, "/a:b"},  // a colon in the path
      {"5:nomemory:/a\n", false, ""},
      {"1:cpu:/c\n", true, ""},
      {"", true, ""},
      {"garbage\n", false, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(cgroup_path(c.text, c.v2), c.path) << c.text << " v2 " << c.v2;
}

using MemoryBudgetTree = TempDirTest;

void write_cgroup(const std::string& dir, const char* max, const char* current) {
  mkdir(dir.c_str(), 0700);
  if (max != nullptr) write_file(dir + "/memory.max", max);
  if (current != nullptr) write_file(dir + "/memory.current", current);
}

// The tightest limit on the way up counts, wherever it is; a cgroup
// without the files, or with "max", sets none.
TEST_F(MemoryBudgetTree, TightestRoomUpToTheRoot) {
  const std::string root = dir + "/cg";
  write_cgroup(root, nullptr, nullptr);
  write_cgroup(root + "/cluster", "8000\n", "1000\n");
  write_cgroup(root + "/cluster/job", "max\n", "500\n");
  write_cgroup(root + "/cluster/job/step", "3000\n", "2500\n");
  write_cgroup(root + "/cluster/job/bare", nullptr, nullptr);
  write_cgroup(root + "/free", "max\n", "10\n");
  const struct {
    const char* path;
    int64_t room;
  } cases[] = {
      {"/cluster/job/step", 500}, {"/cluster/job/step/", 500}, {"/cluster/job", 7000},
      {"/cluster/job/bare", 7000}, {"/free", NO_MEMORY_LIMIT}, {"/", NO_MEMORY_LIMIT},
      {"/gone/away", NO_MEMORY_LIMIT},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cgroup_tree_room(root, c.path, "memory.max", "memory.current"), c.room) << c.path;
  write_file(root + "/memory.max", "100\n");  // a limit at the top holds for all below
  EXPECT_EQ(cgroup_tree_room(root, "/cluster/job/step", "memory.max", "memory.current"), 100);
}

// MemAvailable moves while other programs run: the budget is compared with
// the larger of a reading before and one after, with a margin for what
// changes in between.
TEST(MemoryBudget, SystemBudgetIsWithinMemAvailable) {
  const int64_t before = meminfo_available(read_file("/proc/meminfo"));
  const int64_t budget = system_memory_budget();
  const int64_t after = meminfo_available(read_file("/proc/meminfo"));
  EXPECT_GE(budget, 0);
  EXPECT_LE(budget, std::max(before, after) + (int64_t(1) << 30));
}

TEST(MemoryBudget, BudgetGivenByHand) {
  const struct {
    const char* text;
    bool valid;
    int64_t bytes;
  } cases[] = {
      {"0", true, 0},          {"1000", true, 1000}, {"9223372036854775807", true, INT64_MAX},
      {"", false, 0},          {"-1", false, 0},     {"12k", false, 0},
      {" 12", false, 0},       {"1e9", false, 0},    {"99999999999999999999", false, 0},
  };
  for (const auto& c : cases) {
    int64_t bytes = -7;
    EXPECT_EQ(parse_memory_budget(c.text, &bytes), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(bytes, c.bytes) << c.text;
    }
  }
}

using WorkArrayTest = TempDirTest;

// A working array is zero-filled either way; when the run works from its
// scratch files it is that file, of its size, while it lives.
TEST_F(WorkArrayTest, HeapOrScratchFile) {
  for (bool from_files : {false, true}) {
    SCOPED_TRACE(from_files ? "from files" : "on the heap");
    run_settings s;
    s.work_from_files = from_files;
    const int64_t base = curmem, bytes = 3 * 4096 + 12;
    int* a = work_array(s, "wc_db.txt", bytes);
    EXPECT_EQ(curmem, base + bytes);
    EXPECT_EQ(file_exists("wc_db.txt"), from_files);
    struct stat st;
    if (from_files) {
      EXPECT_TRUE(stat("wc_db.txt", &st) == 0 && st.st_size == bytes);
    }
    for (int64_t k = 0; k < bytes / 4; k++) ASSERT_EQ(a[k], 0) << k;
    a[bytes / 4 - 1] = 77;
    if (from_files) {
      EXPECT_EQ(ints_of(read_file("wc_db.txt"))[bytes / 4 - 1], 77);  // shared with the file
    }
    free_work_array(s, "wc_db.txt", a, bytes);
    EXPECT_EQ(curmem, base);
    EXPECT_FALSE(file_exists("wc_db.txt"));
  }
}

}  // namespace
