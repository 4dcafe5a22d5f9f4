// The ranges of a later database from the frequency steps of its parts:
// frequencies over disjoint sets of strings add up, and since a prefix's
// frequency does not grow with its length, the lengths of a result position
// whose summed frequency lies in minf..maxf form one interval.
#ifndef STRMINE_OUTPUT_PART_SUMS_H
#define STRMINE_OUTPUT_PART_SUMS_H

#include <cstdint>
#include <string>
#include <vector>

#include "index/database.h"

// A file of packed frequency steps (output/packed_steps.h) whose steps
// begin `first` bytes in.
struct part_steps {
  std::string name;
  int64_t first;
};

// Narrows D->a, D->b to the lengths whose frequency summed over the parts
// lies in minf..maxf; a part has frequency 0 at a position it has no
// steps of, and the steps it has of a position cover every length of D's
// range there.
// With steps_file not empty, the summed steps of D's ranges as they were go
// there, in the format of frequencies.h. D->a and D->b mapped.
void narrow_by_parts(database* D, const std::vector<part_steps>& parts, idx_t minf, idx_t maxf,
                     const std::string& steps_file);

#endif
