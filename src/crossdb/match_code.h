// The LCP code of a match record: for a later suffix placed in an insertion
// gap of the result's suffix array, one of its two common-prefix lengths
// with the result suffixes beside the gap; the result's own lcp at the gap
// gives the other. With m the later text's length:
//   plain form,  code <= m: code = L, the LCP with the suffix after the gap;
//   offset form, code > m:  code = m + 1 + L, L the LCP with the suffix before it.
// L < m, so a code reaches 2m and needs an unsigned 32-bit value. In the
// scratch files a code is a native 4-byte integer like every other.
#ifndef STRMINE_CROSSDB_MATCH_CODE_H
#define STRMINE_CROSSDB_MATCH_CODE_H

#include <cassert>
#include <cstdint>
#include <cstring>

#include "base/index_type.h"

typedef uint32_t lcp_code;

static_assert(2 * (uint64_t)IDX_MAX <= UINT32_MAX, "a code of the largest text fits");

inline lcp_code plain_code(idx_t L) { return (lcp_code)L; }
inline lcp_code offset_code(idx_t m, idx_t L) { return (lcp_code)m + 1 + (lcp_code)L; }

// The two LCPs of a later suffix with the result suffixes around its gap.
struct gap_lcps {
  idx_t upper;  // with the suffix before the gap
  idx_t lower;  // with the suffix after it; -1 past the last result position
};

// Decodes v of a later text of m positions; beside is the result's lcp at
// the position after the gap, -1 past the last one (where the code is
// always in the offset form).
inline gap_lcps decode_match_code(lcp_code v, idx_t m, idx_t beside) {
  if (v > (lcp_code)m) return {(idx_t)(v - (lcp_code)m - 1), beside};
  assert(beside >= 0);  // the plain form names the result suffix after the gap
  return {beside, (idx_t)v};
}

// A code as the 4-byte integers of the scratch streams carry it, and back.
inline int32_t code_as_int(lcp_code v) {
  int32_t x;
  memcpy(&x, &v, sizeof x);
  return x;
}
inline lcp_code code_from_int(int32_t x) { return (lcp_code)x; }

#endif
