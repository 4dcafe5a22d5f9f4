// Relevant-interval extraction: for every suffix-array position the range
// a[i]..b[i] of prefix lengths that qualify; and the output of the result.
#include "ranges/relevant_intervals.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/accounting.h"
#include "base/run_end.h"
#include "base/minmax.h"
#include "base/mapping.h"
#include "base/int_stream.h"
#include "ranges/lcp_stack.h"
#include "base/parallel.h"
#include "index/separator_rank.h"

// Suffix-array positions read from the stream per block.
static const int SA_BLOCK = 4096;

// The arrays of the bottom-up walk; every one but lcp is written.
struct interval_walk {
  const idx_t* lcp;
  idx_t* a;
  idx_t* b;
  idx_t* C;  // correction terms, turned into prefix sums within each part as the walk passes
  idx_t n, minf, maxf;
};

// The lcp-interval with left bound `left` and depth d, whose suffix at left
// ends its string dist bytes on, closes before a position with lcp value r
// (0 past the end) and holds freq strings. Records the run of lengths whose
// string count qualifies.
// note: the intervals that share a left bound close from the deepest out, so
// b takes the depth of the first one that qualifies, a the lower end of the
// last one.
static inline void close_interval(const interval_walk& W, idx_t left, idx_t d, idx_t dist, idx_t r, idx_t freq) {
  if (W.minf <= freq && freq <= W.maxf) {
    if (W.a[left] == W.n + 2) W.b[left] = std::min(d, dist);
    W.a[left] = std::max(W.lcp[left], r) + 1;
  }
}

// Step i of the walk over a part starting at `begin`: closes the intervals
// that end at position q = i - 1 and are deeper than `floor` (all of them at
// i = n), from the deepest out, starting from the single position q, whose
// suffix's string ends dist bytes on. The stack holds the left bound of every
// open interval and the string-end distance of its suffix.
// note: the stack's bottom entry stands for every interval no deeper than
// floor (the whole array at least) and is never closed. The interval of the
// single position q always closes here, since lcp[i] never reaches the length
// of the suffix at q; it holds one string, and its depth, one more than that
// length, is at least dist.
static inline void close_intervals(const interval_walk& W, lcp_stack& open, idx_t begin, idx_t floor, idx_t i,
                                   idx_t dist) {
  const idx_t q = i - 1;
  const idx_t* lcp = W.lcp;
  idx_t* C = W.C;
  if (q > begin) C[q] += C[q - 1];
  W.a[q] = W.n + 2;
  W.b[q] = std::min(W.b[q], dist);  // what stays if no length of q qualifies
  idx_t r = i < W.n ? lcp[i] : 0;
  close_interval(W, q, dist, dist, r, 1);
  idx_t left = q;
  idx_t d = lcp[q];
  while (open.size > 1 && r < d) {
    open.size--;
    left = open.pos[open.size];
    dist = open.val[open.size];
    // note: the interval left..q closes with depth d; its string count is its
    // size minus the correction terms at its inner LCP positions.
    close_interval(W, left, d, dist, r, (i - left) - (C[q] - C[left]));
    d = lcp[left];
  }
  if (r > d && r > floor) lcp_stack_push(open, left, dist);
}

// A stretch of the suffix array, walked on its own, that no lcp-interval
// deeper than the walk's floor crosses: it starts at position 0 or at one
// whose lcp value is at most the floor, and the next part starts where it ends.
struct interval_part {
  idx_t begin, end;  // positions begin .. end-1
  // The positions q of the part with lcp[q] <= floor, and the string-end
  // distance of the suffix at each: where the intervals no deeper than the
  // floor start and end.
  lcp_stack shallow;
};

// How many positions ahead the block of bits holding a suffix's string end
// is fetched: the walk's own work hides the misses.
static const int AHEAD_END = 32;

// Walks the part, reading its stretch of the suffix array from the file,
// with the string ends of the suffixes from E.
static void walk_part(const interval_walk& W, const char* sa_filename, const string_end_bits* E, idx_t floor,
                      interval_part* part) {
  int_stream sa_file;  // on the stack: its buffer is a few pages
  open_int_reader(&sa_file, sa_filename, "could not open SA file");
  seek_int_reader(&sa_file, part->begin);
  lcp_stack open;
  lcp_stack_init(&open, 1024);
  lcp_stack_push(open, 0, 0);
  idx_t sa[SA_BLOCK];
  for (idx_t start = part->begin, count; start < part->end; start += count) {
    count = capped_end(start, SA_BLOCK, part->end) - start;
    for (int k = 0; k < count; k++) sa[k] = read_int(&sa_file);
    for (int k = 0; k < std::min(AHEAD_END, count); k++) __builtin_prefetch(end_block_of(E, sa[k]));
    for (int k = 0; k < count; k++) {
      if (k + AHEAD_END < count) __builtin_prefetch(end_block_of(E, sa[k + AHEAD_END]));
      idx_t dist = string_end(E, sa[k]) - sa[k];
      if (W.lcp[start + k] <= floor) lcp_stack_push(part->shallow, start + k, dist);
      close_intervals(W, open, part->begin, floor, start + k + 1, dist);
    }
  }
  lcp_stack_free(&open);
  close_int_reader(&sa_file);
}

