// The progress log of a run: one line per stage with its processor time,
// then the peak of the accounted memory.
#ifndef STRMINE_BASE_PROGRESS_LOG_H
#define STRMINE_BASE_PROGRESS_LOG_H

#include <cstdio>
#include <string>

struct progress_log {
  std::string name = "progress.txt";  // the log's file, for reports
  int fd = -1;                        // handed over for the first mark, emptied then
  FILE* f = nullptr;                  // open from the first mark on
  long long start_time = -1;          // processor clock at the previous mark
};

// The first progress mark takes the log from fd instead of creating the file
// name; name is used in reports.
void use_progress_log(progress_log* log, int fd, const char* name);
// Progress mark: the first call opens the log; every later call logs the
// processor time since the previous mark under the stage name s.
void print_progress(progress_log* log, const char* s);
// The same, with the line's time shifted by shift_us microseconds: work that
// ran beside the stages on a thread of its own leaves the line of the stage
// it ran beside and goes to the line of the stage it belongs to.
void print_progress_shifted(progress_log* log, const char* s, long long shift_us);
// Writes the peak-memory line and closes the log.
void finish_progress(progress_log* log);

// Processor time of the calling thread, in microseconds.
long long thread_cpu_us();

#endif
