// The output modes of the command line: a length window, the frequencies of
// every database after each substring, only the closed substrings, and the
// count of what would be printed instead of the substrings.
#ifndef STRMINE_OUTPUT_MODES_H
#define STRMINE_OUTPUT_MODES_H

#include <string>
#include <vector>

#include "index/database.h"
#include "output/closed.h"
#include "output/frequencies.h"

// True when s asks for the output as it is without options.
bool plain_output(const run_settings& s);
// True when the output names the samples that hold each substring (on
// standard output, or in the presence table).
bool per_sample_output(const run_settings& s);
// True when the output needs the frequencies of every database.
bool needs_frequencies(const run_settings& s);

// The lengths lo..hi of result position q that the ranges and the length
// window of s select; false when there is none.
bool selected_range(const database* D, const run_settings& s, idx_t q, idx_t* lo, idx_t* hi);

// Prints what the ranges of the result database D describe, as s selects.
// With frequencies, steps_files names the frequency steps of every database
// in init-file order (first_database_steps and later_database_steps); each
// is removed afterwards. D->T, D->SA, D->a and D->b mapped, and for
// per-sample output D->lcp too. With both strands only the one of a
// substring and its reverse complement that sorts first is printed.
// With closed output, c holds the offers (find_closure), else null.
void print_selected(const database* D, const run_settings& s, const std::vector<std::string>& steps_files,
                    closure* c);

#endif
