// The live progress line, redrawn by a ticker thread of its own.
#include "app/status_line.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "base/run_end.h"

// Only the automatic setting asks about the terminal; descriptor 2 is standard error.
bool status_line_wanted(const run_settings& s) {
  if (s.progress == PROGRESS_AUTO) return isatty(2) == 1;
  return s.progress == PROGRESS_ON;
}

static const std::chrono::milliseconds REDRAW(200);

// The caller holds st->lock, as both tick and set_status do.
static void draw(status_line* st) {
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - st->since).count();
  char share[32] = "";
  int64_t total = st->meter.total.load();
  // A total of 0 means no share is known, and the test also keeps the division defined. 30 done of
  // 120 shows 25 %; the share stops at 100.
  if (total > 0)
    snprintf(share, sizeof share, ", %lld %%", (long long)std::min<int64_t>(100, 100 * st->meter.done.load() / total));
  char text[512];
  snprintf(text, sizeof text, "strmine: %s, %.60s, %.0f s%s", st->stage.c_str(), st->database.c_str(), seconds,
           share);
  show_status_line(text);
}

// wait_for gives up the lock while it sleeps, which lets set_status in. Until the first stage is
// set nothing is drawn.
static void tick(status_line* st) {
  std::unique_lock<std::mutex> hold(st->lock);
  while (!st->stop) {
    if (!st->stage.empty()) draw(st);
    st->wake.wait_for(hold, REDRAW);
  }
}

void start_status_line(status_line* st, bool shown) {
  st->shown = shown;
  if (shown) st->ticker = std::thread(tick, st);
}

void set_status(status_line* st, const char* stage, const char* name, int k, int count) {
  if (!st->shown) return;
  std::lock_guard<std::mutex> hold(st->lock);
  st->stage = stage;
  st->database = std::string(name) + " (" + std::to_string(k) + " of " + std::to_string(count) + ")";
  st->since = std::chrono::steady_clock::now();
  st->meter.total = 0;  // until the stage tells
  draw(st);
}

void stop_status_line(status_line* st) {
  if (!st->shown) return;
  {
    // Setting stop under the lock keeps the ticker from missing the wake between its test and its
    // wait. The block ends before join, because the ticker needs the lock to finish.
    std::lock_guard<std::mutex> hold(st->lock);
    st->stop = true;
  }
  st->wake.notify_one();
  st->ticker.join();
  // After the join no redraw can bring the line back.
  clear_status_line();
  st->shown = false;
}
