// The strand choice of the output.
#include "output/strands.h"

namespace {

struct complement_table {
  unsigned char to[256];
  complement_table() {
    for (int c = 0; c < 256; c++) to[c] = (unsigned char)c;
    const char* const pairs[] = {"AT", "CG", "RY", "KM", "BV", "DH", "at", "cg", "ry", "km", "bv", "dh"};
    for (const char* p : pairs) {
      to[(unsigned char)p[0]] = (unsigned char)p[1];
      to[(unsigned char)p[1]] = (unsigned char)p[0];
    }
  }
};

const complement_table COMPLEMENT;

}  // namespace

unsigned char complement_of(unsigned char c) { return COMPLEMENT.to[c]; }

// The first byte where s and its reverse complement differ decides; most
// pairs differ in their first byte.
bool sorts_before_its_reverse_complement(const unsigned char* s, idx_t L) {
  for (idx_t i = 0, j = L - 1; i < j + 1; i++, j--) {
    const unsigned char r = COMPLEMENT.to[s[j]];
    if (s[i] != r) return s[i] < r;
  }
  return true;
}
