#include "index/gzip_input.h"

#include <isa-l/igzip_lib.h>

#include <algorithm>

bool is_gzip(const unsigned char* in, int64_t len) { return len >= 2 && in[0] == 0x1f && in[1] == 0x8b; }

// igzip takes at most 4 GiB - 1 per call in either direction.
static const int64_t CALL_BYTES = (int64_t)1 << 30;
// Growth of the output area beyond its first size.
static const int64_t MIN_GROWTH = (int64_t)1 << 20;

static void start_member(inflate_state* st) {
  isal_inflate_init(st);
  st->crc_flag = ISAL_GZIP;
}

// Room for at least one more byte, up to limit + 1 in all: the byte beyond
// the limit tells that the file is too large.
static bool make_room(output_area* out, int64_t limit) {
  if (out->used < out->capacity) return true;
  if (out->capacity > limit) return false;
  const int64_t want = std::min(limit + 1, out->capacity + std::max(out->capacity / 2, MIN_GROWTH));
  out->grow(out, want);
  return true;
}

gzip_status gunzip(const unsigned char* in, int64_t len, int64_t limit, output_area* out) {
  inflate_state st;
  start_member(&st);
  int64_t consumed = 0;
  for (;;) {
    if (!make_room(out, limit)) return GZIP_TOO_LARGE;
    st.next_in = const_cast<unsigned char*>(in + consumed);
    st.avail_in = (uint32_t)std::min(len - consumed, CALL_BYTES);
    st.next_out = out->at + out->used;
    st.avail_out = (uint32_t)std::min(out->capacity - out->used, CALL_BYTES);
    const uint32_t room = st.avail_out;
    if (isal_inflate(&st) < 0) return GZIP_CORRUPT;
    const int64_t produced = room - st.avail_out;
    out->used += produced;
    consumed = st.next_in - in;
    if (st.block_state == ISAL_BLOCK_FINISH) {
      if (consumed == len) return out->used > limit ? GZIP_TOO_LARGE : GZIP_OK;
      // Another member follows; anything else after a member is damage.
      if (!is_gzip(in + consumed, len - consumed)) return GZIP_CORRUPT;
      start_member(&st);
    } else if (consumed == len && produced == 0 && st.avail_out > 0) {
      return GZIP_TRUNCATED;
    }
  }
}

static int64_t little_endian(const unsigned char* p, int bytes) {
  int64_t v = 0;
  for (int k = bytes - 1; k >= 0; k--) v = v << 8 | p[k];
  return v;
}

// The length of the BGZF block at in[0..len): its header's extra field holds
// the subfield "BC" with the block's length less 1. 0 when there is none.
static int64_t bgzf_block_bytes(const unsigned char* in, int64_t len) {
  const int64_t header = 12, trailer = 8;
  const unsigned char FEXTRA = 4;
  if (len < header || !is_gzip(in, len) || in[2] != 8 || (in[3] & FEXTRA) == 0) return 0;
  const int64_t extra_end = header + little_endian(in + 10, 2);
  if (extra_end > len) return 0;
  for (int64_t at = header; at + 4 <= extra_end;) {
    const int64_t field = little_endian(in + at + 2, 2);
    if (in[at] == 'B' && in[at + 1] == 'C' && field == 2 && at + 6 <= extra_end) {
      const int64_t block = little_endian(in + at + 4, 2) + 1;
      return block >= extra_end + trailer && block <= len ? block : 0;
    }
    at += 4 + field;
  }
  return 0;
}

int64_t bgzf_inflated_size(const unsigned char* in, int64_t len) {
  int64_t total = 0;
  for (int64_t at = 0; at < len;) {
    const int64_t block = bgzf_block_bytes(in + at, len - at);
    if (block == 0) return -1;
    total += little_endian(in + at + block - 4, 4);
    at += block;
  }
  return len > 0 ? total : -1;
}

int64_t gzip_size_estimate(const unsigned char* in, int64_t len) {
  const int64_t bgzf = bgzf_inflated_size(in, len);
  // The headers of a damaged file may promise anything.
  const int64_t told = bgzf >= 0 ? bgzf : std::max(len, gzip_trailer_size(in, len));
  return std::min(told, MAX_DEFLATE_RATIO * len);
}

int64_t gzip_trailer_size(const unsigned char* in, int64_t len) {
  if (len < 4) return 0;
  return little_endian(in + len - 4, 4);
}
