// Maximum and minimum of two index values.
#ifndef STRMINE_BASE_MINMAX_H
#define STRMINE_BASE_MINMAX_H

#include "base/index_type.h"

inline idx_t MAX(idx_t a, idx_t b) { return a > b ? a : b; }
inline idx_t MIN(idx_t a, idx_t b) { return a < b ? a : b; }

#endif
