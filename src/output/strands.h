// The output's choice between the two strands of DNA: a substring and its
// reverse complement have the same frequencies when every record is
// followed by its reverse complement, and only one of them is printed.
#ifndef STRMINE_OUTPUT_STRANDS_H
#define STRMINE_OUTPUT_STRANDS_H

#include "base/index_type.h"

// True when the L bytes at s sort no later than their reverse complement,
// bytes as unsigned values: the one of the pair that is printed (both are
// the same when s is its own reverse complement). s holds only bytes with
// a complement, as a text of both strands does.
bool sorts_before_its_reverse_complement(const unsigned char* s, idx_t L);

#endif
