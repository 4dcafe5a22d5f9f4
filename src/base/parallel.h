// Splitting a stage's work over threads: the one place where threads start.
#ifndef STRMINE_PARALLEL_H
#define STRMINE_PARALLEL_H

#include <cstdint>
#include <functional>

#include "base/index_type.h"

#include "base/run_settings.h"

// Runs job(k) for every k in 0 .. parts-1 on at most `threads` threads, the
// calling thread among them, and returns when all are done. Parts are taken
// in increasing order as threads become free; which thread runs which part
// must not matter to the result. With threads <= 1 or a single part no thread
// is started and the parts run in order on the calling thread. Threads that
// cannot be started leave their share to the others.
void parallel_for(int threads, int parts, const std::function<void(int)>& job);

// Most stretches a stage splits its work into.
const int MAX_STRETCHES = 1024;

// How many stretches work of even cost per element is split into on
// `threads` threads: one without threads, else a few per thread, so that a
// thread that finishes early takes another; at most MAX_STRETCHES.
int stretch_count(int threads);

// Splits [0, n) into `parts` stretches of nearly equal length; returns the
// start of stretch k (k = parts gives n). n * parts must fit in 64 bits.
int64_t stretch_start(int64_t n, int parts, int k);

// The bounds [begin, end) of stretch k of [0, n) split as stretch_start does.
struct stretch {
  idx_t begin, end;
};
stretch stretch_bounds(int64_t n, int parts, int k);

// Runs job(begin, end) on every one of `parts` stretches of [0, n), on at
// most `threads` threads as parallel_for runs its parts.
void for_each_stretch(int threads, int parts, int64_t n, const std::function<void(idx_t, idx_t)>& job);

// Runs pass(begin, end) on adjoining stretches that cover [first, last), on
// the threads of settings; one stretch when there is one thread. Several
// stretches per thread let a thread that finishes early take another. The
// progress meter advances by each stretch done.
void split_range(const run_settings& settings, idx_t first, idx_t last,
                 const std::function<void(idx_t, idx_t)>& pass);

#endif
