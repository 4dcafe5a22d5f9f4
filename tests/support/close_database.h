#ifndef STRMINE_TESTS_CLOSE_DATABASE_H
#define STRMINE_TESTS_CLOSE_DATABASE_H

#include "index/database.h"

// Flushes and unmaps the five per-database arrays, keeping their files.
void close_database(database* D);

#endif
