// Buffered streams of native 4-byte integers: round trip across block
// boundaries, and the fatal ends of a short file and of a failing write.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/index_type.h"
#include "base/int_stream.h"
#include "test_support.h"

namespace {

using IntStreamTest = TempDirTest;
using IntStreamDeathTest = TempDirTest;

const int B = INT_STREAM_BUFFER;

std::vector<int> random_ints(int count, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<int> v(count);
  for (int& x : v) x = (int)rng();
  if (count > 0) v[0] = -1;  // sign bits survive
  return v;
}

void write_ints(const char* fname, const std::vector<int>& v) {
  static int_stream s;
  open_int_writer(&s, fname, "cannot create stream");
  for (int x : v) write_int(&s, x);
  close_int_writer(&s);
}

TEST_F(IntStreamTest, RoundTripAcrossBlockBoundaries) {
  const int counts[] = {0, 1, B - 1, B, B + 1, 2 * B, 3 * B + 7};
  for (int count : counts) {
    unsigned seed = 1000 + count;
    SCOPED_TRACE("count " + std::to_string(count) + " seed " + std::to_string(seed));
    std::vector<int> v = random_ints(count, seed);
    write_ints("merge.tmp", v);
    // The file holds the integers in native layout, nothing else.
    std::string bytes = read_file("merge.tmp");
    ASSERT_EQ(bytes.size(), 4 * v.size());
    ASSERT_TRUE(count == 0 || memcmp(bytes.data(), v.data(), bytes.size()) == 0);
    static int_stream r;
    open_int_reader(&r, "merge.tmp", "cannot open stream");
    for (int i = 0; i < count; i++) {
      int got = read_int(&r);
      ASSERT_EQ(got, v[i]) << "index " << i;
    }
    close_int_reader(&r);
    EXPECT_EQ(r.f, nullptr);
  }
}

// A writer empties an existing file.
TEST_F(IntStreamTest, WriterReplacesLongerFile) {
  write_file("c_db.txt", std::string(1000, 'x'));
  write_ints("c_db.txt", {7, 8});
  std::string bytes = read_file("c_db.txt");
  ASSERT_EQ(bytes.size(), 8u);
  int got[2];
  memcpy(got, bytes.data(), 8);
  EXPECT_EQ(got[0], 7);
  EXPECT_EQ(got[1], 8);
}

struct short_case {
  int stored;       // integers in the file
  int extra_bytes;  // bytes of a partial integer behind them
  int wanted;       // integers the reader asks for
};

// Asking for more integers than the file holds ends the run on stdout.
TEST_F(IntStreamDeathTest, ShortFileEndsRun) {
  const short_case cases[] = {{0, 0, 1}, {0, 3, 1}, {5, 0, 6}, {5, 2, 6}, {B, 0, B + 1}, {B + 3, 1, B + 4}};
  for (const short_case& c : cases) {
    SCOPED_TRACE("stored " + std::to_string(c.stored) + " wanted " + std::to_string(c.wanted));
    std::vector<int> v = random_ints(c.stored, 7);
    write_ints("sa_db.txt", v);
    {
      FILE* f = fopen("sa_db.txt", "ab");
      ASSERT_NE(f, nullptr);
      for (int k = 0; k < c.extra_bytes; k++) fputc('z', f);
      fclose(f);
    }
    EXPECT_EXIT(
        {
          stderr_only();
          static int_stream r;
          open_int_reader(&r, "sa_db.txt", "cannot open stream");
          for (int i = 0; i < c.wanted; i++) read_int(&r);
          exit(0);
        },
        testing::ExitedWithCode(1), "^unexpected end of scratch file sa_db.txt\n$");
  }
}

TEST_F(IntStreamDeathTest, OpenFailureEndsRunWithCallersMessage) {
  EXPECT_EXIT(
      {
        stderr_only();
        static int_stream r;
        open_int_reader(&r, "missing.tmp", "could not open merge.tmp");
      },
      testing::ExitedWithCode(1), "^could not open merge.tmp\n$");
  EXPECT_EXIT(
      {
        stderr_only();
        static int_stream w;
        open_int_writer(&w, "no_folder/x.tmp", "could not create merge.tmp");
      },
      testing::ExitedWithCode(1), "^could not create merge.tmp\n$");
}

// A file that may not grow past 4096 bytes fails the block write inside
// write_int or the final one in close_int_writer; either is reported on
// stderr with the file's name.
TEST_F(IntStreamDeathTest, FailingWriteEndsRun) {
  const int counts[] = {1025, B, B + 1, 3 * B};
  for (int count : counts) {
    SCOPED_TRACE("count " + std::to_string(count));
    EXPECT_EXIT(
        {
          limit_file_size();
          static int_stream w;
          open_int_writer(&w, "x.tmp", "cannot open x.tmp");
          for (int i = 0; i < count; i++) write_int(&w, i);
          close_int_writer(&w);
          exit(0);
        },
        testing::ExitedWithCode(1), "^x.tmp: File too large\n$");
  }
}

// A writer's file is made afresh: a link at its name is replaced, the file
// it led to keeps its bytes.
TEST_F(IntStreamTest, WriterDoesNotWriteThroughALink) {
  write_file("victim.txt", "keep me");
  ASSERT_EQ(symlink("victim.txt", "merge.tmp"), 0);
  write_ints("merge.tmp", {1, 2, 3});
  EXPECT_EQ(read_file("victim.txt"), "keep me");
  EXPECT_EQ(ints_of(read_file("merge.tmp")), (std::vector<int>{1, 2, 3}));
}

// Positional writes land at their offsets whatever their order, a write
// past the end extends the file, and a failing one ends the run.
TEST_F(IntStreamTest, WritesAtOffsetsInAnyOrder) {
  std::vector<int> v = random_ints(3 * B + 5, 77);
  int fd = open("merge.tmp", O_WRONLY | O_CREAT | O_TRUNC, 0666);
  ASSERT_GE(fd, 0);
  const int cuts[] = {0, 1, B, 2 * B + 3, 3 * B + 5};  // pieces written last to first
  for (int k = 3; k >= 0; k--)
    write_ints_at(fd, "merge.tmp", v.data() + cuts[k], cuts[k + 1] - cuts[k], 4LL * cuts[k]);
  write_ints_at(fd, "merge.tmp", v.data(), 0, 0);  // nothing
  close(fd);
  std::string bytes = read_file("merge.tmp");
  ASSERT_EQ(bytes.size(), 4 * v.size());
  EXPECT_EQ(memcmp(bytes.data(), v.data(), bytes.size()), 0);
}

// Offsets of the largest files: a reader seeks to an index whose byte
// offset passes 2^31 (up to the last index of the largest database, near
// 8 GiB), and positional writes land past 4 GiB (the match records of the
// last suffixes of the largest database, near 16 GiB). The files are sparse:
// only the blocks written take room.
TEST_F(IntStreamTest, SeeksAndWritesPastTheThirtyTwoBitOffsets) {
  const int64_t indexes[] = {(1LL << 29) + 3, (int64_t)IDX_MAX - 2, (int64_t)IDX_MAX - 1};
  for (int64_t first : indexes) {
    SCOPED_TRACE("index " + std::to_string(first));
    const int32_t v[3] = {-7, (int32_t)first, 123456789};
    int fd = open("sa_db.txt", O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    write_ints_at(fd, "sa_db.txt", v, 3, 4 * first);
    close(fd);
    static int_stream r;
    open_int_reader(&r, "sa_db.txt", "cannot open stream");
    seek_int_reader(&r, first);
    for (int32_t x : v) EXPECT_EQ(read_int(&r), x);
    close_int_reader(&r);
    unlink("sa_db.txt");
  }
  const int64_t offsets[] = {(1LL << 32) + 8, 8 * ((int64_t)IDX_MAX - 3)};
  for (int64_t offset : offsets) {
    SCOPED_TRACE("offset " + std::to_string(offset));
    const int32_t record[2] = {IDX_MAX - 2, (int32_t)0xfffffffau};
    int fd = open("merge.tmp", O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    write_ints_at(fd, "merge.tmp", record, 2, offset);
    struct stat st;
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_EQ(st.st_size, offset + 8);
    int32_t back[2] = {0, 0};
    ASSERT_EQ(pread(fd, back, sizeof back, offset), (ssize_t)sizeof back);
    EXPECT_EQ(back[0], record[0]);
    EXPECT_EQ(back[1], record[1]);
    close(fd);
    unlink("merge.tmp");
  }
}

TEST_F(IntStreamDeathTest, FailingWriteAtOffsetEndsRun) {
  EXPECT_EXIT(
      {
        int fd = open("/dev/full", O_WRONLY);
        std::vector<int> v(B, 1);
        write_ints_at(fd, "/dev/full", v.data(), B, 0);
        exit(0);
      },
      testing::ExitedWithCode(1), "^/dev/full: No space left on device\n$");
}

}  // namespace
