// The hash of the stored index's files and of match files: the bytes are cut
// into chunks of HASH_CHUNK_BYTES, each chunk is hashed on its own (four
// multiply-xor lanes over 8-byte words), and the chunk hashes are joined in
// order with the total length. Chunks can so be hashed on several threads,
// and the hash does not depend on how many.
#ifndef STRMINE_BASE_CHUNKED_HASH_H
#define STRMINE_BASE_CHUNKED_HASH_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

const int64_t HASH_CHUNK_BYTES = 1 << 20;

// The hash of one chunk p[0..n).
uint64_t hash_chunk(const unsigned char* p, size_t n);
// The hash of `bytes` bytes from the hashes of their chunks, in order.
uint64_t join_chunk_hashes(const std::vector<uint64_t>& chunks, int64_t bytes);

// Hands over the n bytes from `offset` on (one chunk): it fills buf, which
// has room for a chunk, or returns where the bytes are.
typedef std::function<const unsigned char*(int64_t offset, size_t n, unsigned char* buf)> chunk_source;

// The hash of `bytes` bytes whose chunks `source` hands over, on at most
// `threads` threads; with one thread the chunks are asked for in order.
uint64_t chunked_hash(int threads, int64_t bytes, const chunk_source& source);
// The hash of p[0..bytes).
uint64_t chunked_hash_of(const void* p, int64_t bytes, int threads);

// Reads n bytes of fd from offset `at` into buf, as a chunk source does;
// false when the file ends first. A read error ends the run naming `name`.
bool read_fully(int fd, const char* name, unsigned char* buf, size_t n, int64_t at);

#endif
