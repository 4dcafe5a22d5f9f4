// Accounted heap blocks: every byte the run allocates or maps is counted,
// and the peak of that count closes the progress log.
#ifndef STRMINE_BASE_ACCOUNTING_H
#define STRMINE_BASE_ACCOUNTING_H

#include <atomic>
#include <cstdint>

// Bytes currently held through this layer, and the peak of that count.
// Atomic: the threads of a stage allocate and map through this layer too.
extern std::atomic<int64_t> curmem;
extern std::atomic<int64_t> maxmem;

void change_mem(int64_t diff);

int* my_malloc(int64_t size);
int* my_calloc(int64_t n, int64_t size);
// A block of old_size bytes moved into one of new_size, its contents kept.
int* my_realloc(void* ptr, int64_t old_size, int64_t new_size);
void my_free(void* ptr, int64_t size);

#endif
