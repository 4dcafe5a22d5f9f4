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
mapped_file* array_slot(database* D, int k) {
  mapped_file* slots[5] = {&D->T, &D->SA, &D->lcp, &D->a, &D->b};
  return slots[k];
}

int array_bytes(int k) { return k == 0 ? N + OVERSHOOT : 4 * N; }

int array_fd(database* D, int k) { return array_slot(D, k)->fd; }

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
  D.n = N;
  D.db_name = DB;
  name_scratch_files(run_settings{}, &D);
  for (int k = 0; k < 5; k++) {
    create_backing(array_slot(&D, k), array_bytes(k));
    if (!(mapped_mask & (1 << k))) continue;
    map_backing(array_slot(&D, k), MAP_SHARED);
    memcpy(array_slot(&D, k)->at, pattern(k).data(), array_bytes(k));
  }
  D.c.at = &COUNTS_SENTINEL;  // never dereferenced: only compared afterwards
  D.c.fd = 12345;
  write_file(D.c.name, "counts");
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
    EXPECT_EQ(array_slot(&D, k)->at, nullptr) << FILES[k];
    EXPECT_FALSE(fd_open(fds[k])) << FILES[k];
  }
  return D;
}

// The result-only fields and their file are as make_record left them; the
// file is removed afterwards.
void expect_result_fields_untouched(const database& D) {
  EXPECT_EQ(D.c.at, &COUNTS_SENTINEL);
  EXPECT_EQ(D.c.fd, 12345);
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
