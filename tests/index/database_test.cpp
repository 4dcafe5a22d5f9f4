// Teardown of a database record: delete_database removes the five
// per-database backing files, close_database keeps them with what was
// written through shared mappings.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "index/database.h"
#include "close_database.h"
#include "base/accounting.h"
#include "base/mapping.h"
#include "base/scratch_file.h"
#include "index/text.h"
#include "test_support.h"

namespace {

using DatabaseTest = TempDirTest;
using DatabaseDeathTest = TempDirTest;

const int N = 11;  // a database file of 10 bytes
const int OVERSHOOT = 575;
const char* const DB = "words.txt";
int COUNTS_SENTINEL;
const char* const FILES[5] = {"t_words.txt", "sa_words.txt", "lcp_words.txt", "a_words.txt", "b_words.txt"};

// The five arrays in FILES order, for iteration in the tests.
void** array_slot(database* D, int k) {
  void** slots[5] = {(void**)&D->T, (void**)&D->SA, (void**)&D->lcp, (void**)&D->a, (void**)&D->b};
  return slots[k];
}

int array_bytes(int k) { return k == 0 ? N + OVERSHOOT : 4 * N; }

int array_fd(const database* D, int k) {
  const int fds[5] = {D->t_fd, D->sa_fd, D->lcp_fd, D->a_fd, D->b_fd};
  return fds[k];
}

// The bytes make_record writes into the mapped array k.
std::string pattern(int k) {
  std::string s(array_bytes(k), '\0');
  for (int i = 0; i < array_bytes(k); i++) s[i] = (char)(unsigned char)(17 * k + i + 1);
  return s;
}

// A record with its five backing files, the arrays whose bit is set in
// mapped_mask mapped shared and filled with a pattern of their own, and the
// result-only fields set to values that teardown must leave alone.
database make_record(int mapped_mask) {
  overshoot = OVERSHOOT;
  database D;
  memset(&D, 0, sizeof D);
  D.n = N;
  snprintf(D.db_name, sizeof D.db_name, "%s", DB);
  name_scratch_files(run_settings{}, &D);
  D.t_fd = open_truncate(D.t_filename, array_bytes(0));
  D.sa_fd = open_truncate(D.sa_filename, 4 * N);
  D.lcp_fd = open_truncate(D.lcp_filename, 4 * N);
  D.a_fd = open_truncate(D.a_filename, 4 * N);
  D.b_fd = open_truncate(D.b_filename, 4 * N);
  for (int k = 0; k < 5; k++) {
    if (!(mapped_mask & (1 << k))) continue;
    int* p = my_mmap(array_fd(&D, k), array_bytes(k), MAP_SHARED);
    memcpy(p, pattern(k).data(), array_bytes(k));
    *array_slot(&D, k) = p;
  }
  D.c = &COUNTS_SENTINEL;  // never dereferenced: only compared afterwards
  D.c_fd = 12345;
  snprintf(D.c_filename, sizeof D.c_filename, "c_%s", DB);
  write_file(D.c_filename, "counts");
  return D;
}

long long mapped_bytes(int mapped_mask) {
  long long sum = 0;
  for (int k = 0; k < 5; k++)
    if (mapped_mask & (1 << k)) sum += array_bytes(k);
  return sum;
}

bool fd_open(int fd) { return fcntl(fd, F_GETFD) != -1; }

// Makes a record with the arrays of mapped_mask mapped and tears it down
// with teardown: exactly the mapped bytes are released, the peak stays, and
// every array pointer is null with its descriptor closed.
database torn_down_record(int mapped_mask, void (*teardown)(database*)) {
  database D = make_record(mapped_mask);
  int fds[5];
  for (int k = 0; k < 5; k++) fds[k] = array_fd(&D, k);
  long long before = curmem;
  long long peak = maxmem;
  teardown(&D);
  EXPECT_EQ(curmem, before - mapped_bytes(mapped_mask));
  EXPECT_EQ(maxmem, peak);
  for (int k = 0; k < 5; k++) {
    EXPECT_EQ(*array_slot(&D, k), nullptr) << FILES[k];
    EXPECT_FALSE(fd_open(fds[k])) << FILES[k];
  }
  return D;
}

// The result-only fields and their file are as make_record left them; the
// file is removed afterwards.
void expect_result_fields_untouched(const database& D) {
  EXPECT_EQ(D.c, &COUNTS_SENTINEL);
  EXPECT_EQ(D.c_fd, 12345);
  EXPECT_EQ(read_file("c_words.txt"), "counts");
  unlink("c_words.txt");
}

// Every combination of mapped and unmapped arrays.
TEST_F(DatabaseTest, DeleteRemovesAllFiveFilesAndReleasesMappings) {
  for (int mask = 0; mask < 32; mask++) {
    SCOPED_TRACE("mapped mask " + std::to_string(mask));
    database D = torn_down_record(mask, delete_database);
    for (const char* f : FILES) EXPECT_FALSE(file_exists(f)) << f;
    expect_result_fields_untouched(D);
  }
  EXPECT_TRUE(list_dir(".").empty());
}

TEST_F(DatabaseTest, CloseKeepsFilesWithContentsWrittenThroughMappings) {
  for (int mask = 0; mask < 32; mask++) {
    SCOPED_TRACE("mapped mask " + std::to_string(mask));
    database D = torn_down_record(mask, close_database);
    for (int k = 0; k < 5; k++) {
      std::string expected = mask & (1 << k) ? pattern(k) : std::string(array_bytes(k), '\0');
      EXPECT_EQ(read_file(FILES[k]), expected) << FILES[k];
      unlink(FILES[k]);
    }
    expect_result_fields_untouched(D);
  }
}

// The five files must exist: a missing one is a failing removal.
TEST_F(DatabaseDeathTest, DeleteWithMissingFileEndsRun) {
  database D = make_record(31);
  ASSERT_EQ(unlink("lcp_words.txt"), 0);
  EXPECT_EXIT(delete_database(&D), testing::ExitedWithCode(1), "^unlink file: lcp_words.txt: No such file or directory\n$");
  // The files go in the order t_, sa_, lcp_, a_, b_: the child stopped at lcp_.
  EXPECT_FALSE(file_exists("t_words.txt"));
  EXPECT_FALSE(file_exists("sa_words.txt"));
  EXPECT_TRUE(file_exists("a_words.txt"));
  EXPECT_TRUE(file_exists("b_words.txt"));
  // Put the removed names back so that the test's own teardown can go through.
  for (const char* f : FILES)
    if (!file_exists(f)) write_file(f, "");
  delete_database(&D);
  EXPECT_TRUE(list_dir(".") == std::vector<std::string>{"c_words.txt"});
}

}  // namespace
