// The inline 8-bit coverage counters of this process, which libFuzzer reads
// after every input. A target that runs its input in a forked child copies
// the child's counters back into them.
#ifndef STRMINE_COVERAGE_COUNTERS_H
#define STRMINE_COVERAGE_COUNTERS_H

#include <cstddef>
#include <cstdint>

uint8_t* coverage_counters();
size_t coverage_counter_bytes();

#endif
