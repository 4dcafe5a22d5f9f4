#include "crossdb/lcp_split.h"

#include "base/minmax.h"
#include "base/parallel.h"

// Parts per thread: deep subtrees differ in size, so a thread that is done
// early takes another part.
static const int PARTS_PER_THREAD = 4;

void split_by_lcp(const database* D, const run_settings& settings, lcp_split* w) {
  w->depth = settings.threads <= 1 ? IDX_MAX : SHALLOW;
  w->parts = settings.threads <= 1 ? 1 : MIN(settings.threads * PARTS_PER_THREAD, MAX_PARTS);
  w->starts[0] = 0;
  for (int k = 1; k < w->parts; k++) {
    idx_t p = MAX(w->starts[k - 1], (idx_t)stretch_start(D->n, w->parts, k));
    while (p < D->n && D->lcp[p] > w->depth) p++;
    w->starts[k] = p;
  }
  w->starts[w->parts] = D->n;
}
