#include "index/both_strands.h"

#include <cstring>

#include "index/text.h"

std::array<unsigned char, 256> complement_table(const std::string& break_at) {
  std::array<unsigned char, 256> table{};
  const char* const pairs[] = {"AT", "CG", "RY", "KM", "BV", "DH", "SS", "WW", "NN"};
  for (const char* p : pairs)
    for (int lower = 0; lower < 2; lower++) {
      const unsigned char a = (unsigned char)(p[0] + lower * ('a' - 'A'));
      const unsigned char b = (unsigned char)(p[1] + lower * ('a' - 'A'));
      table[a] = b;
      table[b] = a;
    }
  table[SEPARATOR] = SEPARATOR;
  for (unsigned char c : break_at) table[c] = c;
  return table;
}

int64_t first_without_complement(const unsigned char* t, int64_t len, const std::array<unsigned char, 256>& table) {
  for (int64_t k = 0; k < len; k++)
    if (table[t[k]] == 0) return k;
  return -1;
}

// From the last string to the first: string k, which starts at s, moves to
// 2 s, where everything before it takes twice its room too; what it leaves
// behind belongs to strings already moved.
void add_reverse_complements(unsigned char* T, int64_t len, const std::array<unsigned char, 256>& table) {
  for (int64_t end = len - 1; end >= 0;) {  // T[end] closes the string
    int64_t start = end;
    while (start > 0 && T[start - 1] != SEPARATOR) start--;
    const int64_t m = end - start;
    unsigned char* to = T + 2 * start;
    memmove(to, T + start, (size_t)m);
    to[m] = SEPARATOR;
    for (int64_t k = 0; k < m; k++) to[m + 1 + k] = table[to[m - 1 - k]];
    to[2 * m + 1] = SEPARATOR;
    end = start - 1;
  }
}
