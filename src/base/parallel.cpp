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

long long stretch_start(long long n, int parts, int k) { return n * k / parts; }

int stretch_count(int threads) { return threads <= 1 ? 1 : std::min(4 * threads, MAX_STRETCHES); }

void split_range(const run_settings& settings, int first, int last, const std::function<void(int, int)>& pass) {
  // With a progress line, one thread takes its range in pieces too, so that
  // the line moves.
  const int parts = settings.threads > 1 ? stretch_count(settings.threads) : settings.meter != nullptr ? 16 : 1;
  parallel_for(settings.threads, parts, [&](int k) {
    int begin = first + (int)stretch_start(last - first, parts, k);
    int end = first + (int)stretch_start(last - first, parts, k + 1);
    pass(begin, end);
    meter_advance(settings, end - begin);
  });
}
