#include "app/memory_plan.h"

#include <algorithm>

#include "app/scratch_space.h"
#include "index/separator_rank.h"

static const int64_t MIB = 1 << 20;

// The correction terms of a database of n positions: C and the string
// numbers in private memory, the rank directory over its separators on huge
// pages, and with threads the tables of the parts after the first, which
// are kept within 2n bytes (1 MiB at least).
static int64_t correction_terms_need(int64_t n, int threads) {
  const int64_t rank = (int64_t)sizeof(rank_block) * ((n - 1) / RANK_BLOCK_POSITIONS + 1) + 2 * MIB;
  const int64_t tables = threads > 1 ? std::max(2 * n, MIB) : 0;
  return 2 * 4 * n + rank + tables;
}

// The output formed on threads: two windows of a 1 MiB slice per thread,
// 32 slices at most.
static int64_t output_need(int threads) { return threads > 1 ? 2 * std::min(threads, 32) * MIB : 0; }

// The correction terms hold the most. The other stages hold less, per
// position of a database: its preprocess 5 bytes (the text's private copy
// and one array at a time; the second database sorted beside the first one
// 5 more of its own), the matching 5 of the first database (the copy of its
// text and its inverse suffix array), the rewrite 4 of the later one and 4
// of the first (its LCP codes and the counts per gap), the closed output 4
// and a little of the first (its inverse suffix array, the LCP minima of
// its blocks and the buffers of its offers).
int64_t memory_need(const std::vector<int64_t>& db_bytes, const run_settings& s) {
  int64_t need = output_need(s.threads);
  for (int64_t bytes : db_bytes) need = std::max(need, correction_terms_need(bytes + 1, s.threads));  // the closing 0 byte
  return need;
}

bool works_from_files(const memory_plan& p) { return p.need > p.budget; }

// The figures as the space check gives its own: the need rounded up, what
// is there rounded down.
std::string memory_note(const memory_plan& p) {
  return "note: the run needs about " + gigabytes(p.need, true) + " GB of memory, " + gigabytes(p.budget, false) +
         " GB are available; it will work from the scratch files and be slower";
}
