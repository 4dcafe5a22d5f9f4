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
#include "base/mapping.h"
#include "crossdb/match_code.h"
#include "output/packed_steps.h"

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

// A step of a plain steps file: its record back to front.
static auto plain_steps(int_stream* out) {
  return [out](idx_t q, idx_t first, idx_t freq) {
    write_int(out, freq);
    write_int(out, first);
    write_int(out, q);
  };
}

// Writes the steps of position q for the lengths A..B, longest first and each
// record back to front, so that the file read from its end gives (q, L, f)
// in increasing order. The lengths from one change of the interval to the
// next share their frequency, so only the changes are visited.
template <class Put>
static void write_position_steps(Put put, interval_finder* f, const idx_t* sums, idx_t q, idx_t A, idx_t B) {
  idx_t run = -1, run_first = B;
  for (idx_t L = B; L >= A;) {
    idx_t lo, hi;
    interval_for(f, L, &lo, &hi);
    const idx_t freq = hi < lo ? 0 : (hi - lo + 1) - (sums[hi] - sums[lo]);
    const idx_t shortest = MAX(next_change(f), A - 1) + 1;  // lengths shortest..L share the interval
    if (run >= 0 && freq != run) put(q, run_first, run);
    run = freq;
    run_first = shortest;
    L = shortest - 1;
  }
  put(q, A, run);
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
    write_position_steps(plain_steps(&out), &f, c, q, D->a[q], D->b[q]);
  }
  close_staircase(&above);
  close_int_writer(&out);
  remove_backing(&c);
}

// The later suffixes of the current gap, bottom first: their LCPs with the
// result suffixes above and below it.
struct gap_suffixes {
  idx_t* upper;
  idx_t* lower;
  idx_t room;
  idx_t limit;  // most it can need: every later suffix
};

static void open_gap_suffixes(gap_suffixes* g, idx_t limit) {
  g->limit = limit;
  g->room = MIN(FIRST_ROOM, limit);
  g->upper = my_malloc(idx_bytes(g->room));
  g->lower = my_malloc(idx_bytes(g->room));
}

// Room for `count` suffixes.
static void make_room(gap_suffixes* g, idx_t count) {
  if (count <= g->room) return;
  const idx_t more = (idx_t)grown_capacity(g->room, count, g->limit);
  resize_ints(&g->upper, g->room, more);
  resize_ints(&g->lower, g->room, more);
  g->room = more;
}

static void close_gap_suffixes(gap_suffixes* g) {
  my_free(g->upper, idx_bytes(g->room));
  my_free(g->lower, idx_bytes(g->room));
}

// The longest LCP with the current result position of the suffixes after it.
static idx_t top_level(const staircase* s) { return s->size > 0 ? s->level[s->size - 1] : 0; }

// The walk of both kinds of later steps: down the result's N positions with
// the m later suffixes of every gap. take(p1, beside, g) puts the suffixes
// of gap p1 into g (beside: the result's lcp below the gap, -1 in gap N) and
// returns how many there are; steps(p1, f) writes the steps of result
// position p1 with the intervals f finds; pass(p1, top) is the highest
// position from p1 down (0: none) that the walk must visit, where top is
// the staircase's top level and every position passed changes nothing.
template <class Take, class Steps, class Pass>
static void walk_gaps(const database* D, idx_t m, Take take, Steps steps, Pass pass) {
  const idx_t N = D->n;
  staircase above;
  open_staircase(&above, m);
  gap_suffixes g;
  open_gap_suffixes(&g, m);
  idx_t p2 = m - 1;
  for (idx_t p1 = N; (p1 = pass(p1, top_level(&above))) >= 1; p1--) {
    const idx_t P = p2 + 1;
    const idx_t gap = take(p1, p1 < N ? D->lcp[p1] : -1, &g);
    p2 -= gap;
    if (p1 < N) {
      interval_finder f = {&above, g.lower, gap, P, above.size, 0};
      steps(p1, &f);
      cut_steps(&above, D->lcp[p1]);
    }
    for (idx_t i = 0; i < gap; i++) push_step(&above, g.upper[i], P - 1 - i);
  }
  assert(p2 == -1);
  close_gap_suffixes(&g);
  close_staircase(&above);
}

void later_database_steps(const database* D, const database* L, const char* sums_file,
                          const char* steps_file) {
  assert(D->lcp != NULL && D->a != NULL && D->b != NULL);
  const idx_t m = L->n;
  mapped_array<idx_t> c;
  map_sums(&c, sums_file, m);
  int_stream codes, counts, out;  // on the stack: their buffers are a few pages
  open_int_reader(&codes, D->merge_filename.c_str(), "could not open merge.tmp");
  open_int_reader(&counts, D->c.name.c_str(), "could not open file containing c");
  open_int_writer(&out, steps_file, "could not open file of frequency steps");
  const auto take = [&](idx_t, idx_t beside, gap_suffixes* g) {
    const idx_t gap = read_int(&counts);
    make_room(g, gap);
    for (idx_t i = 0; i < gap; i++) {
      const gap_lcps v = decode_match_code(code_from_int(read_int(&codes)), m, beside);
      g->upper[i] = v.upper;
      g->lower[i] = v.lower;
    }
    return gap;
  };
  walk_gaps(
      D, m, take,
      [&](idx_t p1, interval_finder* f) {
        if (D->a[p1] <= D->b[p1]) write_position_steps(plain_steps(&out), f, c, p1, D->a[p1], D->b[p1]);
      },
      [](idx_t p1, idx_t) { return p1; });
  close_int_reader(&codes);
  close_int_reader(&counts);
  close_int_writer(&out);
  remove_backing(&c);
}

