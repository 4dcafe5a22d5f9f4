// Accounted memory, mapped backing files, fatal reports and the progress log.
#include "globals.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

int overshoot = 0;
std::atomic<long long> curmem{0};
std::atomic<long long> maxmem{0};

static long long start_time = -1;
static FILE* progress = NULL;

void change_mem(long long diff) {
  long long now = curmem.fetch_add(diff) + diff;
  long long peak = maxmem.load();
  while (now > peak && !maxmem.compare_exchange_weak(peak, now)) {
  }
}

int MAX(int a, int b) { return a > b ? a : b; }
int MIN(int a, int b) { return a < b ? a : b; }

int* my_malloc(int size) {
  change_mem(size);
  int* p = (int*)malloc(size > 0 ? size : 1);
  if (p == NULL) fatal_error("not enough memory");
  return p;
}

int* my_calloc(int n, int size) {
  change_mem((long long)n * size);
  int* p = (int*)calloc(n > 0 ? n : 1, size > 0 ? size : 1);
  if (p == NULL) fatal_error("not enough memory");
  return p;
}

void my_free(void* ptr, int size) {
  free(ptr);
  change_mem(-(long long)size);
}

int* my_mmap(int fd, int size, int mode) {
  void* p = mmap(NULL, size, PROT_READ | PROT_WRITE, mode, fd, 0);
  if (p == MAP_FAILED) {
    perror("mmap");
    exit(1);
  }
  change_mem(size);
  return (int*)p;
}

void my_munmap(void* ptr, int size) {
  change_mem(-(long long)size);
  if (munmap(ptr, size) != 0) {
    perror("munmap");
    exit(1);
  }
}

void my_msync(void* ptr, int size) {
  if (msync(ptr, size, MS_SYNC) != 0) {
    perror("msync");
    exit(1);
  }
}

int my_open(const char* fname, int flags, int mode) {
  int fd = open(fname, flags, mode);
  if (fd < 0) {
    perror("open file");
    exit(1);
  }
  return fd;
}

int open_truncate(const char* prefix, const char* dbname, char* fname, int size) {
  const int field = 100;  // size of the record's name fields
  int len = snprintf(fname, field, "%s%s", prefix, dbname);
  if (len < 0 || len >= field) fatal_error("backing-file name too long");
  for (char* q = fname; *q; q++)
    if (*q == '/') *q = '_';
  int fd = my_open(fname, O_RDWR | O_CREAT | O_TRUNC, 0600);
  if (ftruncate(fd, size) != 0) {
    perror("ftruncate file");
    exit(1);
  }
  // A sized file is sparse: reserve its blocks now, so that a full disk is
  // reported here instead of killing a later write through a mapping.
  if (size > 0) {
    int err = posix_fallocate(fd, 0, size);
    if (err != 0) {
      errno = err;
      perror("ftruncate file");
      exit(1);
    }
  }
  return fd;
}

void my_close(int fd) {
  if (close(fd) != 0) {
    perror("close file");
    exit(1);
  }
}

void close_unlink(int fd, const char* fname) {
  my_close(fd);
  if (unlink(fname) != 0) {
    perror("unlink file");
    exit(1);
  }
}

void fatal_error(const char* message) {
  printf("%s\n", message);
  exit(1);
}

// A log line that does not reach the file (a full disk) ends the run like
// every other failing write.
[[noreturn]] static void progress_write_failed() {
  perror("progress.txt");
  exit(1);
}

void print_progress(const char* s) {
  long long now = (long long)clock();
  if (start_time == -1) {
    progress = fopen("progress.txt", "w");
    if (progress == NULL) fatal_error("could not open progress.txt");
  } else {
    int written = fprintf(progress, "%s done in %.2lf seconds\n", s, (double)(now - start_time) / 1000000.0);
    if (written < 0 || fflush(progress) != 0) progress_write_failed();
  }
  start_time = now;
}

void finish_progress() {
  if (fprintf(progress, "maximum memory usage: %lld\n", maxmem.load()) < 0 || fclose(progress) != 0)
    progress_write_failed();
  progress = NULL;
  start_time = -1;  // a later first mark starts a new log
}