// Deepest floor for the parts: the intervals no deeper than it are walked
// on one thread after the parts.
static const int MAX_FLOOR = 16;

// An interval no deeper than the floor, open in the walk over the parts'
// shallow positions.
struct shallow_interval {
  idx_t left, depth;
  idx_t sum;   // the correction terms at positions 0 .. left
  idx_t dist;  // string-end distance of the suffix at left
};

// The walk over the positions whose lcp value is at most the floor, in
// order: between two such positions every interval is deeper and closed by a
// part already, so the intervals no deeper than the floor close here as the
// walk over all positions would close them. The open ones have increasing
// depths, at most the floor.
struct shallow_walk {
  shallow_interval open[MAX_FLOOR + 2];
  int size;
  shallow_interval previous;  // the shallow position before the current one
};

// Step i of the shallow walk: the position before it, i - 1, has the prefix
// sum sum_before.
static void close_shallow_intervals(const interval_walk& W, shallow_walk* s, idx_t i, idx_t sum_before) {
  idx_t r = i < W.n ? W.lcp[i] : 0;
  shallow_interval next = s->previous;
  while (r < s->open[s->size - 1].depth) {
    next = s->open[--s->size];
    close_interval(W, next.left, next.depth, next.dist, r, (i - next.left) - (sum_before - next.sum));
  }
  if (r > s->open[s->size - 1].depth) {
    next.depth = r;
    s->open[s->size++] = next;
  }
}

// The intervals no deeper than the floor, but the whole array, from the
// shallow positions that the parts met; C holds the prefix sums of each part.
static void close_all_shallow_intervals(const interval_walk& W, const interval_part* parts, int nparts) {
  shallow_walk s;
  s.size = 1;
  s.open[0] = {0, 0, 0, 0};  // the whole array: never closed
  idx_t offset = 0;          // correction terms before the part
  for (int k = 0; k < nparts; k++) {
    const interval_part& part = parts[k];
    if (part.begin == part.end) continue;
    for (idx_t e = 0; e < part.shallow.size; e++) {
      idx_t q = part.shallow.pos[e];
      if (q > 0) close_shallow_intervals(W, &s, q, q == part.begin ? offset : offset + W.C[q - 1]);
      s.previous = {q, 0, offset + W.C[q], part.shallow.val[e]};
    }
    offset += W.C[part.end - 1];
  }
  close_shallow_intervals(W, &s, W.n, offset);
}

// Positions whose lcp values are sampled to choose the floor.
static const int FLOOR_SAMPLES = 1 << 16;

// The largest floor up to MAX_FLOOR at which the shallow positions stay few
// (about n / 64, judged from evenly spaced samples of lcp), but at least 1: a
// floor of 0 would cut only between the root's children.
static idx_t choose_floor(const idx_t* lcp, idx_t n) {
  const idx_t step = MAX(1, n / FLOOR_SAMPLES);
  int counts[MAX_FLOOR + 1] = {};
  int samples = 0;
  for (idx_t i = 0; i < n; i = capped_end(i, step, n), samples++)
    if (lcp[i] <= MAX_FLOOR) counts[lcp[i]]++;
  idx_t floor = 1;
  for (int f = 0, shallow = 0; f <= MAX_FLOOR; f++) {
    shallow += counts[f];
    if (shallow > samples / 64) break;
    floor = MAX(floor, f);
  }
  return floor;
}

// Cuts [0, n) into `nparts` parts near even stretches, each starting at 0 or
// at the first position after its stretch start whose lcp value is at most
// the floor.
static void cut_parts(const idx_t* lcp, idx_t n, idx_t floor, int nparts, interval_part* parts) {
  idx_t begin = 0;
  for (int k = 0; k < nparts; k++) {
    idx_t end = MAX(begin, (idx_t)stretch_start(n, nparts, k + 1));
    while (end < n && lcp[end] > floor) end++;
    parts[k].begin = begin;
    parts[k].end = end;
    begin = end;
  }
}

