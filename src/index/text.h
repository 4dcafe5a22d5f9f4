// Text conventions of a database: the byte that stands for a newline, and
// the room behind a text that the suffix sorter may use.
#ifndef STRMINE_INDEX_TEXT_H
#define STRMINE_INDEX_TEXT_H

#include <atomic>
#include <cstdint>

// Byte that stands for a newline in a database text.
const unsigned char SEPARATOR = 1;

// Bytes behind a text that the suffix sorter may touch; set by text ingestion
// (atomic: two databases may be read at once).
extern std::atomic<int> overshoot;

// Bytes of the text file and its mapping for a text of n bytes, terminator
// included: the text and the sorter's room behind it.
inline int64_t text_file_bytes(int64_t n) { return n + overshoot; }

#endif
