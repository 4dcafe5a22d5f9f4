// The name of every scratch file of a run, made in one place from the
// scratch directory and the database names.
#ifndef STRMINE_BASE_SCRATCH_NAMES_H
#define STRMINE_BASE_SCRATCH_NAMES_H

#include <cstddef>
#include <string>
#include <vector>

#include "base/run_settings.h"

// The match-record file of a run.
std::string match_file_name(const run_settings& s);
// Scratch files of the output modes, a prefix and the database name: its
// correction sums and its frequency steps, and for closed output, of the
// first database, the offers of frequency sums to shorter substrings.
const char* const OUTPUT_PREFIXES[] = {"cs_", "fs_", "cx_"};
std::string output_file_name(const run_settings& s, const char* prefix, const std::string& db_name);
// The files of every prefix for the database db_name.
std::vector<std::string> output_file_names(const run_settings& s, const std::string& db_name);
// Scratch files of a database whose strings are grouped into samples: the
// sample of every string, and the sample names.
const char* const SAMPLE_PREFIXES[] = {"so_", "sn_"};
std::vector<std::string> sample_file_names(const run_settings& s, const std::string& db_name);
// Scratch files of a run that works from its scratch files, a prefix and
// the database name: the large working arrays of its stages, the correction
// terms, the inverse suffix array of the first database (the matching's;
// the closed output's position of every suffix one on) and the rewrite's
// LCP codes.
const char* const WORK_PREFIXES[] = {"wc_", "wi_", "wr_"};
std::string work_file_name(const run_settings& s, const char* prefix, const std::string& db_name);
std::vector<std::string> work_file_names(const run_settings& s, const std::string& db_name);
// The nine scratch files of a database named db_name as the init file
// writes it: a fixed prefix, then the name with every '/' turned into '_'.
std::vector<std::string> scratch_file_names(const run_settings& s, const std::string& db_name);
// Length of the longest name (without folder) among them.
size_t longest_scratch_base_name(const std::string& db_name);

#endif
