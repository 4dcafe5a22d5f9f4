// Each lane steps h <- rotl((h ^ w) * m, 31), a bijection of h for a given
// word w: two chunks that differ in one word leave that lane different.
// The lanes and the chunk hashes are folded through a mixing bijection, so
// that the order of the chunks and every bit of each count.
#include "base/chunked_hash.h"

#include <algorithm>
#include <cstring>

#include <unistd.h>

#include "base/parallel.h"
#include "base/run_end.h"

static const uint64_t LANE_MUL[4] = {0x9e3779b97f4a7c15ULL, 0xc2b2ae3d27d4eb4fULL, 0x165667b19e3779f9ULL,
                                     0xd6e8feb86659fd93ULL};
static const int LANES = 4;

static inline uint64_t lane_step(uint64_t h, uint64_t w, uint64_t m) {
  const uint64_t x = (h ^ w) * m;
  return x << 31 | x >> 33;
}

// Spreads every bit of x over the whole word.
static inline uint64_t mix(uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 29;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 32;
  return x;
}

static inline uint64_t word_at(const unsigned char* p) {
  uint64_t w;
  memcpy(&w, p, sizeof w);
  return w;
}

uint64_t hash_chunk(const unsigned char* p, size_t n) {
  uint64_t h[LANES] = {1, 2, 3, 4};
  const size_t words = n / 8;
  size_t k = 0;
  for (; k + LANES <= words; k += LANES)
    for (int l = 0; l < LANES; l++) h[l] = lane_step(h[l], word_at(p + 8 * (k + l)), LANE_MUL[l]);
  for (int l = 0; k < words; k++, l++) h[l] = lane_step(h[l], word_at(p + 8 * k), LANE_MUL[l]);
  uint64_t tail = 0;
  memcpy(&tail, p + 8 * words, n % 8);
  h[LANES - 1] = lane_step(h[LANES - 1], tail, LANE_MUL[LANES - 1]);
  uint64_t out = mix(n);
  for (int l = 0; l < LANES; l++) out = mix(out ^ h[l]);
  return out;
}

uint64_t join_chunk_hashes(const std::vector<uint64_t>& chunks, int64_t bytes) {
  uint64_t h = 0x243f6a8885a308d3ULL;
  for (uint64_t c : chunks) h = mix(h ^ c) + 1;
  return mix(h ^ (uint64_t)bytes);
}

uint64_t chunked_hash(int threads, int64_t bytes, const chunk_source& source) {
  const int64_t count = (bytes + HASH_CHUNK_BYTES - 1) / HASH_CHUNK_BYTES;
  std::vector<uint64_t> chunks(count);
  const int workers = (int)std::max<int64_t>(1, std::min<int64_t>(threads, count));
  // Each worker takes every workers-th chunk, into a buffer of its own.
  parallel_for(workers, workers, [&](int w) {
    std::vector<unsigned char> buf((size_t)std::min(HASH_CHUNK_BYTES, bytes));
    for (int64_t k = w; k < count; k += workers) {
      const int64_t at = k * HASH_CHUNK_BYTES;
      const size_t n = (size_t)std::min(HASH_CHUNK_BYTES, bytes - at);
      chunks[k] = hash_chunk(source(at, n, buf.data()), n);
    }
  });
  return join_chunk_hashes(chunks, bytes);
}

uint64_t chunked_hash_of(const void* p, int64_t bytes, int threads) {
  const unsigned char* at = static_cast<const unsigned char*>(p);
  return chunked_hash(threads, bytes, [at](int64_t offset, size_t, unsigned char*) { return at + offset; });
}

bool read_fully(int fd, const char* name, unsigned char* buf, size_t n, int64_t at) {
  for (size_t done = 0; done < n;) {
    ssize_t got = pread(fd, buf + done, n - done, at + (int64_t)done);
    if (got < 0) fatal_file_error("read", name);
    if (got == 0) return false;
    done += got;
  }
  return true;
}
