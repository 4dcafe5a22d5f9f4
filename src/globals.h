// Resource layer shared by every stage: accounted heap blocks and file
// mappings, backing files, the fatal reports with their cleanup and the
// progress log; also the text conventions SEPARATOR and overshoot.
#ifndef STRMINE_GLOBALS_H
#define STRMINE_GLOBALS_H

#include <sys/mman.h>

#include <atomic>

// Byte that stands for a newline in a database text.
const unsigned char SEPARATOR = 1;

// Bytes behind a text that the suffix sorter may touch; set by text ingestion
// (atomic: two databases may be read at once).
extern std::atomic<int> overshoot;

// Bytes currently held through this layer, and the peak of that count.
// Atomic: the threads of a stage allocate and map through this layer too.
extern std::atomic<long long> curmem;
extern std::atomic<long long> maxmem;

void change_mem(long long diff);
int MAX(int a, int b);
int MIN(int a, int b);

int* my_malloc(int size);
int* my_calloc(int n, int size);
// A block of old_size bytes moved into one of new_size, its contents kept.
int* my_realloc(void* ptr, int old_size, int new_size);
void my_free(void* ptr, int size);

// Maps size bytes of fd from offset 0, read-write; mode is MAP_SHARED or MAP_PRIVATE.
int* my_mmap(int fd, int size, int mode);
// A private copy of the first size bytes of fd (the file fname), on huge pages where the
// system grants them: for arrays that a stage reads at random places and
// never writes. Released with my_munmap, accounted like a mapping.
int* my_load(int fd, const char* fname, int size);
void my_munmap(void* ptr, int size);
void my_msync(void* ptr, int size);

int my_open(const char* fname, int flags, int mode);
// Creates the scratch file fname afresh and empty, read-write, for this
// process alone: a file or link of that name is removed first, so nothing is
// written through it. The file is on the list that an abrupt end removes.
// Returns the descriptor, or -1 with errno set.
int create_scratch_file(const char* fname);
// create_scratch_file, then the file is size zero bytes, its blocks reserved.
int open_truncate(const char* fname, int size);
void my_close(int fd);
// Removes a scratch file and takes it off the list.
void remove_scratch_file(const char* fname);
void close_unlink(int fd, const char* fname);

// The end of a failed run, from any thread: the report on standard error,
// the listed scratch files removed, exit status 1.
[[noreturn]] void fatal_error(const char* message);
// The same with "<word>: <text of errno>".
[[noreturn]] void fatal_system_error(const char* word);
// The same with "<word>: <fname>: <text of errno>".
[[noreturn]] void fatal_file_error(const char* word, const char* fname);

// The list of scratch files that an abrupt end removes. Safe from any thread
// and, for remove_scratch_files, from a signal handler.
void register_scratch_file(const char* path);
void unregister_scratch_file(const char* path);
void remove_scratch_files();
// From now on a failing run removes the listed files; SIGINT, SIGTERM, SIGHUP
// and SIGPIPE (those not ignored at start) remove them and end the process
// by the signal; an exhausted heap in operator new ends the run with "not
// enough memory"; exit() removes them too.
void install_run_end_handlers();

// A status line on standard error, rewritten in place; an abrupt end clears it.
void show_status_line(const char* text);
void clear_status_line();

// The first progress mark takes the log from fd (emptied then) instead of
// creating "progress.txt"; name is used in reports.
void use_progress_log(int fd, const char* name);
// Progress mark: the first call opens the log (by default it creates
// "progress.txt"); every later call logs
// the processor time since the previous mark under the stage name s.
void print_progress(const char* s);
// The same, with the line's time shifted by shift_us microseconds: work that
// ran beside the stages on a thread of its own leaves the line of the stage
// it ran beside and goes to the line of the stage it belongs to.
void print_progress_shifted(const char* s, long long shift_us);
// Processor time of the calling thread, in microseconds.
long long thread_cpu_us();
// Writes the peak-memory line and closes the progress log.
void finish_progress();

#endif
