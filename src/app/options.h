// The command line: strmine [OPTIONS] INITFILE, strmine index and strmine combine.
#ifndef STRMINE_OPTIONS_H
#define STRMINE_OPTIONS_H

#include "index/database.h"

// Fills s from argv and returns the init file's path (for index: the database's). --help and --version
// print on standard output and end the process with status 0; a bad command
// line ends it with status 1 after its report and the usage text on
// standard error. Nothing is created either way.
const char* parse_options(int argc, char** argv, run_settings* s);

// Threads this process may run on (its CPU affinity), at least 1.
int available_cpus();

#endif
