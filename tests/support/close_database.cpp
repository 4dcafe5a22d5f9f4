// close_database: the teardown that keeps a record's backing files, with what
// was written through shared mappings.
#include "close_database.h"

#include <cassert>

#include "base/mapping.h"
#include "base/scratch_file.h"
#include "index/database_arrays.h"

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
