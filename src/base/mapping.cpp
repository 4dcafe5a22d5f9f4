#include "base/mapping.h"

#include <unistd.h>

#include <cerrno>

#include "base/accounting.h"
#include "base/run_end.h"

int* my_mmap(int fd, int64_t size, int mode) {
  void* p = mmap(NULL, (size_t)size, PROT_READ | PROT_WRITE, mode, fd, 0);
  if (p == MAP_FAILED) fatal_system_error("mmap");
  change_mem(size);
  return (int*)p;
}

int* my_load(int fd, const char* fname, int64_t size) {
  void* p = mmap(NULL, (size_t)size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) fatal_system_error("mmap");
  change_mem(size);
  madvise(p, (size_t)size, MADV_HUGEPAGE);  // advice only: fewer TLB misses where granted
  char* at = (char*)p;
  for (int64_t done = 0; done < size;) {
    ssize_t got = pread(fd, at + done, (size_t)(size - done), done);
    if (got <= 0) {
      if (got == 0) errno = EIO;
      fatal_file_error("read", fname);
    }
    done += got;
  }
  return (int*)p;
}

void my_munmap(void* ptr, int64_t size) {
  change_mem(-size);
  if (munmap(ptr, (size_t)size) != 0) fatal_system_error("munmap");
}

void my_msync(void* ptr, int64_t size) {
  if (msync(ptr, (size_t)size, MS_SYNC) != 0) fatal_system_error("msync");
}
