// The match file of a later database (or of its part): a header tying it
// to the index and to the database file and options it was read with, then
// the part's frequency steps at the index's suffix-array positions.
#ifndef STRMINE_APP_MATCH_FILE_H
#define STRMINE_APP_MATCH_FILE_H

#include <cstdint>
#include <string>

#include <vector>

#include "base/run_settings.h"
#include "output/part_sums.h"

// The name without folder of the match file of database `name` (of its
// part s.part_k of s.part_n, when s.part_n > 0).
std::string match_file_base(const run_settings& s, const std::string& name);
// The path of the match file of database `name` (of its part s.part_k of
// s.part_n, when s.part_n > 0) in the index directory.
std::string match_path(const run_settings& s, const std::string& name);

// Writes the header, then the `records` packed steps of steps_file
// (output/packed_steps.h), to a temporary name beside path, renamed to path
// when complete; removes steps_file.
void write_match_file(const run_settings& s, const std::string& path, const std::string& database,
                      const std::string& steps_file, int64_t records);

// The match files of the parts of database, found in the index directory
// and checked: every part of one N there once, or the one file of the whole
// database, each belonging to the index and to database as read with s. A
// fault ends the run with a message that names the file.
std::vector<part_steps> match_files_of(const run_settings& s, const std::string& database);

#endif
