#include "RMQ_n_1_alstrup.h"

#include "base/accounting.h"

const signed char RMQ_n_1_alstrup::LSBTable256[256] = {
    0, 0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0,
    4, 0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0,
    5, 0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0,
    4, 0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0,
    6, 0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0,
    4, 0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0,
    5, 0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0,
    4, 0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0,
    7, 0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0,
    4, 0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0,
    5, 0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0,
    4, 0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0,
    6, 0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0,
    4, 0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0,
    5, 0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0,
    4, 0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0,
};

RMQ_n_1_alstrup::RMQ_n_1_alstrup(DT* a, DTidx n) : a(a), n(n) {
  bs = 32;
  nb = (n - 1) / bs + 1;

  c = new DTidx[nb];
  change_mem((long long)sizeof(DTidx) * nb);
  for (DTidx b = 0; b < nb; b++) {
    DTidx s = b * bs;
    DTidx e = s + bs < n ? s + bs : n;
    DTidx min = s;
    for (DTidx x = s + 1; x < e; x++)
      if (a[x] < a[min]) min = x;
    c[b] = min;
  }
  RMQ_ST = new RMQ_nlogn_1(a, c, nb);

  Prec = new DTidx[n];
  change_mem((long long)sizeof(DTidx) * n);
  DTidx* gstack = new DTidx[bs];
  change_mem((long long)sizeof(DTidx) * bs);
  // After position i, gstack holds the positions g of i's block up to i with
  // a[g] <= a[m] for every m in g + 1 .. i, bottom to top.
  // note: equal values are not popped, so the top below i is the last g < i
  // with a[g] <= a[i], and Prec[g] plus bit g marks exactly the positions of
  // the block that are <= every value up to i.
  for (DTidx s = 0; s < n; s += bs) {
    DTidx e = s + bs < n ? s + bs : n;
    DTidx gstacksize = 0;
    for (DTidx i = s; i < e; i++) {
      Prec[i] = 0;
      while (gstacksize > 0 && a[gstack[gstacksize - 1]] > a[i]) gstacksize--;
      if (gstacksize > 0) {
        DTidx g = gstack[gstacksize - 1];
        Prec[i] = Prec[g] | (1u << (g - s));
      }
      gstack[gstacksize++] = i;
    }
  }
  change_mem(-(long long)sizeof(DTidx) * bs);
  delete[] gstack;
}

RMQ_n_1_alstrup::~RMQ_n_1_alstrup() {
  delete RMQ_ST;
  change_mem(-(long long)sizeof(DTidx) * ((n - 1) / bs + 1));
  delete[] c;
  delete[] Prec;
  change_mem(-(long long)sizeof(DTidx) * n);
}