// Walks all lcp-intervals bottom-up: deep ones in parts of the suffix array
// on the threads, then those no deeper than the floor. One thread walks the
// whole array as one part, with no floor.
static void qualifying_lengths(database* D, idx_t* C, const string_end_bits* E, int threads) {
  const interval_walk W = {D->lcp, D->a, D->b, C, D->n, D->minf, D->maxf};
  const int nparts = stretch_count(threads);
  const idx_t floor = nparts == 1 ? -1 : choose_floor(D->lcp, D->n);
  interval_part parts[MAX_STRETCHES];
  cut_parts(D->lcp, D->n, floor, nparts, parts);
  parallel_for(threads, nparts, [&](int k) {
    lcp_stack_init(&parts[k].shallow, 16);
    walk_part(W, D->SA.name.c_str(), E, floor, &parts[k]);
  });
  if (floor >= 0) close_all_shallow_intervals(W, parts, nparts);
  for (int k = 0; k < nparts; k++) lcp_stack_free(&parts[k].shallow);
}

void extract_relevant_substrings(database* D, idx_t* C, const run_settings& settings) {
  assert(D != NULL && C != NULL && D->lcp != NULL && D->a != NULL && D->b != NULL);
  assert(D->T == NULL && D->SA == NULL);
  const idx_t n = D->n;
  map_backing(&D->T, MAP_PRIVATE);
  string_end_bits ends;
  meter_start(settings, 3);  // the stage's three passes
  build_string_end_bits(&ends, D->T, n, settings.threads);
  meter_advance(settings, 1);
  unmap_backing(&D->T);
  qualifying_lengths(D, C, &ends, settings.threads);
  meter_advance(settings, 1);
  every_string_end_distance(&ends, C, settings.threads);
  meter_advance(settings, 1);
  free_string_end_bits(&ends);
  map_backing(&D->SA, MAP_PRIVATE);
}

// Result lines are gathered in a buffer and handed to standard output in
// large writes; a line longer than the buffer goes out on its own.
static const int OUTPUT_BUFFER = 1 << 20;

struct output_buffer {
  char* buf;  // OUTPUT_BUFFER bytes
  int len;    // bytes held
};

void check_output(bool written) {
  if (!written || ferror(stdout)) fatal_system_error("print_results");
}

static void flush_output(output_buffer* out) {
  check_output(fwrite_unlocked(out->buf, 1, out->len, stdout) == (size_t)out->len);
  out->len = 0;
}

// Appends the L bytes at s and a newline.
// note: the room is compared as OUTPUT_BUFFER - len, since len + L may pass
// the index type.
static inline void put_line(output_buffer* out, const unsigned char* s, idx_t L) {
  if (L + 1 > OUTPUT_BUFFER - out->len) {
    flush_output(out);
    if (L + 1 > OUTPUT_BUFFER) {
      check_output(fwrite_unlocked(s, 1, L, stdout) == (size_t)L && putc_unlocked('\n', stdout) != EOF);
      return;
    }
  }
  memcpy(out->buf + out->len, s, L);
  out->buf[out->len + L] = '\n';
  out->len += L + 1;
}

// One thread writes the lines in order as it forms them.
static void print_in_order(const database* D) {
  output_buffer out = {(char*)my_malloc(OUTPUT_BUFFER), 0};
  for (idx_t i = 0; i < D->n; i++) {
    const unsigned char* s = D->T + D->SA[i];
    for (idx_t L = D->a[i]; L <= D->b[i]; L++) put_line(&out, s, L);
  }
  flush_output(&out);
  my_free(out.buf, OUTPUT_BUFFER);
}

// Several threads form the output in windows of consecutive bytes: each
// takes a slice of the window, finds where the slice starts from the byte
// counts of the positions, and forms its bytes; the window is then written
// as a whole. Byte offsets take 128 bits: a result may pass 2^64 bytes.
__extension__ typedef unsigned __int128 output_offset;
typedef unsigned long long output_size;

static const int SLICE_BYTES = 1 << 20;
static const int MAX_SLICES = 32;
// Positions per group whose output bytes are counted together.
static const int GROUP = 4096;

// Bytes that position i prints: the lines of lengths a[i] .. b[i], each with
// its newline.
static output_size position_bytes(const database* D, idx_t i) {
  idx_t a = D->a[i], b = D->b[i];
  if (a > b) return 0;
  output_size lines = (output_size)(b - a + 1);
  return lines * (output_size)((int64_t)a + b) / 2 + lines;
}

// Bytes of the lines of lengths a .. L of one position.
static output_size bytes_up_to(idx_t a, idx_t L) {
  output_size lines = (output_size)(L - a + 1);
  return lines * (output_size)((int64_t)a + L) / 2 + lines;
}

// Where a slice of the output starts: position i, the line of length L, and
// the byte col of that line (col = L is its newline).
struct output_cursor {
  idx_t i, L;
  output_size col;
};

