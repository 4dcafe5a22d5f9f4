// Compiled without coverage instrumentation: the coverage pass declares the
// section bounds itself in every instrumented file and renames any second
// declaration of them.
#include "coverage_counters.h"

extern "C" uint8_t __start___sancov_cntrs[] __attribute__((weak));
extern "C" uint8_t __stop___sancov_cntrs[] __attribute__((weak));

uint8_t* coverage_counters() { return __start___sancov_cntrs; }

size_t coverage_counter_bytes() { return (size_t)(__stop___sancov_cntrs - __start___sancov_cntrs); }