// Result positions between two drops of the LCP array's pages passed.
static const idx_t STEPS_RELEASE_STEP = 1 << 16;

// The longest length that a later suffix shares with result position p1:
// the nearest of either side.
static idx_t longest_shared(const interval_finder* f) {
  return MAX(top_level(f->above), f->below_size > 0 ? f->below[0] : 0);
}

// note: the result's ranges are every length of every string, lcp[q] + 1 up
// to the end of its string, so none is read. A later suffix shares no more
// bytes with a result suffix than with the end of its own string (or than
// to the end of the result suffix's string: the two are the same bound, for
// a common prefix past either end holds both ends at the same place); the
// LCPs cut to it give every length of the result's ranges the same interval.
// A position that no later suffix reaches beyond lcp[q] has frequency 0
// everywhere and no steps; the others get them up to the first length of
// frequency 0, which may lie one past their string's end.
int64_t match_steps_at_index(const database* D, const database* L, const char* sums_file, const char* steps_file) {
  assert(D->lcp != NULL && D->lcp.file_pages);
  const idx_t m = L->n;
  mapped_array<idx_t> c;
  map_sums(&c, sums_file, m);
  int_stream triples;  // on the stack: its buffer is a few pages
  open_int_reader(&triples, L->merge_filename.c_str(), "could not open merge.tmp");
  packed_writer out;
  open_packed_writer(&out, steps_file);
  const auto put = [&](idx_t q, idx_t first, idx_t freq) { put_packed_step(&out, q, first, freq); };
  idx_t next_gap = read_int(&triples), read = 1, released = D->n;
  const auto take = [&](idx_t p1, idx_t beside, gap_suffixes* g) {
    if (released - p1 >= STEPS_RELEASE_STEP) {
      release_behind(D->lcp, p1, released);
      released = p1;
    }
    idx_t gap = 0;
    for (; next_gap == p1; gap++) {
      make_room(g, gap + 1);
      const gap_lcps v = decode_match_code(code_from_int(read_int(&triples)), m, beside);
      const idx_t end = read_int(&triples);
      g->upper[gap] = MIN(v.upper, end);
      g->lower[gap] = MIN(v.lower, end);
      next_gap = read++ < m ? read_int(&triples) : -1;
    }
    return gap;
  };
  const auto steps = [&](idx_t p1, interval_finder* f) {
    const idx_t longest = longest_shared(f);
    if (longest > D->lcp[p1]) write_position_steps(put, f, c, p1, D->lcp[p1] + 1, longest + 1);
  };
  // Between the gaps of later suffixes, a position whose lcp is at least
  // the staircase's top level neither gets steps nor cuts the staircase.
  const auto pass = [&](idx_t p1, idx_t top) {
    const idx_t past = MAX(next_gap, 0);
    if (p1 < D->n)
      while (p1 > past && D->lcp[p1] >= top) p1--;
    return p1;
  };
  walk_gaps(D, m, take, steps, pass);
  assert(next_gap == -1);
  close_int_reader(&triples);
  remove_backing(&c);
  return close_packed_writer(&out);
}

// ---- reading the steps ----

static const int STEP_BUFFER = 16384;  // integers per read

// Reads the chunk of the file before the buffered one into the buffer;
// returns its size in units of `unit` bytes.
static int previous_chunk(step_reader* r, int unit) {
  const int64_t buffer_bytes = idx_bytes(STEP_BUFFER);
  int64_t chunk = r->left < buffer_bytes ? r->left : buffer_bytes;
  assert(chunk > 0);
  r->left -= chunk;
  errno = 0;
  if (pread(r->fd, r->buf, chunk, r->first + r->left) != chunk) {
    if (errno == 0) errno = EIO;  // a short read: the file shrank
    fatal_file_error("read frequency steps", r->name);
  }
  return (int)(chunk / unit);
}

static int32_t previous_int(step_reader* r) {
  if (r->pos == 0) r->pos = previous_chunk(r, sizeof(int32_t));
  return r->buf[--r->pos];
}

static unsigned char previous_byte(step_reader* r) {
  if (r->pos == 0) r->pos = previous_chunk(r, 1);
  return reinterpret_cast<const unsigned char*>(r->buf)[--r->pos];
}

// The byte before the read ones, left unread, or false at the start.
static bool peek_previous_byte(step_reader* r, unsigned char* b) {
  if (r->pos == 0) {
    if (r->left == 0) return false;
    r->pos = previous_chunk(r, 1);
  }
  *b = reinterpret_cast<const unsigned char*>(r->buf)[r->pos - 1];
  return true;
}

