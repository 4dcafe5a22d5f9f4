// The index type: suffix-array entries, LCP values, child-table entries,
// string numbers, text positions and lengths, and n itself. One name for all
// of them, so that a wider index can follow by changing this file; byte
// sizes and offsets are int64_t everywhere, whatever the index width.
// (divsufsort.h names its own 32-bit type saidx_t.)
#ifndef STRMINE_BASE_INDEX_TYPE_H
#define STRMINE_BASE_INDEX_TYPE_H

#include <cstdint>

typedef int32_t idx_t;
const idx_t IDX_MAX = INT32_MAX;
const idx_t IDX_MIN = INT32_MIN;

// Bytes of an array of count index values.
inline int64_t idx_bytes(int64_t count) { return count * (int64_t)sizeof(idx_t); }

// min(start + step, limit) for start <= limit and step >= 0, without forming
// a sum past limit: the end of a block of step positions from start where a
// stretch ends at limit, also when start + step would pass the index type.
inline idx_t capped_end(idx_t start, idx_t step, idx_t limit) { return limit - start < step ? limit : start + step; }

#endif
