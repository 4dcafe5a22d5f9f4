// Teardown of a database record's five per-database arrays.
#include "datastructures.h"

#include <cassert>
#include <cstddef>

#include "globals.h"

// One array of the record with its backing file.
struct backed_array {
  void** ptr;
  int size;
  int fd;
  const char* filename;
};

static void per_database_arrays(database* D, backed_array out[5]) {
  int ints = 4 * D->n;
  out[0] = {(void**)&D->T, D->n + overshoot, D->t_fd, D->t_filename};
  out[1] = {(void**)&D->SA, ints, D->sa_fd, D->sa_filename};
  out[2] = {(void**)&D->lcp, ints, D->lcp_fd, D->lcp_filename};
  out[3] = {(void**)&D->a, ints, D->a_fd, D->a_filename};
  out[4] = {(void**)&D->b, ints, D->b_fd, D->b_filename};
}

void delete_database(database* D) {
  assert(D != NULL);
  backed_array arrays[5];
  per_database_arrays(D, arrays);
  for (backed_array& x : arrays) {
    if (*x.ptr != NULL) {
      my_munmap(*x.ptr, x.size);
      *x.ptr = NULL;
    }
    close_unlink(x.fd, x.filename);
  }
}

void close_database(database* D) {
  assert(D != NULL);
  backed_array arrays[5];
  per_database_arrays(D, arrays);
  for (backed_array& x : arrays) {
    if (*x.ptr != NULL) {
      my_msync(*x.ptr, x.size);
      my_munmap(*x.ptr, x.size);
      *x.ptr = NULL;
    }
    my_close(x.fd);
  }
}
