// gzip-compressed database files: told by their magic bytes, inflated whole
// (every member of a multi-member file) with ISA-L's igzip, which measured
// fastest of the Debian inflaters on DNA.
#ifndef STRMINE_INDEX_GZIP_INPUT_H
#define STRMINE_INDEX_GZIP_INPUT_H

#include <cstdint>
#include <functional>

// Where inflated bytes go: at[0..capacity), of which used are written.
// grow(area, bytes) makes capacity at least bytes; at may move.
struct output_area {
  unsigned char* at = nullptr;
  int64_t capacity = 0;
  int64_t used = 0;
  std::function<void(output_area*, int64_t)> grow;
};

enum gzip_status { GZIP_OK, GZIP_TRUNCATED, GZIP_CORRUPT, GZIP_TOO_LARGE };

// Deflate gives at most this many bytes per byte of its stream.
const int64_t MAX_DEFLATE_RATIO = 1032;

// Whether in[0..len) starts with the gzip magic bytes.
bool is_gzip(const unsigned char* in, int64_t len);

// Inflates every member of in[0..len) into out after its used bytes; more
// than limit bytes in all is GZIP_TOO_LARGE. On any status but GZIP_OK what
// out holds is not to be used.
gzip_status gunzip(const unsigned char* in, int64_t len, int64_t limit, output_area* out);

// The inflated size that the trailer of in[0..len) gives: the size of its
// last member modulo 2^32, exact for a file of one member under 4 GiB; 0
// when there is no trailer.
int64_t gzip_trailer_size(const unsigned char* in, int64_t len);

// The inflated size of a BGZF file (bgzip's: every member a block whose
// header gives its length), the sum of its blocks' trailers; -1 when in[0..len)
// is not such a file throughout.
int64_t bgzf_inflated_size(const unsigned char* in, int64_t len);

// What in[0..len) inflates to as far as its headers and trailers tell: exact
// for BGZF and for one member under 4 GiB, else the last member's size; at
// least len, at most what deflate can give for len bytes.
int64_t gzip_size_estimate(const unsigned char* in, int64_t len);

#endif
