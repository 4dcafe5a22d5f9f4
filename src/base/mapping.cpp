/*
 * Wraps the system's mapping calls so that each one is counted by change_mem and a failure ends
 * the run. Private memory is filled by my_load and saved by my_write_back, both looping because
 * one call may transfer only part. work_array chooses between heap, private memory and a mapped
 * scratch file, and free_work_array must repeat that choice from the same arguments.
 */
#include "base/mapping.h"

#include <unistd.h>

#include <cassert>
#include <cerrno>

#include "base/accounting.h"
#include "base/run_end.h"
#include "base/scratch_file.h"

int* my_mmap(int fd, const char* fname, int64_t size, int mode) {
  void* p = mmap(NULL, (size_t)size, PROT_READ | PROT_WRITE, mode, fd, 0);
  if (p == MAP_FAILED) fatal_file_error("mmap", fname);
  // Counted only once the mapping exists; my_munmap subtracts the same size, so callers must pass
  // the size they mapped.
  change_mem(size);
  return (int*)p;
}

int* my_private(const char* fname, int64_t size) {
  void* p = mmap(NULL, (size_t)size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) fatal_file_error("mmap", fname);
  change_mem(size);
  madvise(p, (size_t)size, MADV_HUGEPAGE);  // advice only: fewer TLB misses where granted
  return (int*)p;
}

int* my_load(int fd, const char* fname, int64_t size) {
  int* p = my_private(fname, size);
  char* at = (char*)p;
  for (int64_t done = 0; done < size;) {
    ssize_t got = pread(fd, at + done, (size_t)(size - done), done);
    if (got <= 0) {
      // A file shorter than size gives 0 without setting errno, so EIO is set to keep a stale
      // error out of the report.
      if (got == 0) errno = EIO;
      fatal_file_error("read", fname);
    }
    done += got;
  }
  return p;
}

void my_write_back(int fd, const char* fname, const void* ptr, int64_t size) {
  const char* at = (const char*)ptr;
  for (int64_t done = 0; done < size;) {
    ssize_t put = pwrite(fd, at + done, (size_t)(size - done), done);
    if (put <= 0) {
      if (put == 0) errno = EIO;
      fatal_file_error("write", fname);
    }
    done += put;
  }
}

void my_munmap(void* ptr, int64_t size) {
  change_mem(-size);
  if (munmap(ptr, (size_t)size) != 0) fatal_system_error("munmap");
}

void my_msync(void* ptr, int64_t size) {
  if (msync(ptr, (size_t)size, MS_SYNC) != 0) fatal_system_error("msync");
}

// The mapping outlives its descriptor: the file is closed at once.
int* work_array(const run_settings& s, const std::string& fname, int64_t bytes, bool scattered) {
  if (!s.work_from_files) return scattered ? my_private(fname.c_str(), bytes) : my_calloc(bytes, 1);
  // An empty file mapping is refused by mmap, so the length must be positive here.
  assert(bytes > 0);
  int fd = open_truncate(fname.c_str(), bytes);
  int* array = my_mmap(fd, fname.c_str(), bytes, MAP_SHARED);
  my_close(fd);
  return array;
}

void free_work_array(const run_settings& s, const std::string& fname, void* array, int64_t bytes, bool scattered) {
  if (!s.work_from_files) {
    // The settings and scattered must match those given to work_array: heap blocks and mappings
    // are released by different calls.
    if (scattered) my_munmap(array, bytes);
    else my_free(array, bytes);
    return;
  }
  my_munmap(array, bytes);
  remove_scratch_file(fname.c_str());
}

void release_behind(const int32_t* array, int64_t from, int64_t to) {
  const uintptr_t page = 4096;
  // The start is rounded up and the end down, so that pages shared with neighbouring entries stay.
  // With a page-aligned array, entries 1000 to 3000 are bytes 4000 to 12000, and only bytes 4096
  // to 8192 are released; a range inside one page releases nothing.
  const uintptr_t first = ((uintptr_t)(array + from) + page - 1) & ~(page - 1);
  const uintptr_t last = (uintptr_t)(array + to) & ~(page - 1);
  if (last > first) madvise((void*)first, last - first, MADV_DONTNEED);  // advice: the pages may stay
}
