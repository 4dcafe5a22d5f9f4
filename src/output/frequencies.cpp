// Frequency steps of the result's substrings per database. Both walks go
// down the result's suffix array and keep, for the current result position
// q, a staircase of the suffixes that sort after q: for every length L the
// farthest of them that still shares L bytes with q. The suffixes sharing L
// bytes with q form one interval lo..hi of a suffix array, and its string
// count is (hi - lo + 1) less the correction terms inside it.
#include "output/frequencies.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>

#include "base/accounting.h"
#include "base/growth.h"
#include "base/minmax.h"
#include "base/scratch_file.h"
#include "base/run_end.h"
#include "base/int_stream.h"
#include "crossdb/match_code.h"

void save_correction_sums(const idx_t* C, idx_t n, const char* fname) {
  int_stream out;  // on the stack: its buffer is a few pages
  open_int_writer(&out, fname, "could not open file of correction sums");
  idx_t sum = 0;  // at most one term per position
  for (idx_t k = 0; k < n; k++) {
    sum += C[k];
    write_int(&out, sum);
  }
  close_int_writer(&out);
}

// The correction sums of a database of n positions, mapped for reading;
// remove_backing unmaps them and removes their file: each walk reads them once.
static void map_sums(mapped_array<idx_t>* c, const char* fname, idx_t n) {
  c->name = fname;
  open_backing(c, idx_bytes(n));
  map_backing(c, MAP_PRIVATE);
}

// Suffixes after q by their LCP with q, which falls as they lie farther:
// entry e says that the suffixes up to far[e] share level[e] bytes; levels
// rise from the bottom (farthest) to the top (nearest).
struct staircase {
  idx_t* level;
  idx_t* far;
  idx_t size;
  idx_t cap;
  idx_t limit;  // most entries it can need: one per suffix
};

// Room for a few entries at first: most staircases and gaps stay small.
static const int FIRST_ROOM = 1024;

static void open_staircase(staircase* s, idx_t limit) {
  s->limit = limit;
  s->cap = MIN(FIRST_ROOM, limit);
  s->level = my_malloc(idx_bytes(s->cap));
  s->far = my_malloc(idx_bytes(s->cap));
  s->size = 0;
}

static void close_staircase(staircase* s) {
  my_free(s->level, idx_bytes(s->cap));
  my_free(s->far, idx_bytes(s->cap));
}

// A suffix nearer than all before it, sharing u bytes (at least the top level).
static void push_step(staircase* s, idx_t u, idx_t p) {
  assert(s->size == 0 || u >= s->level[s->size - 1]);
  if (s->size > 0 && u == s->level[s->size - 1]) return;  // a farther one covers it
  if (s->size == s->cap) {
    assert(s->cap < s->limit);
    const idx_t room = (idx_t)grown_capacity(s->cap, (int64_t)s->cap + 1, s->limit);
    resize_ints(&s->level, s->cap, room);
    resize_ints(&s->far, s->cap, room);
    s->cap = room;
  }
  s->level[s->size] = u;
  s->far[s->size] = p;
  s->size++;
}

// Moving q up one position cuts every LCP to c, the LCP of the old q and the new.
static void cut_steps(staircase* s, idx_t c) {
  idx_t farthest = -1;
  while (s->size > 0 && s->level[s->size - 1] > c) farthest = s->far[--s->size];
  if (farthest >= 0) push_step(s, c, farthest);
}

// The suffixes sharing L bytes with q: those of the staircase and those of
// below[0..below_size), which lie just before P in suffix order, nearest
// first, with non-increasing LCP. Cursors move as L goes down.
struct interval_finder {
  const staircase* above;
  const idx_t* below;
  idx_t below_size;
  idx_t P;   // first suffix of the staircase's side
  idx_t e;   // staircase entries from e up share at least L bytes
  idx_t j;   // below[0..j) share at least L bytes
};

static void interval_for(interval_finder* f, idx_t L, idx_t* lo, idx_t* hi) {
  while (f->e > 0 && f->above->level[f->e - 1] >= L) f->e--;
  while (f->j < f->below_size && f->below[f->j] >= L) f->j++;
  *lo = f->P - f->j;
  *hi = f->e < f->above->size ? f->above->far[f->e] : f->P - 1;
}

