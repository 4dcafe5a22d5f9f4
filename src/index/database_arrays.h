// The five per-database arrays of a record with their backing files, for
// the code that tears a record down.
#ifndef STRMINE_INDEX_DATABASE_ARRAYS_H
#define STRMINE_INDEX_DATABASE_ARRAYS_H

#include <cstdint>

#include "index/database.h"

// One array of the record with its backing file.
struct backed_array {
  void** ptr;
  int64_t size;
  int fd;
  const char* filename;
};

void per_database_arrays(database* D, backed_array out[5]);

#endif
