#ifndef STRMINE_READ_DATABASE_H
#define STRMINE_READ_DATABASE_H
#include "datastructures.h"

// Largest database file a text can hold (every size derived from n must fit
// in a signed 32-bit value).
const long long MAX_DATABASE_BYTES = 536870907LL;

// Reads the database file into D's text, mapped shared.
void read_database(const char* filename, database* D);
#endif
