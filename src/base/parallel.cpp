// parallel_for: a shared counter hands out the parts, so a thread that
// finishes early takes the next one.
#include "base/parallel.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

void parallel_for(int threads, int parts, const std::function<void(int)>& job) {
  int workers = std::min(threads, parts);
  if (workers <= 1) {
    for (int k = 0; k < parts; k++) job(k);
    return;
  }
  std::atomic<int> next{0};
  auto work = [&]() {
    for (int k; (k = next.fetch_add(1)) < parts;) job(k);
  };
  std::vector<std::thread> pool;
  pool.reserve(workers - 1);
  // A thread that cannot start (no memory for its stack) leaves its parts to
  // the threads that did: the result is the same, only later.
  try {
    for (int t = 1; t < workers; t++) pool.emplace_back(work);
  } catch (const std::system_error&) {
  }
  work();
  for (std::thread& t : pool) t.join();
}

int64_t stretch_start(int64_t n, int parts, int k) { return n * k / parts; }

int stretch_count(int threads) { return threads <= 1 ? 1 : std::min(4 * threads, MAX_STRETCHES); }

void split_range(const run_settings& settings, idx_t first, idx_t last,
                 const std::function<void(idx_t, idx_t)>& pass) {
  // With a progress line, one thread takes its range in pieces too, so that
  // the line moves.
  const int parts = settings.threads > 1 ? stretch_count(settings.threads) : settings.meter != nullptr ? 16 : 1;
  parallel_for(settings.threads, parts, [&](int k) {
    // note: the length is taken in 64 bits, and every bound lies in
    // [first, last], so no sum passes the index type.
    const int64_t length = (int64_t)last - first;
    idx_t begin = (idx_t)(first + stretch_start(length, parts, k));
    idx_t end = (idx_t)(first + stretch_start(length, parts, k + 1));
    pass(begin, end);
    meter_advance(settings, end - begin);
  });
}
