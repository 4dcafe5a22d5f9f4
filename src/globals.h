// Resource layer shared by every stage: accounted heap blocks and file
// mappings, backing files, the two fatal-report channels and the progress
// log; also the text conventions SEPARATOR and overshoot.
#ifndef STRMINE_GLOBALS_H
#define STRMINE_GLOBALS_H

#include <sys/mman.h>

#include <atomic>

// Byte that stands for a newline in a database text.
const unsigned char SEPARATOR = 1;

// Bytes behind a text that the suffix sorter may touch; set by text ingestion.
extern int overshoot;

// Bytes currently held through this layer, and the peak of that count.
// Atomic: the threads of a stage allocate and map through this layer too.
extern std::atomic<long long> curmem;
extern std::atomic<long long> maxmem;

void change_mem(long long diff);
int MAX(int a, int b);
int MIN(int a, int b);

int* my_malloc(int size);
int* my_calloc(int n, int size);
void my_free(void* ptr, int size);

// Maps size bytes of fd from offset 0, read-write; mode is MAP_SHARED or MAP_PRIVATE.
int* my_mmap(int fd, int size, int mode);
void my_munmap(void* ptr, int size);
void my_msync(void* ptr, int size);

int my_open(const char* fname, int flags, int mode);
// Creates the backing file prefix+dbname (every '/' of dbname turned into '_',
// so that it lies in the working directory) as size zero bytes; its name goes
// into fname, a 100-byte field of the database record.
int open_truncate(const char* prefix, const char* dbname, char* fname, int size);
void my_close(int fd);
void close_unlink(int fd, const char* fname);

[[noreturn]] void fatal_error(const char* message);

// Progress mark: the first call creates "progress.txt"; every later call logs
// the processor time since the previous mark under the stage name s.
void print_progress(const char* s);
// Writes the peak-memory line and closes the progress log.
void finish_progress();

#endif
