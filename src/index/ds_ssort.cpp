// The suffix sorter's interface over libdivsufsort.
#include "index/ds_ssort.h"

#include <divsufsort.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <atomic>

#include "base/run_end.h"

// Room promised behind the text, fixed by init_ds_ssort.
static std::atomic<int> ds_overshoot{0};

int init_ds_ssort(int adist, int bs_ratio) {
  if (!(adist == 0 || (adist >= 100 && adist <= 65535))) {
    fprintf(stderr, "init_ds_ssort: adist must be 0 or between 100 and 65535\n");
    return 0;
  }
  if (bs_ratio <= 0) {
    fprintf(stderr, "init_ds_ssort: bs_ratio must be positive\n");
    return 0;
  }
  ds_overshoot = adist + 75;
  return ds_overshoot;
}

static_assert(sizeof(saidx_t) == sizeof(idx_t), "the sorter writes index values straight into p");

void ds_ssort(unsigned char* x, idx_t* p, idx_t n) {
  // divsufsort sorts straight into p; its working memory is its own.
  if (divsufsort(x, (saidx_t*)p, n) != 0) {
    fatal_error("ds_ssort: not enough memory to sort the suffixes");
  }
  memset(x + n, 0, ds_overshoot);
}
