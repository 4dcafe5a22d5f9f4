#include "base/progress_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "base/accounting.h"
#include "base/run_end.h"

void use_progress_log(progress_log* log, int fd, const char* name) {
  log->fd = fd;
  log->name = name;
}

// A log line that does not reach the file (a full disk) ends the run like
// every other failing write.
[[noreturn]] static void progress_write_failed(const progress_log* log) { fatal_system_error(log->name.c_str()); }

static FILE* open_log_file(progress_log* log) {
  if (log->fd < 0) return fopen(log->name.c_str(), "w");
  struct stat st;
  if (fstat(log->fd, &st) != 0) return NULL;
  if (S_ISREG(st.st_mode) && ftruncate(log->fd, 0) != 0) return NULL;
  FILE* f = fdopen(log->fd, "w");
  log->fd = -1;  // the stream owns it now
  return f;
}

long long thread_cpu_us() {
  struct timespec ts;
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0) return 0;
  return (long long)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

// The processor time of the stages since the previous mark, shifted by
// shift_us.
static long long stage_time(const progress_log* log, long long now, long long shift_us) {
  long long t = now - log->start_time + shift_us;
  return t > 0 ? t : 0;  // the clocks of a process and of its threads may differ by a tick
}

void print_progress(progress_log* log, const char* s) { print_progress_shifted(log, s, 0); }

void print_progress_shifted(progress_log* log, const char* s, long long shift_us) {
  long long now = (long long)clock();
  if (log->start_time == -1) {
    log->f = open_log_file(log);
    if (log->f == NULL) fatal_system_error(("could not open " + log->name).c_str());
  } else {
    int written = fprintf(log->f, "%s done in %.2lf seconds\n", s, (double)stage_time(log, now, shift_us) / 1000000.0);
    if (written < 0 || fflush(log->f) != 0) progress_write_failed(log);
  }
  log->start_time = now;
}

void finish_progress(progress_log* log) {
  if (fprintf(log->f, "maximum memory usage: %lld\n", (long long)maxmem.load()) < 0 || fclose(log->f) != 0)
    progress_write_failed(log);
  log->f = NULL;
  log->start_time = -1;  // a later first mark starts a new log
}
