// The match file of a later database (or of its part): a header tying it
// to the index and to the database file and options it was read with, then
// the part's frequency steps at the index's suffix-array positions.
#ifndef STRMINE_APP_MATCH_FILE_H
#define STRMINE_APP_MATCH_FILE_H

#include <cstdint>
#include <string>

#include "base/run_settings.h"

// The path of the match file of database `name` in the index directory.
std::string match_path(const run_settings& s, const std::string& name);

// Writes the header, then the steps of steps_file, to a temporary name
// beside path, renamed to path when complete; removes steps_file.
void write_match_file(const run_settings& s, const std::string& path, const std::string& database,
                      const std::string& steps_file);

// Checks that the match file at path belongs to the index and to database
// as read with s; returns where its steps begin. A fault ends the run with
// a message that names the file.
int64_t check_match_file(const run_settings& s, const std::string& path, const std::string& database);

#endif
