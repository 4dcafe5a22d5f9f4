// Part K of N of a database of lines: the K-th of N contiguous stretches of
// its lines, cut at line ends, copied into a scratch file of its own.
#ifndef STRMINE_APP_DATABASE_PART_H
#define STRMINE_APP_DATABASE_PART_H

#include <string>

#include "base/run_settings.h"

// Writes part s.part_k of s.part_n of the database `name` into a scratch
// file and returns its name, or "" when the part holds no line. A database
// that is not one file of plain lines ends the run with a message.
std::string write_database_part(const run_settings& s, const char* name);

#endif
