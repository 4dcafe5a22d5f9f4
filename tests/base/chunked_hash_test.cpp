// The chunked hash: every change of the bytes that a damaged file shows (a
// byte flipped in any chunk, a cut, two chunks swapped) changes it, and it
// does not depend on the number of threads nor on how the chunks are read.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "base/chunked_hash.h"

namespace {

// Four and a half chunks of random bytes.
std::string sample_bytes() {
  std::mt19937_64 rng(7);
  std::string s(4 * HASH_CHUNK_BYTES + HASH_CHUNK_BYTES / 2, '\0');
  for (char& c : s) c = (char)rng();
  return s;
}

uint64_t hash_of(const std::string& s, int threads = 4) { return chunked_hash_of(s.data(), (int64_t)s.size(), threads); }

TEST(ChunkedHash, SameOnEveryThreadCount) {
  const std::string s = sample_bytes();
  const uint64_t one = hash_of(s, 1);
  for (int threads : {2, 3, 4, 8, 64}) EXPECT_EQ(hash_of(s, threads), one) << threads << " threads";
}

TEST(ChunkedHash, ChunksCopiedIntoTheBufferGiveTheSameHash) {
  const std::string s = sample_bytes();
  const uint64_t copied = chunked_hash(3, (int64_t)s.size(), [&](int64_t at, size_t n, unsigned char* buf) {
    memcpy(buf, s.data() + at, n);
    return (const unsigned char*)buf;
  });
  EXPECT_EQ(copied, hash_of(s));
}

TEST(ChunkedHash, AFlippedBitInAnyChunkChangesIt) {
  const std::string s = sample_bytes();
  const uint64_t h = hash_of(s);
  const int64_t chunks = ((int64_t)s.size() + HASH_CHUNK_BYTES - 1) / HASH_CHUNK_BYTES;
  for (int64_t k = 0; k < chunks; k++) {
    // the first, a middle and the last byte of the chunk, every bit
    const int64_t last = std::min<int64_t>((k + 1) * HASH_CHUNK_BYTES, (int64_t)s.size()) - 1;
    for (int64_t at : {k * HASH_CHUNK_BYTES, k * HASH_CHUNK_BYTES + 12345, last})
      for (int bit = 0; bit < 8; bit++) {
        std::string t = s;
        t[at] ^= (char)(1 << bit);
        EXPECT_NE(hash_of(t), h) << "chunk " << k << " byte " << at << " bit " << bit;
      }
  }
}

TEST(ChunkedHash, ACutChangesIt) {
  const std::string s = sample_bytes();
  const uint64_t h = hash_of(s);
  for (int64_t cut : {(int64_t)1, (int64_t)7, (int64_t)8, HASH_CHUNK_BYTES / 2, HASH_CHUNK_BYTES})
    EXPECT_NE(hash_of(s.substr(0, s.size() - cut)), h) << cut << " bytes cut";
  // zero bytes at the end are bytes too
  EXPECT_NE(hash_of(s + std::string(1, '\0')), h);
  EXPECT_NE(hash_of(std::string(5, '\0')), hash_of(std::string(6, '\0')));
}

TEST(ChunkedHash, SwappedChunksChangeIt) {
  const std::string s = sample_bytes();
  std::string t = s;
  std::swap_ranges(t.begin(), t.begin() + HASH_CHUNK_BYTES, t.begin() + 2 * HASH_CHUNK_BYTES);
  EXPECT_NE(hash_of(t), hash_of(s));
  // two words of one chunk, hashed in different lanes
  std::string u = s;
  std::swap_ranges(u.begin(), u.begin() + 8, u.begin() + 8);
  EXPECT_NE(hash_of(u), hash_of(s));
}

TEST(ChunkedHash, ReadFullyTellsAShortFile) {
  char name[] = "/tmp/chunked_hash_testXXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "abcdef", 6), 6);
  unsigned char buf[8];
  EXPECT_TRUE(read_fully(fd, name, buf, 4, 2));
  EXPECT_EQ(memcmp(buf, "cdef", 4), 0);
  EXPECT_FALSE(read_fully(fd, name, buf, 5, 2));
  close(fd);
  unlink(name);
}

}  // namespace
