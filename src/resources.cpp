// Accounted memory, mapped backing files, fatal reports, the progress log,
// and what an abrupt end of the run undoes: the list of scratch files to
// remove when the run fails or is stopped by a signal.
#include "globals.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <new>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

std::atomic<int> overshoot{0};
std::atomic<long long> curmem{0};
std::atomic<long long> maxmem{0};

static long long start_time = -1;
static FILE* progress = NULL;
static int progress_fd = -1;  // handed over by the driver for the first mark
static char progress_name[PATH_MAX] = "progress.txt";

// ---- the scratch files to remove on an abrupt end ----

// One entry of the list. A signal handler and several threads read and
// change it at once, so an entry is claimed and released through its state
// alone: FREE -> FILLING (by the one thread that claimed it) -> LIVE -> FREE.
// Only LIVE entries are read by the cleanup.
enum slot_state { FREE, FILLING, LIVE };
struct scratch_slot {
  std::atomic<int> state;
  char path[PATH_MAX];
};
// A run holds at most 15 scratch files at a time; the rest is room for test
// programs that create many.
const int SCRATCH_SLOTS = 256;

// The process-wide state of an abrupt end: the list, whether a failing run
// removes what is on it (from install_run_end_handlers on; a test program
// that calls stages directly keeps its files), whether a status line stands
// on standard error, and whether the end has begun (the first thread to fail
// reports; any later one waits for the exit).
static struct {
  scratch_slot slots[SCRATCH_SLOTS];
  std::atomic<bool> armed;
  std::atomic<bool> status_line;
  std::atomic<bool> ending;
  std::atomic<int> creating;  // threads between listing a scratch file and creating it
} abrupt_end;

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the list");

static scratch_slot* find_scratch_slot(const char* path) {
  for (scratch_slot& s : abrupt_end.slots)
    if (s.state.load() == LIVE && strcmp(s.path, path) == 0) return &s;
  return NULL;
}

// Puts path on the list; false when the list is full.
static bool list_scratch_file(const char* path) {
  if (find_scratch_slot(path) != NULL) return true;
  for (scratch_slot& s : abrupt_end.slots) {
    int expected = FREE;
    if (!s.state.compare_exchange_strong(expected, FILLING)) continue;
    snprintf(s.path, sizeof s.path, "%s", path);
    s.state.store(LIVE);
    return true;
  }
  return false;
}

void register_scratch_file(const char* path) {
  if (!list_scratch_file(path)) fatal_error("too many scratch files");
}

void unregister_scratch_file(const char* path) {
  scratch_slot* s = find_scratch_slot(path);
  if (s != NULL) s->state.store(FREE);
}

// Async-signal-safe: unlink and lock-free atomics only.
void remove_scratch_files() {
  for (scratch_slot& s : abrupt_end.slots) {
    int expected = LIVE;
    if (s.state.compare_exchange_strong(expected, FILLING)) {
      unlink(s.path);
      s.state.store(FREE);
    }
  }
}

static void write_stderr(const char* text) {
  for (size_t left = strlen(text); left > 0;) {
    ssize_t w = write(2, text, left);
    if (w <= 0) return;
    text += w;
    left -= (size_t)w;
  }
}

static const char* const CLEAR_LINE = "\r\033[K";

void show_status_line(const char* text) {
  write_stderr(CLEAR_LINE);
  write_stderr(text);
  abrupt_end.status_line.store(true);
}

void clear_status_line() {
  if (abrupt_end.status_line.exchange(false)) write_stderr(CLEAR_LINE);
}

// The one way a failing run ends: the first thread to get here writes its
// report, removes the scratch files and exits with status 1 at once; any
// other thread that fails meanwhile waits for that exit. Unarmed (a program
// that calls the stages itself) the files stay and exit() runs the
// program's exit handlers.
[[noreturn]] static void end_failed_run(const char* report) {
  if (abrupt_end.ending.exchange(true))
    for (;;) pause();
  clear_status_line();
  write_stderr(report);
  if (!abrupt_end.armed.load()) exit(1);
  // A file that another thread is creating now is removed by that thread,
  // or listed before this removal.
  while (abrupt_end.creating.load() > 0) sched_yield();
  remove_scratch_files();
  _exit(1);
}

void fatal_error(const char* message) {
  char report[2 * PATH_MAX + 256];
  snprintf(report, sizeof report, "%s\n", message);
  end_failed_run(report);
}

void fatal_system_error(const char* word) {
  const char* text = strerror(errno);
  char report[2 * PATH_MAX + 256];
  snprintf(report, sizeof report, "%s: %s\n", word, text);
  end_failed_run(report);
}

void fatal_file_error(const char* word, const char* fname) {
  const char* text = strerror(errno);
  char report[2 * PATH_MAX + 256];
  snprintf(report, sizeof report, "%s: %s: %s\n", word, fname, text);
  end_failed_run(report);
}

// A stopping signal: the scratch files go, then the signal's default action
// ends the process, so that the caller sees the run ended by it.
static void on_stop_signal(int sig) {
  clear_status_line();
  remove_scratch_files();
  signal(sig, SIG_DFL);
  raise(sig);
}

[[noreturn]] static void on_exhausted_heap() { fatal_error("not enough memory"); }

// Other code of the run may still end it with exit(1): the list goes then
// too (after a complete run it is empty).
static void remove_scratch_files_at_exit() { remove_scratch_files(); }

