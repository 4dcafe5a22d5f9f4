// Correction terms: per LCP position, the number of pairs of neighbouring
// suffixes of one string whose common prefix is decided there.
#include "correction_terms.h"

#include <cassert>
#include <cstddef>

#include "globals.h"
#include "int_stream.h"
#include "rmq/RMQ_n_1_alstrup.h"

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
// position the string number and the query's memory are fetched: a query
// otherwise waits for several cache misses in turn.
static const int PAIR_BLOCK = 4096;
static const int AHEAD_WORD = 32;
static const int AHEAD_QUERY = 16;

// Counts the pairs of suffix-array positions start .. start+count-1, whose
// suffixes start at sa[0..count): for each, the previous suffix of the same
// string (last[w] - 1) and the position of the smallest LCP between them.
static void count_pairs(const int* sa, int start, int count, const int* word, int* last,
                        RMQ_n_1_alstrup* rmq, int* C) {
  for (int k = 0; k < count; k++) {
    if (k + AHEAD_WORD < count) __builtin_prefetch(&word[sa[k + AHEAD_WORD]]);
    if (k + AHEAD_QUERY < count) {
      int ahead = last[word[sa[k + AHEAD_QUERY]]];
      if (ahead > 0) rmq->prefetch(ahead, start + k + AHEAD_QUERY);
    }
    int j = start + k;
    int w = word[sa[k]];
    if (last[w] > 0) C[rmq->query(last[w], j)]++;
    last[w] = j + 1;
  }
}

int* calculate_c(database* D) {
  assert(D != NULL && D->a != NULL && D->T != NULL && D->SA != NULL && D->lcp != NULL);
  const int n = D->n;
  RMQ_n_1_alstrup rmq(D->lcp, n);  // released on return
  number_strings(D);
  release_text_and_sa(D);
  int_stream sa_file;  // on the stack: its buffer is a few pages
  open_int_reader(&sa_file, D->sa_filename, "could not open SA file");
  int* C = my_calloc(n, 4);
  D->b_fd = open_truncate(D->b_filename, 4 * n);
  D->b = my_mmap(D->b_fd, 4 * n, MAP_SHARED);
  int* last = D->b;  // last[w] = 1 + position of the latest suffix of string w, 0 for none
  int sa[PAIR_BLOCK];
  for (int start = 0; start < n; start += PAIR_BLOCK) {
    int count = MIN(PAIR_BLOCK, n - start);
    for (int k = 0; k < count; k++) sa[k] = read_int(&sa_file);
    count_pairs(sa, start, count, D->a, last, &rmq, C);
  }
  close_int_reader(&sa_file);
  return C;
}
