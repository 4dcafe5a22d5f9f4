// Databases made of copies of a smaller one. A database of k copies of the
// lines of D, each copy in its own order, holds every substring in exactly k
// times as many lines as D; a run over such copies with every frequency range
// multiplied by its database's k prints what the run over the originals
// prints, and with --counts every frequency multiplied by its k.
#ifndef STRMINE_DATABASE_COPIES_H
#define STRMINE_DATABASE_COPIES_H

#include <cstdint>
#include <string>
#include <vector>

// Writes k copies of the lines of content (database_lines) to path, copy j
// with its lines in an order shuffled by seed and j, every line ended by a
// newline. The file is written as it goes: only content is held. Returns
// the bytes written; on a failed write reports a test failure and returns 0.
uint64_t write_copies(const std::string& path, const std::string& content, int k, unsigned seed);

// One line of --counts output, "<substring>\t<f_1>...\t<f_m>" with m =
// factors.size(), with every f_j multiplied by factors[j]. The substring may
// hold TABs: the counts are the last m fields. A line without m counts comes
// back unchanged with "?" appended, which no run prints.
std::string scale_counts_line(const std::string& line, const std::vector<int>& factors);

// Every line of output through scale_counts_line.
std::string scale_counts(const std::string& output, const std::vector<int>& factors);

// Compares, line by line and without holding either file, the output of a
// run over copies (got_path) with the output of the run over the originals
// (want_path), whose counts (when factors is not empty) are multiplied by
// factors. Returns "" when they agree, else the first difference: its line
// number and both lines. lines receives the number of lines compared.
std::string compare_scaled_files(const std::string& want_path, const std::string& got_path,
                                 const std::vector<int>& factors, uint64_t* lines);

#endif
