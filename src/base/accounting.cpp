/*
 * Wraps the C allocator and keeps a running byte count and its peak, relying on callers to pass
 * each block's size again when they resize or free it.
 */
#include "base/accounting.h"

#include <cstdlib>

#include "base/run_end.h"

std::atomic<int64_t> curmem{0};
std::atomic<int64_t> maxmem{0};

void change_mem(int64_t diff) {
  int64_t now = curmem.fetch_add(diff) + diff;
  int64_t peak = maxmem.load();
  // A failed exchange reloads peak, so the loop ends once another thread has stored a higher one.
  while (now > peak && !maxmem.compare_exchange_weak(peak, now)) {
  }
}

int* my_malloc(int64_t size) {
  change_mem(size);
  // malloc(0) may return NULL, which would look like a failure.
  int* p = (int*)malloc(size > 0 ? (size_t)size : 1);
  if (p == NULL) fatal_error("not enough memory");
  return p;
}

int* my_calloc(int64_t n, int64_t size) {
  change_mem(n * size);
  int* p = (int*)calloc(n > 0 ? (size_t)n : 1, size > 0 ? (size_t)size : 1);
  if (p == NULL) fatal_error("not enough memory");
  return p;
}

int* my_realloc(void* ptr, int64_t old_size, int64_t new_size) {
  change_mem(new_size - old_size);
  int* p = (int*)realloc(ptr, new_size > 0 ? (size_t)new_size : 1);
  if (p == NULL) fatal_error("not enough memory");
  return p;
}

void my_free(void* ptr, int64_t size) {
  free(ptr);
  change_mem(-size);
}
