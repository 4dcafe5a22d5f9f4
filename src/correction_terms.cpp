// Correction terms: per LCP position, the number of pairs of neighbouring
// suffixes of one string whose common prefix is decided there.
#include "correction_terms.h"

#include <cassert>
#include <cstddef>

#include "globals.h"
#include "int_stream.h"
#include "lcp_stack.h"
#include "separator_rank.h"

// a[i] <- number of the string holding text position i (SEPARATORs before i).
static void number_strings(database* D) {
  int nwords = 0;
  for (int i = 0; i < D->n; i++) {
    D->a[i] = nwords;
    if (D->T[i] == SEPARATOR) nwords++;
  }
}

static void release_text_and_sa(database* D) {
  my_msync(D->T, D->n + overshoot);
  my_munmap(D->T, D->n + overshoot);
  D->T = NULL;
  my_msync(D->SA, 4 * D->n);
  my_munmap(D->SA, 4 * D->n);
  D->SA = NULL;
}

// Suffix-array positions handled per block, and how far ahead of the current
// position the last-occurrence entry of a suffix's string is fetched: a cache
// miss that would otherwise be waited for.
static const int PAIR_BLOCK = 4096;
static const int AHEAD_LAST = 16;

// Makes j, with value v = lcp[j], the top of the stack of open minima.
// note: the stack holds positions with non-decreasing lcp values, and every
// value strictly between two neighbouring entries is larger than the upper
// one; so each entry is the leftmost minimum of lcp from just after the entry
// below it up to j.
static inline void push_position(lcp_stack& s, int j, int v) {
  while (s.size > 0 && s.val[s.size - 1] > v) s.size--;
  lcp_stack_push(s, j, v);
}

// Position of the leftmost minimum of lcp[from .. j], j being the top: the
// lowest entry at or after from (a binary search without branches).
static inline int leftmost_minimum(const int* pos, int size, int from) {
  const int* base = pos;
  int len = size;
  while (len > 1) {
    int half = len / 2;
    base += half & -(int)(base[half - 1] < from);
    len -= half;
  }
  return *base;
}

// Counts the pairs of suffix-array positions start .. start+count-1, whose
// suffixes belong to the strings word[0..count): for each, the previous suffix
// of the same string (last[w] - 1) and the position of the smallest LCP
// between them.
static void count_pairs(const int* word, int start, int count, const int* lcp, int* last, lcp_stack* stack,
                        int* C) {
  lcp_stack open = *stack;
  for (int k = 0; k < count; k++) {
    if (k + AHEAD_LAST < count) __builtin_prefetch(&last[word[k + AHEAD_LAST]]);
    int j = start + k;
    push_position(open, j, lcp[j]);
    int w = word[k];
    int previous = last[w];
    if (previous > 0) C[leftmost_minimum(open.pos, open.size, previous)]++;
    last[w] = j + 1;
  }
  *stack = open;
}

int* calculate_c(database* D) {
  assert(D != NULL && D->a != NULL && D->T != NULL && D->SA != NULL && D->lcp != NULL);
  const int n = D->n;
  number_strings(D);
  separator_rank rank;
  build_separator_rank(&rank, D->T, n);
  release_text_and_sa(D);
  int_stream sa_file;  // on the stack: its buffer is a few pages
  open_int_reader(&sa_file, D->sa_filename, "could not open SA file");
  int* C = my_calloc(n, 4);
  D->b_fd = open_truncate(D->b_filename, 4 * n);
  D->b = my_mmap(D->b_fd, 4 * n, MAP_SHARED);
  int* last = D->b;  // last[w] = 1 + position of the latest suffix of string w, 0 for none
  lcp_stack open;
  lcp_stack_init(&open, 1024);
  int sa[PAIR_BLOCK], word[PAIR_BLOCK];
  for (int start = 0; start < n; start += PAIR_BLOCK) {
    int count = MIN(PAIR_BLOCK, n - start);
    for (int k = 0; k < count; k++) sa[k] = read_int(&sa_file);
    string_numbers_of(&rank, sa, count, word);
    count_pairs(word, start, count, D->lcp, last, &open, C);
  }
  lcp_stack_free(&open);
  free_separator_rank(&rank);
  close_int_reader(&sa_file);
  return C;
}
