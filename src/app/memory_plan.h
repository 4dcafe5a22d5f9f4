// Whether a run fits in memory: the anonymous memory its largest stage needs,
// estimated from the sizes of its databases before the first stage, against
// what the run may have.
#ifndef STRMINE_APP_MEMORY_PLAN_H
#define STRMINE_APP_MEMORY_PLAN_H

#include <cstdint>
#include <string>
#include <vector>

#include "base/run_settings.h"

struct memory_plan {
  int64_t need;    // bytes of heap blocks and private copies at the run's peak
  int64_t budget;  // bytes the run may have of them
};

// The peak of a run with databases of these byte sizes, in init-file order,
// that holds its arrays in memory.
int64_t memory_need(const std::vector<int64_t>& db_bytes, const run_settings& s);
// A run that would not fit works from its scratch files.
bool works_from_files(const memory_plan& p);
// The line that tells so on standard error.
std::string memory_note(const memory_plan& p);

#endif
