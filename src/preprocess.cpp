// Suffix array, rank array and LCP array of a database, each written
// straight into its mapped backing file.
#include "preprocess.h"

#include <cassert>
#include <cstddef>

#include "ds_ssort.h"
#include "globals.h"

// Creates the backing file of 4*n bytes named in filename and maps it shared.
static int* create_int_array(database* D, int* fd, const char* filename) {
  *fd = open_truncate(filename, 4 * D->n);
  return my_mmap(*fd, 4 * D->n, MAP_SHARED);
}

void preprocess(database* D) {
  assert(D != NULL && D->T != NULL && D->n >= 2);
  D->SA = create_int_array(D, &D->sa_fd, D->sa_filename);
  ds_ssort(D->T, D->SA, D->n);
  D->a = create_int_array(D, &D->a_fd, D->a_filename);
  construct_lcparray(D);
}

void construct_lcparray(database* D) {
  assert(D != NULL && D->T != NULL && D->SA != NULL && D->a != NULL);
  D->lcp = create_int_array(D, &D->lcp_fd, D->lcp_filename);
  const int n = D->n;
  const unsigned char* T = D->T;
  const int* SA = D->SA;
  int* rank = D->a;
  int* lcp = D->lcp;
  for (int i = 0; i < n; i++) rank[SA[i]] = i;
  lcp[0] = 0;
  // note: the common prefix of the next text position's suffix with its
  // predecessor is at least l - 1, so l is carried over.
  int l = 0;
  for (int i = 0; i < n; i++) {
    int k = rank[i];
    if (k > 0) {
      int j = SA[k - 1];
      while (i + l < n && j + l < n && T[i + l] == T[j + l]) l++;
      lcp[k] = l;
    }
    if (l > 0) l--;
  }
}