// The longest length below the last one asked whose interval may differ:
// shorter lengths than the next level of either side keep the interval.
static idx_t next_change(const interval_finder* f) {
  const idx_t above = f->e > 0 ? f->above->level[f->e - 1] : 0;
  const idx_t below = f->j < f->below_size ? f->below[f->j] : 0;
  return MAX(above, below);
}

static void write_step(int_stream* out, idx_t q, idx_t first, idx_t freq) {
  write_int(out, freq);
  write_int(out, first);
  write_int(out, q);
}

// Writes the steps of position q for the lengths A..B, longest first and each
// record back to front, so that the file read from its end gives (q, L, f)
// in increasing order. The lengths from one change of the interval to the
// next share their frequency, so only the changes are visited.
static void write_position_steps(int_stream* out, interval_finder* f, const idx_t* sums, idx_t q, idx_t A,
                                 idx_t B) {
  idx_t run = -1, run_first = B;
  for (idx_t L = B; L >= A;) {
    idx_t lo, hi;
    interval_for(f, L, &lo, &hi);
    const idx_t freq = hi < lo ? 0 : (hi - lo + 1) - (sums[hi] - sums[lo]);
    const idx_t shortest = MAX(next_change(f), A - 1) + 1;  // lengths shortest..L share the interval
    if (run >= 0 && freq != run) write_step(out, q, run_first, run);
    run = freq;
    run_first = shortest;
    L = shortest - 1;
  }
  write_step(out, q, A, run);
}

void first_database_steps(const database* D, const char* sums_file, const char* steps_file) {
  assert(D->lcp != NULL && D->a != NULL && D->b != NULL);
  const idx_t N = D->n;
  mapped_array<idx_t> c;
  map_sums(&c, sums_file, N);
  int_stream out;
  open_int_writer(&out, steps_file, "could not open file of frequency steps");
  staircase above;
  open_staircase(&above, N);
  const idx_t itself = IDX_MAX;  // q shares every length with itself
  for (idx_t q = N - 1; q >= 1; q--) {
    if (q + 1 < N) {
      cut_steps(&above, D->lcp[q + 1]);
      push_step(&above, D->lcp[q + 1], q + 1);
    }
    if (D->a[q] > D->b[q]) continue;
    interval_finder f = {&above, &itself, 1, q + 1, above.size, 0};
    write_position_steps(&out, &f, c, q, D->a[q], D->b[q]);
  }
  close_staircase(&above);
  close_int_writer(&out);
  remove_backing(&c);
}

void later_database_steps(const database* D, const database* L, const char* sums_file,
                          const char* steps_file) {
  assert(D->lcp != NULL && D->a != NULL && D->b != NULL);
  const idx_t N = D->n, m = L->n;
  mapped_array<idx_t> c;
  map_sums(&c, sums_file, m);
  int_stream codes, counts, out;  // on the stack: their buffers are a few pages
  open_int_reader(&codes, D->merge_filename.c_str(), "could not open merge.tmp");
  open_int_reader(&counts, D->c.name.c_str(), "could not open file containing c");
  open_int_writer(&out, steps_file, "could not open file of frequency steps");
  staircase above;
  open_staircase(&above, m);
  idx_t room = FIRST_ROOM;  // the LCPs of the current gap's suffixes, bottom first
  idx_t* upper = my_malloc(idx_bytes(room));
  idx_t* lower = my_malloc(idx_bytes(room));
  idx_t p2 = m - 1;
  for (idx_t p1 = N; p1 >= 1; p1--) {
    const idx_t gap = read_int(&counts), P = p2 + 1;
    if (gap > room) {
      const idx_t more = (idx_t)grown_capacity(room, gap, m);
      resize_ints(&upper, room, more);
      resize_ints(&lower, room, more);
      room = more;
    }
    const idx_t beside = p1 < N ? D->lcp[p1] : -1;
    for (idx_t i = 0; i < gap; i++, p2--) {
      gap_lcps g = decode_match_code(code_from_int(read_int(&codes)), m, beside);
      upper[i] = g.upper;
      lower[i] = g.lower;
    }
    if (p1 < N && D->a[p1] <= D->b[p1]) {
      interval_finder f = {&above, lower, gap, P, above.size, 0};
      write_position_steps(&out, &f, c, p1, D->a[p1], D->b[p1]);
    }
    if (p1 < N) cut_steps(&above, D->lcp[p1]);
    for (idx_t i = 0; i < gap; i++) push_step(&above, upper[i], P - 1 - i);
  }
  assert(p2 == -1);
  my_free(upper, idx_bytes(room));
  my_free(lower, idx_bytes(room));
  close_staircase(&above);
  close_int_reader(&codes);
  close_int_reader(&counts);
  close_int_writer(&out);
  remove_backing(&c);
}

