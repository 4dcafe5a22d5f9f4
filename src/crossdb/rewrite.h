#ifndef STRMINE_REWRITE_H
#define STRMINE_REWRITE_H
#include "index/database.h"

// Reorders "merge.tmp" into D's descending suffix order and fills the counts
// per insertion gap c[0..n] of the result database (n = its length).
void rewrite(database* D, idx_t n, idx_t* c, const run_settings& settings);
#endif
