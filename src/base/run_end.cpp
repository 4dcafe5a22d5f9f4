#include "base/run_end.h"

#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/run_end_state.h"
#include "base/scratch_file.h"

run_end_state abrupt_end;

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
// note: the end is marked begun first. A thread of a stage that then finds
// a scratch file gone (a stream it opens) waits for the end instead of
// reporting a failure of its own and exiting with 1 before the signal does,
// and a thread that creates a scratch file from now on removes it itself.
static void on_stop_signal(int sig) {
  abrupt_end.ending.store(true);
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