// ---- reading the steps ----

static const int STEP_BUFFER = 16384;  // integers per read

static int32_t previous_int(step_reader* r) {
  if (r->pos == 0) {
    const int64_t buffer_bytes = idx_bytes(STEP_BUFFER);
    int64_t chunk = r->left < buffer_bytes ? r->left : buffer_bytes;
    assert(chunk > 0);
    r->left -= chunk;
    errno = 0;
    if (pread(r->fd, r->buf, chunk, r->first + r->left) != chunk) {
      if (errno == 0) errno = EIO;  // a short read: the file shrank
      fatal_file_error("read frequency steps", r->name);
    }
    r->pos = (int)(chunk / (int64_t)sizeof(int32_t));
  }
  return r->buf[--r->pos];
}

static void read_record(step_reader* r, idx_t* rec) {
  if (r->pos >= 3) {  // most records: all in the buffer
    r->pos -= 3;
    for (int k = 0; k < 3; k++) rec[k] = r->buf[r->pos + 2 - k];
    return;
  }
  if (r->left == 0 && r->pos == 0) {
    rec[0] = -1;
    return;
  }
  for (int k = 0; k < 3; k++) rec[k] = previous_int(r);
}

void open_step_reader(step_reader* r, const char* fname) { open_step_reader_at(r, fname, 0); }

void open_step_reader_at(step_reader* r, const char* fname, int64_t first) {
  r->name = fname;
  r->fd = my_open(fname, O_RDONLY, 0);
  struct stat st;
  if (fstat(r->fd, &st) != 0) fatal_file_error("open file", fname);
  assert(st.st_size >= first);
  r->first = first;
  r->left = st.st_size - first;
  r->buf = my_malloc(idx_bytes(STEP_BUFFER));
  r->pos = 0;
  r->cur[0] = -1;
  read_record(r, r->next);
}

// The frequency of (q, L), or 0 when absent_is_zero and the file has no
// steps of q.
static idx_t frequency_at(step_reader* r, idx_t q, idx_t L, bool absent_is_zero) {
  while (r->next[0] >= 0 && (r->next[0] < q || (r->next[0] == q && r->next[1] <= L))) {
    for (int k = 0; k < 3; k++) r->cur[k] = r->next[k];
    read_record(r, r->next);
  }
  if (absent_is_zero && r->cur[0] != q) return 0;
  assert(r->cur[0] == q && r->cur[1] <= L);
  return r->cur[2];
}

idx_t step_frequency(step_reader* r, idx_t q, idx_t L) { return frequency_at(r, q, L, false); }

void close_step_reader(step_reader* r) {
  my_free(r->buf, idx_bytes(STEP_BUFFER));
  my_close(r->fd);
}

// ---- the steps of every database together ----

void open_frequency_sources(frequency_sources* f, const std::vector<std::string>& steps_files) {
  open_frequency_sources_at(f, steps_files, std::vector<int64_t>(steps_files.size(), 0));
}

void open_frequency_sources_at(frequency_sources* f, const std::vector<std::string>& steps_files,
                               const std::vector<int64_t>& firsts) {
  f->count = (int)steps_files.size();
  f->readers = f->count > 0 ? (step_reader*)my_malloc(f->count * (int64_t)sizeof(step_reader)) : NULL;
  for (int k = 0; k < f->count; k++) open_step_reader_at(&f->readers[k], steps_files[k].c_str(), firsts[k]);
}

// The run in force at (q, L) ends before the next record of q.
static idx_t run_last(const step_reader* r, idx_t q) { return r->next[0] == q ? r->next[1] - 1 : IDX_MAX; }

frequency_run run_from(frequency_sources* f, idx_t q, idx_t L, idx_t hi) {
  frequency_run run = {0, hi};
  for (int k = 0; k < f->count; k++) {
    run.sum += frequency_at(&f->readers[k], q, L, f->absent_is_zero);
    run.last = MIN(run.last, run_last(&f->readers[k], q));
  }
  return run;
}

void close_frequency_sources(frequency_sources* f) {
  for (int k = 0; k < f->count; k++) close_step_reader(&f->readers[k]);
  if (f->readers != NULL) my_free(f->readers, f->count * (int64_t)sizeof(step_reader));
}
