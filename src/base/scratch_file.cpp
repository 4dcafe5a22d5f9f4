#include "base/scratch_file.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/run_end.h"
#include "base/run_end_state.h"

// ---- the scratch files to remove on an abrupt end ----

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

void resize_scratch_file(int fd, const char* fname, int64_t size) {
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
}

int open_truncate(const char* fname, int64_t size) {
  int fd = create_scratch_file(fname);
  if (fd < 0) fatal_file_error("open file", fname);
  resize_scratch_file(fd, fname, size);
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
