// The output modes of the command line: a length window, the frequencies of
// every database after each substring, and the count of what would be
// printed instead of the substrings.
#ifndef STRMINE_OUTPUT_MODES_H
#define STRMINE_OUTPUT_MODES_H

#include <string>
#include <vector>

#include "datastructures.h"

// True when s asks for the output as it is without options.
bool plain_output(const run_settings& s);
// True when the output needs the frequencies of every database.
bool needs_frequencies(const run_settings& s);

// Prints what the ranges of the result database D describe, as s selects.
// With frequencies, steps_files names the frequency steps of every database
// in init-file order (first_database_steps and later_database_steps); each
// is removed afterwards. D->T, D->SA, D->a and D->b mapped.
void print_selected(const database* D, const run_settings& s, const std::vector<std::string>& steps_files);

#endif
