// Relevant-interval extraction: for every suffix-array position the range
// a[i]..b[i] of prefix lengths that qualify; and the output of the result.
#include "relevant_intervals.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "globals.h"
#include "int_stream.h"
#include "lcp_stack.h"
#include "separator_rank.h"

// Suffix-array positions read from the stream per block.
static const int SA_BLOCK = 4096;

// The arrays of the bottom-up walk; every one but lcp is written.
struct interval_walk {
  const int* lcp;
  int* a;
  int* b;
  int* C;  // correction terms, turned into inclusive prefix sums as the walk passes
  int n, minf, maxf;
};

// Closes the intervals that end at position i - 1 (all of them at i = n),
// from the deepest out, starting from the single position of the suffix at
// text position p whose string ends dist bytes on; records per left bound the
// run of lengths whose string count qualifies. The stack holds the left bound
// of every open interval and the string-end distance of its suffix.
// note: the stack's bottom entry stands for the whole array and is never
// closed; its left bound is 0.
static inline void close_intervals(const interval_walk& W, lcp_stack& open, int i, int p, int dist) {
  const int n = W.n;
  const int* lcp = W.lcp;
  int* a = W.a;
  int* b = W.b;
  int* C = W.C;
  if (i >= 2) C[i - 1] += C[i - 2];
  a[i - 1] = n + 2;
  b[i - 1] = std::min(b[i - 1], dist);  // what stays if no length of i - 1 qualifies
  int left = i - 1;
  lcp_stack_push(open, left, dist);
  int d = n + 1 - p;
  int r = i < n ? lcp[i] : 0;
  while (open.size > 1 && (i == n || r < d)) {
    open.size--;
    left = open.pos[open.size];
    dist = open.val[open.size];
    // note: the interval left..i-1 closes with depth d; its string count is
    // its size minus the correction terms at its inner LCP positions.
    int freq = (i - left) - (C[i - 1] - C[left]);
    if (W.minf <= freq && freq <= W.maxf) {
      if (a[left] == n + 2) b[left] = std::min(d, dist);
      a[left] = std::max(lcp[left], r) + 1;
    }
    d = lcp[left];
  }
  if (i < n && r > d) lcp_stack_push(open, left, dist);
}

// Walks all lcp-intervals bottom-up, reading the suffix array from sa_file,
// with the string ends of the suffixes from the rank directory R and ends E.
static void qualifying_lengths(database* D, int* C, int_stream* sa_file, const separator_rank* R,
                               const string_ends* E) {
  const interval_walk W = {D->lcp, D->a, D->b, C, D->n, D->minf, D->maxf};
  lcp_stack open;
  lcp_stack_init(&open, 1024);
  lcp_stack_push(open, 0, 0);
  int sa[SA_BLOCK], word[SA_BLOCK], dist[SA_BLOCK];
  for (int start = 0; start < W.n; start += SA_BLOCK) {
    int count = std::min(SA_BLOCK, W.n - start);
    for (int k = 0; k < count; k++) sa[k] = read_int(sa_file);
    string_numbers_of(R, sa, count, word);
    string_end_distances_of(E, sa, word, count, dist);
    for (int k = 0; k < count; k++) close_intervals(W, open, start + k + 1, sa[k], dist[k]);
  }
  lcp_stack_free(&open);
}

void extract_relevant_substrings(database* D, int* C) {
  assert(D != NULL && C != NULL && D->lcp != NULL && D->a != NULL && D->b != NULL);
  assert(D->T == NULL && D->SA == NULL);
  const int n = D->n;
  int_stream sa_file;  // on the stack: its buffer is a few pages
  open_int_reader(&sa_file, D->sa_filename, "could not open SA file");
  D->T = (unsigned char*)my_mmap(D->t_fd, n, MAP_PRIVATE);
  separator_rank rank;
  build_separator_rank(&rank, D->T, n);
  string_ends ends;
  build_string_ends(&ends, D->T, n);
  my_munmap(D->T, n);
  D->T = NULL;
  qualifying_lengths(D, C, &sa_file, &rank, &ends);
  close_int_reader(&sa_file);
  free_separator_rank(&rank);
  every_string_end_distance(&ends, C);
  free_string_ends(&ends);
  D->SA = my_mmap(D->sa_fd, 4 * n, MAP_PRIVATE);
}

// Result lines are gathered in a buffer and handed to standard output in
// large writes; a line longer than the buffer goes out on its own.
static const int OUTPUT_BUFFER = 1 << 20;

struct output_buffer {
  char* buf;  // OUTPUT_BUFFER bytes
  int len;    // bytes held
};

// A full disk or a closed pipe must not pass for a complete result.
static void check_output(bool written) {
  if (!written || ferror(stdout)) {
    perror("print_results");
    exit(1);
  }
}

static void flush_output(output_buffer* out) {
  check_output(fwrite_unlocked(out->buf, 1, out->len, stdout) == (size_t)out->len);
  out->len = 0;
}

// Appends the L bytes at s and a newline.
static inline void put_line(output_buffer* out, const unsigned char* s, int L) {
  if (out->len + L + 1 > OUTPUT_BUFFER) {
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

void print_results(database* D) {
  assert(D != NULL);
  assert(D->T != NULL && D->SA != NULL && D->a != NULL && D->b != NULL);
  output_buffer out = {(char*)my_malloc(OUTPUT_BUFFER), 0};
  for (int i = 0; i < D->n; i++) {
    const unsigned char* s = D->T + D->SA[i];
    for (int L = D->a[i]; L <= D->b[i]; L++) put_line(&out, s, L);
  }
  flush_output(&out);
  my_free(out.buf, OUTPUT_BUFFER);
  check_output(fflush(stdout) == 0);
}
