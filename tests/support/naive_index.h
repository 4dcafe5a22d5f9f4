// Naive reference index for the tests: texts, a suffix array by plain sorting,
// an LCP array by direct comparison, the lcp-intervals with their children,
// and prefix search by direct comparison. Quadratic, meant for small texts.
#ifndef STRMINE_NAIVE_INDEX_H
#define STRMINE_NAIVE_INDEX_H

#include <string>
#include <utility>
#include <vector>

#include "index/database.h"

// The text of a database with these lines: every line followed by SEPARATOR,
// then the closing 0 byte.
std::string text_of_lines(const std::vector<std::string>& lines);

// The text a database file with this content becomes: every newline turned
// into SEPARATOR, then the closing 0 byte.
std::string database_text(const std::string& content);

// String number of every position of database_text(content): the newlines
// before it (the closing 0 gets the number of newlines in content).
std::vector<int> naive_string_numbers(const std::string& content);

// length bytes drawn from alphabet (any bytes, 0 included) by a generator
// seeded with seed.
std::string random_bytes(unsigned seed, const std::string& alphabet, int length);

// random_bytes, then the closing 0 byte. alphabet must not hold the byte 0.
std::string random_text(unsigned seed, const std::string& alphabet, int length);

// The text of lines random lines over alphabet: line k holds
// (seed + length_step * k) % length_bound bytes drawn with seed seed * 31 + k.
std::string random_lines(unsigned seed, const std::string& alphabet, int lines, int length_step,
                         int length_bound);

// A family of random database contents: its name and the bytes drawn.
struct alphabet_kind {
  const char* label;
  std::string alphabet;
};

// Random database content with the description to print when a check on it
// fails, and the seed it was drawn with.
struct random_case {
  std::string name;  // "<label>, length <length>, seed <seed>"
  std::string content;
  unsigned seed;
};

// For every kind and every length: length bytes of the kind's alphabet drawn
// with seed multiplier * length + the alphabet's size.
std::vector<random_case> random_cases(const std::vector<alphabet_kind>& kinds, const std::vector<int>& lengths,
                                      unsigned multiplier);

// A text with the description to print when a check on it fails.
struct sample_text {
  std::string name;  // family, seed and length
  std::string text;  // ends with its only 0 byte
};

// Fixed texts over binary and 4-letter alphabets, one repeated byte (lengths
// 1..50 and one long run), many distinct bytes including bytes >= 0x80, texts
// with SEPARATOR line ends, and one-byte texts (n = 2).
std::vector<sample_text> sample_texts();

// All suffixes of x (any bytes) sorted as unsigned byte strings; a proper
// prefix sorts first.
std::vector<int> naive_suffix_array(const std::vector<unsigned char>& x);

// lcp[k]: equal bytes at the starts of the suffixes sa[k-1] and sa[k] of x;
// lcp[0] = 0.
std::vector<int> naive_lcp(const std::vector<unsigned char>& x, const std::vector<int>& sa);

// A heap record with n, T (the text, then zero padding of at least 8 bytes),
// SA and lcp of text; every other field is 0 or null. text must end with its
// only 0 byte. Release it with release_naive_database.
database* naive_database(const std::string& text);

// Gives D heap arrays childtab, sl and sr of n entries with every byte set to
// fill, as the result database has them before its navigation is built.
void add_result_arrays(database* D, unsigned char fill);

// Frees every array of D that is not null (each must come from malloc, as
// those of naive_database and add_result_arrays do) and D itself.
void release_naive_database(database* D);

// The result database of naive_database(text) with its child table and
// suffix links built by the stages (over arrays filled with 0xA5 first).
database* result_database(const std::string& text);

// Moves the heap array of f, bytes long, into f's backing file, mapped shared.
void back_array_by_file(mapped_file* f, int64_t bytes);
// Moves D's heap LCP array into the backing file "lcp_later", mapped shared,
// as preprocess leaves a later database (rewrite unmaps it and maps it again).
void back_lcp_by_file(database* D);

// Unmaps the LCP array of back_lcp_by_file and removes its file; D->lcp is
// null afterwards.
void release_lcp_file(database* D);

// One lcp-interval [lb..rb] with l-value l and its child intervals, as
// (left, right) bounds from left to right; leaves are children too.
struct naive_interval {
  int lb;
  int rb;
  int l;
  std::vector<std::pair<int, int>> children;
};

// Every lcp-interval of D (root included) from its lcp array, ordered by left
// bound and, for equal left bounds, outermost first (a pre-order).
std::vector<naive_interval> naive_intervals(const database* D);

// The suffix-array positions whose suffixes start with w: [*first..*last];
// when there is none, *last = *first - 1 and *first is the insertion gap
// (w sorts after position *first - 1 and before *first).
void naive_prefix_range(const database* D, const std::string& w, int* first, int* last);

#endif
