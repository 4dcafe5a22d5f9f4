// The live progress line for people: one line on standard error, rewritten
// in place, with the stage, the database, the time the stage has taken so
// far and, for the stages that tell it, the share of it done. Nothing of it reaches standard output or the progress log.
#ifndef STRMINE_STATUS_LINE_H
#define STRMINE_STATUS_LINE_H

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "index/database.h"

struct status_line {
  bool shown = false;  // false: every call does nothing
  std::mutex lock;     // guards what follows, shared with the ticker
  std::condition_variable wake;
  bool stop = false;
  std::string stage;     // running stage
  std::string database;  // its database and where it stands among them
  std::chrono::steady_clock::time_point since;
  std::thread ticker;  // redraws the line a few times a second
  stage_meter meter;   // the share of the running stage done, where it tells
};

// Whether a run with these settings shows the line: --progress, or a
// terminal on standard error without --no-progress.
bool status_line_wanted(const run_settings& s);

void start_status_line(status_line* st, bool shown);
// The stage that runs from now on, on database `name`, line k of count.
void set_status(status_line* st, const char* stage, const char* name, int k, int count);
// Ends the ticker and clears the line.
void stop_status_line(status_line* st);

#endif
