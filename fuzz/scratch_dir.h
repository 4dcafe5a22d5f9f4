// The scratch directory of a fuzzing process, in memory where possible (the
// runs flush their mappings to the files), removed with all it holds when
// the process exits.
#ifndef STRMINE_FUZZ_SCRATCH_DIR_H
#define STRMINE_FUZZ_SCRATCH_DIR_H

#include <string>

// Creates the directory strmine-<target>-XXXXXX under /dev/shm or /tmp and
// returns its path; aborts when neither works.
std::string make_scratch_dir(const char* target);

// Removes path and everything below it, without following links.
void remove_tree(const std::string& path);

#endif
