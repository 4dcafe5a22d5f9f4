#ifndef STRMINE_MERGE_H
#define STRMINE_MERGE_H
#include "index/database.h"

// Narrows the result's ranges D1->a, D1->b by the later database D2.
void merge(database* D1, database* D2, const run_settings& settings);
#endif
