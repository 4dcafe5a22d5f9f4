#ifndef STRMINE_SUFFIXLINKS_H
#define STRMINE_SUFFIXLINKS_H
#include "datastructures.h"

// Registers every lcp-interval in D->sl (stack qr of stack_size+3 ints), on
// up to settings.threads threads.
void calculate_sl_array(int* qr, database* D, const run_settings& settings);
// Fills D->sl and D->sr (suffix links of every lcp-interval), on up to
// settings.threads threads.
void calculate_suffixlinks(database* D, const run_settings& settings);
#endif
