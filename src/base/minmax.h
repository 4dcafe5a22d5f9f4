// Maximum and minimum of two index values.
#ifndef STRMINE_BASE_MINMAX_H
#define STRMINE_BASE_MINMAX_H

inline int MAX(int a, int b) { return a > b ? a : b; }
inline int MIN(int a, int b) { return a < b ? a : b; }

#endif
