// Text ingestion: a database file becomes the text T of its record, every
// newline replaced by SEPARATOR, closed by one 0 byte and followed by the
// suffix sorter's room.
#include "index/read_database.h"

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>

#include "index/ds_ssort.h"
#include "base/mapped_file.h"
#include "base/run_end.h"
#include "index/text.h"

std::atomic<int> overshoot{0};

[[noreturn]] static void report_too_large(const char* filename) {
  fatal_error(("database too large: " + std::string(filename) + " holds more than " +
               std::to_string(MAX_DATABASE_BYTES) + " bytes")
                  .c_str());
}

[[noreturn]] static void report_empty(const char* filename) {
  fatal_error(("Input file empty: " + std::string(filename)).c_str());
}

// Size of the open database file; rejects a directory and a file too large
// for the text before any backing file of it exists.
static idx_t database_size(FILE* f, const char* filename) {
  struct stat st;
  if (fstat(fileno(f), &st) != 0) fatal_file_error("preprocess", filename);
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    fatal_file_error("preprocess", filename);
  }
  if (fseeko(f, 0, SEEK_END) != 0) fatal_file_error("preprocess", filename);
  int64_t size = (int64_t)ftello(f);
  if (size < 0) fatal_file_error("preprocess", filename);
  if (size > MAX_DATABASE_BYTES) report_too_large(filename);
  return (idx_t)size;
}

void check_database_file(const char* filename) {
  struct stat st;
  if (stat(filename, &st) != 0) fatal_file_error("preprocess", filename);
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    fatal_file_error("preprocess", filename);
  }
  if (!S_ISREG(st.st_mode)) fatal_error(("preprocess: " + std::string(filename) + ": not a regular file").c_str());
  FILE* f = fopen(filename, "rb");
  if (f == NULL) fatal_file_error("preprocess", filename);
  fclose(f);
  if (st.st_size == 0) report_empty(filename);
  if (st.st_size > MAX_DATABASE_BYTES) report_too_large(filename);
}

// Turns newlines into SEPARATOR in T[0..len); the bytes 0 and 1 cannot be
// represented in a text and end the run.
static void separate_lines(unsigned char* T, idx_t len, const char* filename) {
  for (idx_t k = 0; k < len; k++) {
    if (T[k] == '\n') {
      T[k] = SEPARATOR;
    } else if (T[k] <= SEPARATOR) {
      fatal_error(("database holds a byte 0 or 1: " + std::string(filename) + " at offset " +
                   std::to_string(k))
                      .c_str());
    }
  }
}

int sorter_room() { return init_ds_ssort(500, 2000); }

void read_database(const char* filename, database* D) {
  assert(D != NULL);
  FILE* f = fopen(filename, "rb");
  if (f == NULL) fatal_file_error("preprocess", filename);
  overshoot = sorter_room();
  if (overshoot == 0) fatal_error("ds initialization failed! (preprocess)");
  D->n = database_size(f, filename);
  if (D->n == 0) report_empty(filename);
  create_backing(&D->T, text_file_bytes((int64_t)D->n + 1));  // the terminator follows
  map_backing(&D->T, MAP_SHARED);
  // Faulting the pages in with one call is cheaper than one fault each as
  // the read fills them; advice only, as the pages fault in anyway.
  madvise(D->T, D->T.bytes, MADV_POPULATE_WRITE);
  if (fseeko(f, 0, SEEK_SET) != 0) fatal_file_error("preprocess", filename);
  if (fread(D->T, 1, D->n, f) != (size_t)D->n) fatal_file_error("reading input file", filename);
  separate_lines(D->T, D->n, filename);
  D->T[D->n] = 0;
  D->n++;
  fclose(f);
}