void install_run_end_handlers() {
  const int stops[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
  struct sigaction act;
  memset(&act, 0, sizeof act);
  act.sa_handler = on_stop_signal;
  sigemptyset(&act.sa_mask);
  for (int sig : stops) sigaddset(&act.sa_mask, sig);  // no second stop during the cleanup
  for (int sig : stops) {
    struct sigaction old;
    if (sigaction(sig, NULL, &old) != 0) fatal_system_error("sigaction");
    if (old.sa_handler == SIG_IGN) continue;  // nohup, a background job: stays ignored
    if (sigaction(sig, &act, NULL) != 0) fatal_system_error("sigaction");
  }
  std::set_new_handler(on_exhausted_heap);
  atexit(remove_scratch_files_at_exit);
  abrupt_end.armed.store(true);
}

// ---- accounting ----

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

int* my_realloc(void* ptr, int old_size, int new_size) {
  change_mem((long long)new_size - old_size);
  int* p = (int*)realloc(ptr, new_size > 0 ? new_size : 1);
  if (p == NULL) fatal_error("not enough memory");
  return p;
}

void my_free(void* ptr, int size) {
  free(ptr);
  change_mem(-(long long)size);
}

int* my_mmap(int fd, int size, int mode) {
  void* p = mmap(NULL, size, PROT_READ | PROT_WRITE, mode, fd, 0);
  if (p == MAP_FAILED) fatal_system_error("mmap");
  change_mem(size);
  return (int*)p;
}

int* my_load(int fd, const char* fname, int size) {
  void* p = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) fatal_system_error("mmap");
  change_mem(size);
  madvise(p, size, MADV_HUGEPAGE);  // advice only: fewer TLB misses where granted
  char* at = (char*)p;
  for (long long done = 0; done < size;) {
    ssize_t got = pread(fd, at + done, size - done, done);
    if (got <= 0) {
      if (got == 0) errno = EIO;
      fatal_file_error("read", fname);
    }
    done += got;
  }
  return (int*)p;
}

void my_munmap(void* ptr, int size) {
  change_mem(-(long long)size);
  if (munmap(ptr, size) != 0) fatal_system_error("munmap");
}

void my_msync(void* ptr, int size) {
  if (msync(ptr, size, MS_SYNC) != 0) fatal_system_error("msync");
}

// ---- files ----

int my_open(const char* fname, int flags, int mode) {
  int fd = open(fname, flags, mode);
  if (fd < 0) fatal_file_error("open file", fname);
  return fd;
}

// While another thread ends the failed run, this one creates nothing: it
// waits for the exit.
static void stop_if_ending() {
  if (!abrupt_end.ending.load() || !abrupt_end.armed.load()) return;
  abrupt_end.creating--;
  for (;;) pause();
}

// note: a failing thread sets `ending`, then waits until no thread is
// between the two checks below. A creation that starts later stops at the
// first check; one under way has listed its file before the removal, or
// sees `ending` at the second check and removes the file itself.
int create_scratch_file(const char* fname) {
  abrupt_end.creating++;
  stop_if_ending();
  if (!list_scratch_file(fname)) {
    abrupt_end.creating--;
    fatal_error("too many scratch files");
  }
  // Whatever has the name now, a file or a link to one, is not written through.
  int fd = -1;
  if (unlink(fname) == 0 || errno == ENOENT) fd = open(fname, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (abrupt_end.ending.load() && abrupt_end.armed.load() && fd >= 0) unlink(fname);
  stop_if_ending();
  abrupt_end.creating--;
  return fd;
}

int open_truncate(const char* fname, int size) {
  int fd = create_scratch_file(fname);
  if (fd < 0) fatal_file_error("open file", fname);
  if (ftruncate(fd, size) != 0) fatal_file_error("ftruncate file", fname);
  // A sized file is sparse: reserve its blocks now, so that a full disk is
  // reported here instead of killing a later write through a mapping.
  if (size > 0) {
    int err = posix_fallocate(fd, 0, size);
    if (err != 0) {
      errno = err;
      fatal_file_error("ftruncate file", fname);
    }
  }
  return fd;
}

void my_close(int fd) {
  if (close(fd) != 0) fatal_system_error("close file");
}

void remove_scratch_file(const char* fname) {
  if (unlink(fname) != 0) fatal_file_error("unlink file", fname);
  unregister_scratch_file(fname);
}

void close_unlink(int fd, const char* fname) {
  my_close(fd);
  remove_scratch_file(fname);
}

// ---- progress log ----

void use_progress_log(int fd, const char* name) {
  progress_fd = fd;
  snprintf(progress_name, sizeof progress_name, "%s", name);
}

// A log line that does not reach the file (a full disk) ends the run like
// every other failing write.
[[noreturn]] static void progress_write_failed() { fatal_system_error(progress_name); }

static FILE* open_progress_log() {
  if (progress_fd < 0) return fopen(progress_name, "w");
  struct stat st;
  if (fstat(progress_fd, &st) != 0) return NULL;
  if (S_ISREG(st.st_mode) && ftruncate(progress_fd, 0) != 0) return NULL;
  FILE* f = fdopen(progress_fd, "w");
  progress_fd = -1;  // the stream owns it now
  return f;
}

long long thread_cpu_us() {
  struct timespec ts;
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0) return 0;
  return (long long)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

// The processor time of the stages since the previous mark, shifted by
// shift_us.
static long long stage_time(long long now, long long shift_us) {
  long long t = now - start_time + shift_us;
  return t > 0 ? t : 0;  // the clocks of a process and of its threads may differ by a tick
}

void print_progress(const char* s) { print_progress_shifted(s, 0); }

void print_progress_shifted(const char* s, long long shift_us) {
  long long now = (long long)clock();
  if (start_time == -1) {
    progress = open_progress_log();
    if (progress == NULL) {
      char word[PATH_MAX + 32];
      snprintf(word, sizeof word, "could not open %s", progress_name);
      fatal_system_error(word);
    }
  } else {
    int written = fprintf(progress, "%s done in %.2lf seconds\n", s, (double)stage_time(now, shift_us) / 1000000.0);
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
