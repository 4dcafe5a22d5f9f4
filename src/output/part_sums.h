// The ranges of a later database from the frequency steps of its parts:
// frequencies over disjoint sets of strings add up, and since a prefix's
// frequency does not grow with its length, the lengths of a result position
// whose summed frequency lies in minf..maxf form one interval.
#ifndef STRMINE_OUTPUT_PART_SUMS_H
#define STRMINE_OUTPUT_PART_SUMS_H

#include <cstdint>
#include <string>
#include <vector>

#include "base/run_settings.h"
#include "index/database.h"
#include "output/packed_steps.h"

// A file of packed frequency steps (output/packed_steps.h) whose steps
// begin `first` bytes in, with records to start reading at in increasing q.
struct part_steps {
  std::string name;
  int64_t first;
  std::vector<step_seek> seeks;
};

// Narrows D->a, D->b to the lengths whose frequency summed over the parts
// lies in minf..maxf; a part has frequency 0 at a position it has no
// steps of, and the steps it has of a position cover every length of D's
// range there.
// With steps_file not empty, the summed steps of D's ranges as they were go
// there, in the format of frequencies.h. D->a and D->b mapped. Stretches
// of the positions are narrowed on the threads of s, each reading the
// parts from the records to start at before it.
void narrow_by_parts(database* D, const std::vector<part_steps>& parts, idx_t minf, idx_t maxf,
                     const std::string& steps_file, const run_settings& s);

#endif
