// The scratch space a run needs at its peak, and the check before the first
// stage that the scratch directory has it free.
#ifndef STRMINE_APP_SCRATCH_SPACE_H
#define STRMINE_APP_SCRATCH_SPACE_H

#include <cstdint>
#include <string>
#include <vector>

#include "app/init_file.h"
#include "base/run_settings.h"

// What the space check knows of a database before it is read.
struct database_space {
  int64_t bytes;             // its size, as its text will hold it
  bool grouped = false;      // its strings grouped into samples: the sample of every string in so_
  int64_t name_bytes = 0;    // at most this many bytes of sample names in sn_; 0 when none are kept
};

// Bytes that the scratch files of a run over these databases (in init-file
// order) occupy at the peak of the run, with the output modes of s, every
// file counted in whole blocks of `block` bytes; room is the bytes behind
// each text for the suffix sorter. The closure offers of --closed count at
// the most that the text allows; the frequency steps are not counted: a
// full disk is reported when they are made.
int64_t scratch_space_needed(const std::vector<database_space>& databases, const run_settings& s, int room,
                             int64_t block);

// bytes in GB (10^9 bytes) as the report prints them: one decimal, and
// below 1 GB as many as show two significant digits ("12.5", "0.25",
// "0.0031"); rounded up or down to the last digit shown.
std::string gigabytes(int64_t bytes, bool round_up);

// Ends the run with "not enough space in <dir>: the run needs about <X> GB,
// <Y> GB are free" when the peak of the run over these databases does
// not fit in the free space of the scratch directory. Creates nothing.
void check_scratch_space(const run_settings& s, const std::vector<database_space>& databases);

#endif
