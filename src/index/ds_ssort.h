// The suffix sorter's interface.
#ifndef STRMINE_DS_SSORT_H
#define STRMINE_DS_SSORT_H

#include "base/index_type.h"

// Returns the bytes that must be writable behind any text later sorted
// (adist + 75), or 0 after a message on standard error when the arguments
// are rejected (adist neither 0 nor in 100..65535, or bs_ratio not positive).
int init_ds_ssort(int adist, int bs_ratio);

// Fills p[0..n) with the suffix array of x[0..n) under unsigned byte order;
// x[0..n) is left unchanged and x[n..n+overshoot) is set to 0.
void ds_ssort(unsigned char* x, idx_t* p, idx_t n);

#endif
