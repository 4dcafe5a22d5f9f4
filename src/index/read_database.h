#ifndef STRMINE_READ_DATABASE_H
#define STRMINE_READ_DATABASE_H
#include "index/database.h"

// Largest database file a text can hold (every size derived from n must fit
// in a signed 32-bit value).
const long long MAX_DATABASE_BYTES = 536870907LL;

// Bytes behind every text that the suffix sorter may use, with the settings
// the texts are sorted with; 0 when the sorter refuses them.
int sorter_room();

// Ends the run with its report unless filename is a regular, readable file
// that is not empty and within MAX_DATABASE_BYTES.
void check_database_file(const char* filename);

// Reads the database file into D's text, mapped shared. Its scratch-file
// names are in D already (name_scratch_files).
void read_database(const char* filename, database* D);
#endif
