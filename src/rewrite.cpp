// Rewriting the match records of a later database: "merge.tmp" goes from
// text order (gap, code per suffix) to descending suffix order (code only),
// and the result's counts array gets the number of later suffixes per gap.
#include "rewrite.h"

#include <cassert>
#include <cstddef>
#include <sys/mman.h>

#include "globals.h"
#include "int_stream.h"

static const char* const MATCH_OPEN_FAILURE = "could not open merge.tmp";

// ISA[0..m): inverse of SA[0..m), ISA[SA[i]] = i.
static int* inverse_suffix_array(const int* SA, int m) {
  int* ISA = my_malloc(4 * m);
  for (int i = 0; i < m; i++) ISA[SA[i]] = i;
  return ISA;
}

// Reads the m-1 records of "merge.tmp" from in into code[0..m), indexed by suffix-array
// position, and counts them into c[0..n]: c[k] = suffixes in gap n-k.
// note: the terminator suffix has no record; it is the smallest later
// suffix, equal to the result's terminator, so it lies in gap 1 with code 0.
static void read_records(int_stream* in, const int* ISA, int m, int n, int* c, int* code) {
  for (int k = 0; k <= n; k++) c[k] = 0;
  for (int i = 0; i < m - 1; i++) {
    int p = read_int(in);
    assert(p > 0 && p <= n);
    c[n - p]++;
    code[ISA[i]] = read_int(in);
  }
  c[n - 1]++;
  code[ISA[m - 1]] = 0;
}

void rewrite(database* D, int n, int* c) {
  assert(D != NULL && D->lcp != NULL && D->SA != NULL && c != NULL);
  const int m = D->n;
  // The LCP array stays in its file while the two work arrays exist.
  my_msync(D->lcp, 4 * m);
  my_munmap(D->lcp, 4 * m);
  D->lcp = NULL;

  int* ISA = inverse_suffix_array(D->SA, m);
  int_stream in;
  open_int_reader(&in, D->merge_filename, MATCH_OPEN_FAILURE);
  int* code = my_malloc(4 * m);  // code[j]: LCP code of later suffix-array position j
  read_records(&in, ISA, m, n, c, code);
  close_int_reader(&in);
  my_free(ISA, 4 * m);

  int_stream out;
  open_int_writer(&out, D->merge_filename, MATCH_OPEN_FAILURE);
  for (int j = m - 1; j >= 0; j--) write_int(&out, code[j]);
  my_free(code, 4 * m);
  close_int_writer(&out);

  D->lcp = my_mmap(D->lcp_fd, 4 * m, MAP_PRIVATE);
}
