// The init file: read once into memory, every line and every database it
// names checked before the first stage.
#ifndef STRMINE_INIT_FILE_H
#define STRMINE_INIT_FILE_H

#include <cstdint>
#include <string>
#include <vector>

#include "index/database.h"

// One database line.
struct init_line {
  const char* name;  // the database file as written, in the init file's text
  idx_t minf;        // lower and upper bound of its frequency range
  idx_t maxf;
};

struct init_file {
  const char* filename;
  char* text;        // text[0..text_bytes): the whole file, every line closed by a 0 byte
  int64_t text_bytes;  // accounted size of text
  init_line* lines;  // lines[0..count): the database lines in file order
  int count;
};

// Reads filename (a pipe too) into ini and checks it: every line's format
// and bounds, every database file, the scratch-file names the run would
// make, names that would make the run damage a file. The first fault ends
// the run with its report; nothing is created.
void read_init_file(const run_settings& s, const char* filename, init_file* ini);
void release_init_file(init_file* ini);

// Every file the run writes: its scratch files and its log.
std::vector<std::string> run_files(const run_settings& s, const init_file& ini);

#endif
