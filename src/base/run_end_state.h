// The process-wide state of an abrupt end, shared by the fatal reports, the
// signal handlers, the status line and the creation of scratch files; only
// this layer includes it.
#ifndef STRMINE_BASE_RUN_END_STATE_H
#define STRMINE_BASE_RUN_END_STATE_H

#include <climits>

#include <atomic>

// One entry of the list of scratch files. A signal handler and several
// threads read and change it at once, so an entry is claimed and released
// through its state alone: FREE -> FILLING (by the one thread that claimed
// it) -> LIVE -> FREE. Only LIVE entries are read by the cleanup.
enum slot_state { FREE, FILLING, LIVE };
struct scratch_slot {
  std::atomic<int> state;
  char path[PATH_MAX];
};
// A run holds at most 15 scratch files at a time; the rest is room for test
// programs that create many.
const int SCRATCH_SLOTS = 256;

// The list, whether a failing run removes what is on it (from
// install_run_end_handlers on; a test program that calls stages directly
// keeps its files), whether a status line stands on standard error, and
// whether the end has begun (the first thread to fail reports; any later one
// waits for the exit).
struct run_end_state {
  scratch_slot slots[SCRATCH_SLOTS];
  std::atomic<bool> armed;
  std::atomic<bool> status_line;
  std::atomic<bool> ending;
  std::atomic<int> creating;  // threads between listing a scratch file and creating it
};
extern run_end_state abrupt_end;

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the list");

#endif
