// Linear-space range minimum over a[0..n): blocks of 32 positions, one bit
// vector per position for queries inside a block, and a sparse table over the
// block minima for the whole blocks in between.
#ifndef STRMINE_RMQ_N_1_ALSTRUP_H
#define STRMINE_RMQ_N_1_ALSTRUP_H

#include "RMQ.h"
#include "RMQ_nlogn_1.h"

class RMQ_n_1_alstrup : public RMQ {
 public:
  // a is borrowed and must stay unchanged while the object lives; n >= 1.
  RMQ_n_1_alstrup(DT* a, DTidx n);
  ~RMQ_n_1_alstrup();
  RMQ_n_1_alstrup(const RMQ_n_1_alstrup&) = delete;
  RMQ_n_1_alstrup& operator=(const RMQ_n_1_alstrup&) = delete;

  // Position x in i..j with a[x] = min(a[i..j]); i <= j < n is not checked.
  // On ties: inside one block the leftmost minimum; across blocks the
  // leftmost minimum of j's block part if the minimum occurs there, else the
  // leftmost minimum of i..j. lsb is called without virtual dispatch, so it
  // inlines here.
  DTidx query(DTidx i, DTidx j) override {
    DTidx block_i = block(i);
    DTidx block_j = block(j);
    DTidx i_start = block_i * bs;
    DTidx i_pos = i - i_start;
    if (block_i == block_j) {
      DTidx v = clearbits(Prec[j], i_pos);
      return v == 0 ? j : i_start + RMQ_n_1_alstrup::lsb(v);
    }
    // Leftmost minimum of i .. end of i's block.
    DTidx i_end = i_start + bs - 1;
    DTidx v = clearbits(Prec[i_end], i_pos);
    DTidx min_i = v == 0 ? i_end : i_start + RMQ_n_1_alstrup::lsb(v);
    // Leftmost minimum of start of j's block .. j.
    v = Prec[j];
    DTidx min_j = v == 0 ? j : block_j * bs + RMQ_n_1_alstrup::lsb(v);
    DTidx min = a[min_i] < a[min_j] ? min_i : min_j;
    if (block_i + 1 < block_j) {
      DTidx mb = c[RMQ_ST->query(block_i + 1, block_j - 1)];
      if (a[mb] < a[min]) min = mb;
    }
    return min;
  }

 protected:
  // Index of the lowest set bit of v != 0; one table lookup on the lowest
  // non-zero byte.
  virtual DTidx lsb(DTidx v) {
    if (v & 0xff) return LSBTable256[v & 0xff];
    if (v & 0xff00) return 8 + LSBTable256[(v >> 8) & 0xff];
    if (v & 0xff0000) return 16 + LSBTable256[(v >> 16) & 0xff];
    return 24 + LSBTable256[v >> 24];
  }

  // i / bs; bs is always 32, and the constant turns the division into a shift.
  DTidx block(DTidx i) { return i / 32; }
  // bits with its x lowest bits cleared; x < 32.
  DTidx clearbits(DTidx bits, DTidx x) { return (bits >> x) << x; }

  DT* a;         // values; borrowed
  DTidx* c;      // c[b], b < nb: position of the leftmost minimum of block b
  // Prec[i], i < n, in the block starting at s: bit t (t < i - s) is set
  // exactly when a[s + t] <= a[m] for every m in s + t + 1 .. i.
  DTidx* Prec;
  DTidx n;       // length of a, at least 1
  DTidx bs;      // block size, always 32
  DTidx nb;      // number of blocks, (n - 1) / bs + 1
  RMQ_nlogn_1* RMQ_ST;  // sparse table over a[c[0..nb)]

  // Entry v: index of the lowest set bit of v for v = 1..255; entry 0 holds 0.
  static const signed char LSBTable256[256];
};

#endif
