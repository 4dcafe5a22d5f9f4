// The strand choice of the output.
#include "output/strands.h"

#include <array>

#include "index/both_strands.h"

static const std::array<unsigned char, 256> COMPLEMENT = complement_table("");

// The first byte where s and its reverse complement differ decides; most
// pairs differ in their first byte. Past the middle the bytes compared are
// those before it again, complemented.
bool sorts_before_its_reverse_complement(const unsigned char* s, idx_t L) {
  for (idx_t i = 0, j = L - 1; i <= j; i++, j--) {
    const unsigned char r = COMPLEMENT[s[j]];
    if (s[i] != r) return s[i] < r;
  }
  return true;
}
