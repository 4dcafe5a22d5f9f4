// close_database: the teardown that keeps a record's backing files, with what
// was written through shared mappings.
#include "close_database.h"

#include <cassert>

void close_database(database* D) {
  assert(D != NULL);
  for (mapped_file* f : per_database_files(D)) close_backing(f);
}
