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

stretch stretch_bounds(int64_t n, int parts, int k) {
  return {(idx_t)stretch_start(n, parts, k), (idx_t)stretch_start(n, parts, k + 1)};
}

void for_each_stretch(int threads, int parts, int64_t n, const std::function<void(idx_t, idx_t)>& job) {
  parallel_for(threads, parts, [&](int k) {
    const stretch s = stretch_bounds(n, parts, k);
    job(s.begin, s.end);
  });
}

int stretch_count(int threads) { return threads <= 1 ? 1 : std::min(4 * threads, MAX_STRETCHES); }

void split_range(const run_settings& settings, idx_t first, idx_t last,
                 const std::function<void(idx_t, idx_t)>& pass) {
  // With a progress line, one thread takes its range in pieces too, so that
  // the line moves.
  const int parts = settings.threads > 1 ? stretch_count(settings.threads) : settings.meter != nullptr ? 16 : 1;
  // note: the length is taken in 64 bits, and every bound lies in
  // [first, last], so no sum passes the index type.
  for_each_stretch(settings.threads, parts, (int64_t)last - first, [&](idx_t begin, idx_t end) {
    pass(first + begin, first + end);
    meter_advance(settings, end - begin);
  });
}
