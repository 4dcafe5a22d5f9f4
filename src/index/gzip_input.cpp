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

int64_t gzip_trailer_size(const unsigned char* in, int64_t len) {
  if (len < 4) return 0;
  const unsigned char* p = in + len - 4;
  return (int64_t)p[0] | (int64_t)p[1] << 8 | (int64_t)p[2] << 16 | (int64_t)p[3] << 24;
}