// The packed number that ends at the byte before the read ones: its last
// byte holds its highest bits. The file was checked whole.
static uint32_t previous_number(step_reader* r) {
  uint32_t v = previous_byte(r);
  assert(v < 0x80);
  unsigned char b;
  for (int k = 1; k < PACKED_NUMBER_BYTES && peek_previous_byte(r, &b) && b >= 0x80; k++) {
    r->pos--;
    v = (v << 7) | (b & 0x7f);
  }
  return v;
}

// The packed number that ends before bytes[*pos], moving *pos to its
// first byte; bytes holds at least one byte before it.
static inline uint32_t number_ending_at(const unsigned char* bytes, int* pos) {
  int p = *pos - 1;
  uint32_t v = bytes[p];
  assert(v < 0x80);
  for (int k = 1; k < PACKED_NUMBER_BYTES && bytes[p - 1] >= 0x80; k++) v = (v << 7) | (bytes[--p] & 0x7f);
  *pos = p;
  return v;
}

static void read_record(step_reader* r, idx_t* rec) {
  if (!r->packed && r->pos >= 3) {  // most plain records: all in the buffer
    r->pos -= 3;
    for (int k = 0; k < 3; k++) rec[k] = r->buf[r->pos + 2 - k];
    return;
  }
  if (r->left == 0 && r->pos == 0) {
    rec[0] = -1;
    return;
  }
  if (!r->packed) {
    for (int k = 0; k < 3; k++) rec[k] = previous_int(r);
    return;
  }
  uint32_t numbers[3];
  if (r->pos > 3 * PACKED_NUMBER_BYTES) {
    // the whole record is in the buffer, with a byte before it
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(r->buf);
    int pos = r->pos;
    for (uint32_t& v : numbers) v = number_ending_at(bytes, &pos);
    r->pos = pos;
  } else {
    for (uint32_t& v : numbers) v = previous_number(r);
  }
  unpack_step(numbers, r->last, rec);
  for (int k = 0; k < 3; k++) r->last[k] = rec[k];
}

void open_step_reader(step_reader* r, const char* fname) { open_step_reader_at(r, fname, 0, false); }

// A reader of the steps of fname that begin `first` bytes in, from the
// record `start` on (end -1: from the file's end).
static void open_step_reader_from(step_reader* r, const char* fname, int64_t first, bool packed,
                                  const step_seek& start) {
  r->name = fname;
  r->fd = my_open(fname, O_RDONLY, 0);
  struct stat st;
  if (fstat(r->fd, &st) != 0) fatal_file_error("open file", fname);
  assert(st.st_size >= first && st.st_size - first >= start.end);
  r->first = first;
  r->left = start.end < 0 ? st.st_size - first : start.end;
  r->buf = my_malloc(idx_bytes(STEP_BUFFER));
  r->pos = 0;
  r->packed = packed;
  r->last[0] = start.q_after;  // where q rises, the record gives L whole
  r->last[1] = r->last[2] = 0;
  r->cur[0] = -1;
  read_record(r, r->next);
  assert(start.end < 0 || r->next[0] == start.q);
}

void open_step_reader_at(step_reader* r, const char* fname, int64_t first, bool packed) {
  open_step_reader_from(r, fname, first, packed, STEPS_FROM_END);
}

// The frequency of (q, L), or 0 when absent_is_zero and the file has no
// steps of q. Such a file (a match file) has the steps of a position it
// reaches from the shortest length of the position's range on: steps of q
// that begin above L do not belong to the index read.
static idx_t frequency_at(step_reader* r, idx_t q, idx_t L, bool absent_is_zero) {
  while (r->next[0] >= 0 && (r->next[0] < q || (r->next[0] == q && r->next[1] <= L))) {
    for (int k = 0; k < 3; k++) r->cur[k] = r->next[k];
    read_record(r, r->next);
  }
  if (absent_is_zero && r->cur[0] != q && r->next[0] == q)
    fatal_error(("match file not usable: " + std::string(r->name) + ": steps do not fit the index").c_str());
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

static void open_sources(frequency_sources* f, const std::vector<std::string>& steps_files,
                         const std::vector<int64_t>& firsts, bool packed, const std::vector<step_seek>& starts) {
  f->count = (int)steps_files.size();
  f->readers = f->count > 0 ? (step_reader*)my_malloc(f->count * (int64_t)sizeof(step_reader)) : NULL;
  for (int k = 0; k < f->count; k++)
    open_step_reader_from(&f->readers[k], steps_files[k].c_str(), firsts[k], packed, starts[k]);
}

void open_frequency_sources(frequency_sources* f, const std::vector<std::string>& steps_files) {
  open_sources(f, steps_files, std::vector<int64_t>(steps_files.size(), 0), false,
               std::vector<step_seek>(steps_files.size(), STEPS_FROM_END));
}

void open_packed_sources_at(frequency_sources* f, const std::vector<std::string>& steps_files,
                            const std::vector<int64_t>& firsts, const std::vector<step_seek>& starts) {
  open_sources(f, steps_files, firsts, true, starts);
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
