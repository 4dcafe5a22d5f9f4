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

// The matching of a later database: private copies of the first database's
// text and of its suffix array, LCP array, suffix links (two arrays) and
// child table.
static int64_t matching_need(int64_t n) { return 5 * 4 * n + n; }

// The suffix links' work array and first l-index bits, and the two arrays
// they write in private memory; the child table's stack and the child table
// before them are smaller.
static int64_t navigation_need(int64_t n) { return 3 * 4 * n + 12 + n / 8; }

// The output formed on threads: two windows of a 1 MiB slice per thread,
// 32 slices at most.
static int64_t output_need(int threads) { return threads > 1 ? 2 * std::min(threads, 32) * MIB : 0; }

int64_t memory_need(const std::vector<int64_t>& db_bytes, const run_settings& s) {
  int64_t need = output_need(s.threads);
  for (size_t k = 0; k < db_bytes.size(); k++) {
    const int64_t n = db_bytes[k] + 1;  // the closing 0 byte
    // (its preprocess, the text's private copy and one array at a time, 5
    // bytes per position, and the same beside it for the second database
    // sorted beside the first, stay below the correction terms or the
    // matching)
    need = std::max(need, correction_terms_need(n, s.threads));
    // the rewrite's LCP codes, and the counts per gap of the first
    // database (n + 1 of them) in private memory
    if (k > 0) need = std::max(need, 4 * n + 4 * (db_bytes[0] + 2));
  }
  if (db_bytes.size() > 1) {
    const int64_t n = db_bytes[0] + 1;
    need = std::max({need, matching_need(n), navigation_need(n)});
  }
  return need;
}

bool works_from_files(const memory_plan& p) { return p.need > p.budget; }

// The figures as the space check gives its own: the need rounded up, what
// is there rounded down.
std::string memory_note(const memory_plan& p) {
  return "note: the run needs about " + gigabytes(p.need, true) + " GB of memory, " + gigabytes(p.budget, false) +
         " GB are available; it will work from the scratch files and be slower";
}
