// Relevant-interval extraction: for every suffix-array position the range
// a[i]..b[i] of prefix lengths that qualify; and the output of the result.
#include "relevant_intervals.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>

#include "globals.h"
#include "int_stream.h"

static void prefix_sums(int* C, int n) {
  for (int k = 1; k < n; k++) C[k] += C[k - 1];
}

// Walks all lcp-intervals bottom-up with an explicit stack of left bounds and
// records, per left bound, the run of lengths whose string count qualifies.
static void qualifying_lengths(database* D, const int* C, int_stream* sa_file) {
  const int n = D->n;
  const int* lcp = D->lcp;
  int* a = D->a;
  int* b = D->b;
  int* stack = my_malloc(4 * n);
  stack[0] = 0;
  int s = 1;
  for (int i = 1; i <= n; i++) {
    int p = read_int(sa_file);
    int left = i - 1;
    stack[s++] = left;
    int d = n + 1 - p;
    a[i - 1] = n + 2;
    while (s > 1 && (i == n || lcp[i] < d)) {
      left = stack[--s];
      // note: the interval left..i-1 closes with depth d; its string count is
      // its size minus the correction terms at its inner LCP positions.
      int freq = (i - left) - (C[i - 1] - C[left]);
      if (D->minf <= freq && freq <= D->maxf) {
        if (a[left] == n + 2) b[left] = d;
        int r = i < n ? lcp[i] : 0;
        a[left] = MAX(lcp[left], r) + 1;
      }
      d = lcp[left];
    }
    if (i < n && lcp[i] > d) stack[s++] = left;
  }
  my_free(stack, 4 * n);
}

// C[j] <- bytes from text position j up to the next SEPARATOR or the end.
static void string_end_distances(database* D, int* C) {
  const int n = D->n;
  D->T = (unsigned char*)my_mmap(D->t_fd, n, MAP_PRIVATE);
  int e = n - 1;
  for (int j = n - 1; j >= 0; j--) {
    if (D->T[j] == SEPARATOR) {
      C[j] = 0;
      e = j;
    } else {
      C[j] = e - j;
    }
  }
  my_munmap(D->T, n);
  D->T = NULL;
}

void extract_relevant_substrings(database* D, int* C) {
  assert(D != NULL && C != NULL && D->lcp != NULL && D->a != NULL && D->b != NULL);
  assert(D->T == NULL && D->SA == NULL);
  int_stream sa_file;  // on the stack: its buffer is a few pages
  open_int_reader(&sa_file, D->sa_filename, "could not open SA file");
  prefix_sums(C, D->n);
  qualifying_lengths(D, C, &sa_file);
  close_int_reader(&sa_file);
  string_end_distances(D, C);
  D->SA = my_mmap(D->sa_fd, 4 * D->n, MAP_PRIVATE);
  for (int j = 0; j < D->n; j++) D->b[j] = MIN(D->b[j], C[D->SA[j]]);
}

void print_results(database* D) {
  assert(D != NULL);
  assert(D->T != NULL && D->SA != NULL && D->a != NULL && D->b != NULL);
  for (int i = 0; i < D->n; i++) {
    const unsigned char* s = D->T + D->SA[i];
    for (int L = D->a[i]; L <= D->b[i]; L++) {
      fwrite_unlocked(s, 1, L, stdout);
      putc_unlocked('\n', stdout);
    }
  }
  // A full disk or a closed pipe must not pass for a complete result.
  if (fflush(stdout) != 0 || ferror(stdout)) {
    perror("print_results");
    exit(1);
  }
}
