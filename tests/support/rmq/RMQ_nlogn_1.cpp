#include "RMQ_nlogn_1.h"

#include "base/accounting.h"

const signed char RMQ_nlogn_1::LogTable256[256] = {
    0, 0, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3,
    4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4,
    5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5,
    5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5,
    6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,
    6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,
    6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,
    6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
};

// Builds every level of M; level t combines two windows of level t - 1.
RMQ_nlogn_1::RMQ_nlogn_1(DT* a, DTidx* c, DTidx n) : a(a), c(c), n(n) {
  depth = log2fast(n);
  M = new DTidx*[depth];
  change_mem((long long)sizeof(DTidx*) * depth);
  for (DTidx t = 0; t < depth; t++) {
    M[t] = new DTidx[n];
    change_mem((long long)sizeof(DTidx) * n);
  }
  if (depth == 0) return;  // n = 1: no levels

  // note: every comparison keeps the left candidate unless the right one is
  // strictly smaller, so each entry is the leftmost minimum of its window.
  for (DTidx x = 0; x + 1 < n; x++) M[0][x] = a[c[x]] > a[c[x + 1]] ? x + 1 : x;
  M[0][n - 1] = n - 1;
  for (DTidx t = 1; t < depth; t++) {
    DTidx dist = 1u << t;
    DTidx* prev = M[t - 1];
    DTidx* cur = M[t];
    for (DTidx x = 0; x < n - dist; x++) {
      DTidx l = prev[x];
      DTidx r = prev[x + dist];
      cur[x] = a[c[l]] > a[c[r]] ? r : l;
    }
    // The last windows are cut short at n - 1 and stay as on the level below.
    for (DTidx x = n - dist; x < n; x++) cur[x] = prev[x];
  }
}

RMQ_nlogn_1::~RMQ_nlogn_1() {
  for (DTidx t = 0; t < depth; t++) {
    delete[] M[t];
    change_mem(-(long long)sizeof(DTidx) * n);
  }
  delete[] M;
  change_mem(-(long long)sizeof(DTidx*) * depth);
}
