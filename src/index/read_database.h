#ifndef STRMINE_READ_DATABASE_H
#define STRMINE_READ_DATABASE_H
#include "index/database.h"

#include <cstdint>

// Largest database file a text can hold: n, its length with the terminator,
// is one more, and n + 2 (the mark of an empty range) must fit the index
// type: 2,147,483,644 bytes with 32-bit indexes.
const int64_t MAX_DATABASE_BYTES = (int64_t)IDX_MAX - 3;

// Bytes behind every text that the suffix sorter may use, with the settings
// the texts are sorted with; 0 when the sorter refuses them.
int sorter_room();

// Ends the run with its report unless filename is a regular, readable file
// that is not empty and within MAX_DATABASE_BYTES.
void check_database_file(const char* filename);

// Reads the database file into D's text, mapped shared. Its scratch-file
// names are in D already (name_scratch_files).
// Writes: T (created, text_file_bytes(n)): the lines with every newline as
// SEPARATOR, then the terminator 0, then the sorter's room of zeros; n.
void read_database(const char* filename, database* D);
#endif
