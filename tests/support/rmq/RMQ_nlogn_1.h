// Sparse table over a[c[0..n)]: every query in constant time from n*log(n)
// precomputed window minima.
#ifndef STRMINE_RMQ_NLOGN_1_H
#define STRMINE_RMQ_NLOGN_1_H

#include "RMQ.h"

// final: it is destroyed as itself and needs no virtual destructor.
class RMQ_nlogn_1 final : public RMQ {
 public:
  // a and c are borrowed and must stay unchanged while the object lives;
  // n >= 1 is the number of entries of c.
  RMQ_nlogn_1(DT* a, DTidx* c, DTidx n);
  ~RMQ_nlogn_1();
  RMQ_nlogn_1(const RMQ_nlogn_1&) = delete;
  RMQ_nlogn_1& operator=(const RMQ_nlogn_1&) = delete;

  // Position x in i..j (a position in c) of the leftmost smallest a[c[x]];
  // i <= j < n is not checked.
  DTidx query(DTidx i, DTidx j) override {
    if (i == j) return j;
    if (j - i == 1) return M[0][i];
    // Two windows of 2^k positions, one starting at i and one ending at j,
    // cover i..j; on equal values the left one wins.
    DTidx k = log2fast(j - i);
    DTidx l = M[k - 1][i];
    DTidx r = M[k - 1][j - (1u << k) + 1];
    return a[c[l]] > a[c[r]] ? r : l;
  }

  // floor(log2 v), 0 for v = 0; one table lookup on the highest non-zero byte.
  virtual DTidx log2fast(DTidx v) {
    if (v >= 1u << 24) return 24 + LogTable256[v >> 24];
    if (v >= 1u << 16) return 16 + LogTable256[v >> 16];
    if (v >= 1u << 8) return 8 + LogTable256[v >> 8];
    return LogTable256[v];
  }

 protected:
  DT* a;        // values; borrowed
  DTidx* c;     // c[0..n): indexes into a; borrowed
  DTidx n;      // entries of c, at least 1
  DTidx depth;  // floor(log2 n): number of levels of M
  // M[t][x], t < depth, x < n: position y of the leftmost smallest a[c[y]]
  // for y in x .. min(x + 2^(t+1) - 1, n - 1).
  DTidx** M;

  // Entry v: floor(log2 v) for v = 1..255; entry 0 holds 0.
  static const signed char LogTable256[256];
};

#endif