// The cursor at byte `at` of the output; group_end[g] is the output of
// groups 0 .. g, and `at` lies before the end of the last one.
static output_cursor cursor_at(const database* D, const output_offset* group_end, idx_t groups, output_offset at) {
  idx_t g = (idx_t)(std::upper_bound(group_end, group_end + groups, at) - group_end);
  output_offset skip = at - (g > 0 ? group_end[g - 1] : 0);
  idx_t i = g * GROUP;
  for (output_size size; skip >= (size = position_bytes(D, i)); i++) skip -= size;
  // The first length whose lines reach past skip; skip < bytes_up_to(a, b).
  idx_t lo = D->a[i], hi = D->b[i];
  while (lo < hi) {
    idx_t mid = lo + (hi - lo) / 2;
    if (bytes_up_to(D->a[i], mid) > skip) hi = mid;
    else lo = mid + 1;
  }
  output_size before = lo > D->a[i] ? bytes_up_to(D->a[i], lo - 1) : 0;
  return {i, lo, (output_size)skip - before};
}

// Forms `bytes` bytes of the output from the cursor into out.
static void form_slice(const database* D, output_cursor c, output_size bytes, char* out) {
  for (;;) {
    const unsigned char* s = D->T + D->SA[c.i];
    output_size text = c.col < (output_size)c.L ? std::min<output_size>(c.L - c.col, bytes) : 0;
    memcpy(out, s + c.col, text);
    out += text;
    bytes -= text;
    if (bytes == 0) return;
    *out++ = '\n';
    if (--bytes == 0) return;
    c.col = 0;
    if (++c.L > D->b[c.i]) {
      do c.i++;
      while (D->a[c.i] > D->b[c.i]);
      c.L = D->a[c.i];
    }
  }
}

// group_end[g] <- output bytes of the groups 0 .. g of GROUP positions.
static void count_output(const database* D, output_offset* group_end, idx_t groups, int threads) {
  const int parts = MIN(stretch_count(threads), groups);
  for_each_stretch(threads, parts, groups, [&](idx_t first, idx_t last) {
    for (idx_t g = first; g < last; g++) {
      output_offset sum = 0;
      const idx_t end = capped_end(g * GROUP, GROUP, D->n);
      for (idx_t i = g * GROUP; i < end; i++) sum += position_bytes(D, i);
      group_end[g] = sum;
    }
  });
  for (idx_t g = 1; g < groups; g++) group_end[g] += group_end[g - 1];
}

// Two windows take turns: while the threads form one, one of them writes
// the one formed before. A small result gets windows of its own size.
static void print_in_windows(const database* D, int threads) {
  const idx_t groups = (D->n - 1) / GROUP + 1;
  const int64_t group_bytes = groups * (int64_t)sizeof(output_offset);
  output_offset* group_end = (output_offset*)my_malloc(group_bytes);
  count_output(D, group_end, groups, threads);
  const output_offset total = group_end[groups - 1];
  const int slices = (int)std::min<output_offset>(MIN(threads, MAX_SLICES), (total + SLICE_BYTES - 1) / SLICE_BYTES);
  const output_size window = (output_size)std::min<output_offset>((output_size)slices * SLICE_BYTES, total);
  char* buf[2] = {(char*)my_malloc((int64_t)window), (char*)my_malloc((int64_t)window)};
  output_offset start = 0;  // of the window formed next
  output_size formed = 0;   // bytes of the window formed last, not yet written
  for (int turn = 0; start < total || formed > 0; turn ^= 1) {
    const output_size len = total - start < window ? (output_size)(total - start) : window;
    // A failed write is reported once the threads are joined, so that the
    // run ends from this thread with no sibling left running; errno is the
    // writing thread's own and is carried over.
    int write_errno = 0;
    parallel_for(threads, slices + 1, [&](int k) {
      if (k == 0) {
        if (fwrite_unlocked(buf[turn ^ 1], 1, formed, stdout) != formed) write_errno = errno ? errno : EIO;
        return;
      }
      output_size from = (output_size)(k - 1) * SLICE_BYTES;
      if (from >= len) return;
      form_slice(D, cursor_at(D, group_end, groups, start + from), std::min<output_size>(SLICE_BYTES, len - from),
                 buf[turn] + from);
    });
    if (write_errno != 0) errno = write_errno;
    check_output(write_errno == 0);
    start += len;
    formed = len;
  }
  for (char* b : buf) my_free(b, (int64_t)window);
  my_free(group_end, group_bytes);
}

void print_results(database* D, const run_settings& settings) {
  assert(D != NULL);
  assert(D->T != NULL && D->SA != NULL && D->a != NULL && D->b != NULL);
  if (settings.threads <= 1) print_in_order(D);
  else print_in_windows(D, settings.threads);
  check_output(fflush(stdout) == 0);
}
