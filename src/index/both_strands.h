// The other strand of DNA records: every string followed by its reverse
// complement.
#ifndef STRMINE_INDEX_BOTH_STRANDS_H
#define STRMINE_INDEX_BOTH_STRANDS_H

#include <array>
#include <cstdint>
#include <string>

// The complement of every byte: A-T, C-G, R-Y, K-M, B-V, D-H, and S, W, N
// themselves, in either case, lower case kept lower; SEPARATOR and the break
// bytes stand for themselves (so that the other strand breaks where this one
// does); 0 for a byte without a complement.
std::array<unsigned char, 256> complement_table(const std::string& break_at);

// Offset of the first byte of t[0..len) without a complement, or -1.
int64_t first_without_complement(const unsigned char* t, int64_t len, const std::array<unsigned char, 256>& table);

// T[0..len) holds strings each followed by SEPARATOR, every byte with a
// complement, and T has room for 2 len bytes: afterwards T[0..2 len) holds
// every string, SEPARATOR, its reverse complement, SEPARATOR.
void add_reverse_complements(unsigned char* T, int64_t len, const std::array<unsigned char, 256>& table);

#endif
