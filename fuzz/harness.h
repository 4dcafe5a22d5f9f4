// What both fuzz targets need around a run: a scratch directory, in memory
// where possible (the runs flush their mappings to the files) and removed
// with all it holds when the process exits, and a report for the target's
// own failures.
#ifndef STRMINE_FUZZ_HARNESS_H
#define STRMINE_FUZZ_HARNESS_H

#include <string>

// Creates the directory strmine-<target>-XXXXXX under /dev/shm or /tmp and
// returns its path.
std::string make_scratch_dir(const char* target);

// Removes path and everything below it, without following links.
void remove_tree(const std::string& path);

// A system call of the target itself failed: reports what with errno's text
// and aborts, which libFuzzer records as a finding.
[[noreturn]] void harness_failed(const char* what);

#endif
