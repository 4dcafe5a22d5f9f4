// Text ingestion: a database file becomes the mapped text of its record, and
// every input it cannot represent ends the run with its report.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "index/database.h"
#include "index/ds_ssort.h"
#include "base/accounting.h"
#include "base/mapping.h"
#include "base/scratch_file.h"
#include "index/text.h"
#include "index/read_database.h"
#include "test_support.h"

typedef std::vector<unsigned char> bytes;

static const char* const DB = "db.txt";

// Reads the database file name into D as the driver does: db_name and the
// scratch-file names first.
static void read_as_driver(const char* name, database* D) {
  *D = database{};
  D->db_name = name;
  name_scratch_files(run_settings{}, D);
  read_database(name, D, run_settings{}, false);
}

static int open_descriptors() { return (int)list_dir("/proc/self/fd").size(); }

struct text_case {
  const char* label;
  std::string content;
  bytes text;  // T[0..n)
};

TEST_F(TempDirTest, TurnsTheFileIntoTheText) {
  const text_case cases[] = {
      {"two lines", "ab\ncd\n", {97, 98, 1, 99, 100, 1, 0}},
      {"no final newline", "ab", {97, 98, 0}},
      {"a single newline", "\n", {1, 0}},
      {"carriage returns kept", "a\r\nb\r\n", {'a', 13, 1, 'b', 13, 1, 0}},
      {"extreme bytes and an empty line", "\x02\x7f\x80\xff\n\n", {2, 0x7f, 0x80, 0xff, 1, 1, 0}},
      {"a single byte", "x", {'x', 0}},
  };
  for (const text_case& c : cases) {
    SCOPED_TRACE(c.label);
    write_file(DB, c.content);
    int fds = open_descriptors();
    database D;
    read_as_driver(DB, &D);
    const int n = (int)c.text.size();
    ASSERT_EQ(D.n, n);
    ASSERT_EQ(overshoot, 575);
    ASSERT_NE(D.T, nullptr);
    EXPECT_EQ(open_descriptors(), fds + 1) << "only the t_ file stays open";
    EXPECT_EQ(curmem, (long long)n + overshoot);
    EXPECT_STREQ(D.T.name.c_str(), "t_db.txt");

    bytes want(c.text);
    want.resize(n + overshoot, 0);  // the sorter's room reads 0
    EXPECT_EQ(bytes(D.T.data(), D.T.data() + n + overshoot), want);
    std::string file = read_file(D.T.name.c_str());
    EXPECT_EQ(bytes(file.begin(), file.end()), want) << "the shared mapping reaches the t_ file";

    my_munmap(D.T, D.n + overshoot);
    close_unlink(D.T.fd, D.T.name.c_str());
    EXPECT_EQ(curmem, 0);
    EXPECT_EQ(list_dir("."), std::vector<std::string>{DB});
  }
}

// In a child process: the two output streams go to files, then the database
// is read. Only a report ends it.
static void read_reporting_to_files(const char* name) {
  if (freopen("stdout.txt", "w", stdout) == NULL || freopen("stderr.txt", "w", stderr) == NULL) abort();
  database D;
  read_as_driver(name, &D);
}

struct failure_case {
  const char* label;
  void (*make_database)();  // creates db.txt, or not
  const char* out;          // standard output, exactly
  const char* err;          // standard error, exactly
  bool text_file_created;   // whether a t_ file may exist afterwards
};

TEST_F(TempDirTest, ReportsWhatCannotBecomeAText) {
  const failure_case cases[] = {
      {"empty file", [] { write_file(DB, ""); }, "", "Input file empty: db.txt\n", false},
      {"missing file", [] {}, "", "preprocess: db.txt: No such file or directory\n", false},
      {"directory", [] { ASSERT_EQ(mkdir(DB, 0700), 0); }, "", "preprocess: db.txt: Is a directory\n", false},
      {"byte 0", [] { write_file(DB, std::string("ab\ncd\0e\n", 8)); }, "",
       "database holds a byte 0 or 1: db.txt at offset 5\n", true},
      {"byte 1 first", [] { write_file(DB, "\x01" "ab\n"); }, "",
       "database holds a byte 0 or 1: db.txt at offset 0\n", true},
      {"byte 1 last", [] { write_file(DB, "ab\nc\x01"); }, "",
       "database holds a byte 0 or 1: db.txt at offset 4\n", true},
  };
  for (const failure_case& c : cases) {
    SCOPED_TRACE(c.label);
    c.make_database();
    EXPECT_EXIT(read_reporting_to_files(DB), testing::ExitedWithCode(1), "");
    EXPECT_EQ(read_file("stdout.txt"), c.out);
    EXPECT_EQ(read_file("stderr.txt"), c.err);
    if (!c.text_file_created) {
      EXPECT_FALSE(file_exists("t_db.txt"));
    }
    ASSERT_EQ(system("rm -rf ./*"), 0);
  }
}

// The largest database passes the checks; n + 2, the mark of an empty range,
// then just fits the index type, and the text's file with the sorter's room
// behind it takes its size in 64 bits.
TEST_F(TempDirTest, AcceptsTheLargestDatabaseAndSizesItsText) {
  const char* big = "big.txt";
  write_file(big, "");
  ASSERT_EQ(truncate(big, MAX_DATABASE_BYTES), 0);  // sparse, so cheap
  check_database_file(big);
  EXPECT_EQ(MAX_DATABASE_BYTES, 2147483644);
  const int64_t n = MAX_DATABASE_BYTES + 1;  // with the terminator
  EXPECT_EQ(n + 2, IDX_MAX);
  overshoot = init_ds_ssort(500, 2000);
  const int64_t texts[] = {1, 1LL << 29, (1LL << 31) - 1 - overshoot, n};
  for (int64_t t : texts) EXPECT_EQ(text_file_bytes(t), t + 575) << "text of " << t << " bytes";
  EXPECT_GT(text_file_bytes(n), (int64_t)IDX_MAX);
}

TEST_F(TempDirTest, RejectsAFileTooLargeBeforeCreatingItsText) {
  const char* big = "big.txt";
  write_file(big, "");
  ASSERT_EQ(truncate(big, 2147483645), 0);  // one byte over the limit; sparse, so cheap
  EXPECT_EXIT(read_reporting_to_files(big), testing::ExitedWithCode(1), "");
  std::string err = read_file("stderr.txt");
  EXPECT_NE(err.find("big.txt"), std::string::npos) << err;
  EXPECT_NE(err.find("2147483644"), std::string::npos) << err;
  ASSERT_FALSE(err.empty());
  EXPECT_EQ(err.back(), '\n');
  EXPECT_EQ(read_file("stdout.txt"), "");
  EXPECT_EQ(list_dir("."), (std::vector<std::string>{big, "stderr.txt", "stdout.txt"}));
}
