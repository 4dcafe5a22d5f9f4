#ifndef STRMINE_DRIVER_H
#define STRMINE_DRIVER_H

#include "index/database.h"
#include "app/init_file.h"

// A whole run: the init file read and checked, the scratch directory and the
// log checked and claimed against other runs, the progress log, the
// pipeline. Every fault ends the run with its report and status 1 before
// anything is created, or later with the run's scratch files removed.
void run_init_file(const run_settings& s, const char* filename);

// strmine index: the first database's stages up to its correction terms,
// stored with them in s.index_dir (see stored_index.h), under the claims and
// the progress log of a run.
void build_index(const run_settings& s, const char* database);

// strmine match: the frequency steps of the later database `database` at
// every position of the index in s.index_dir, into its match file there.
void match_database(const run_settings& s, const char* database);

#endif
