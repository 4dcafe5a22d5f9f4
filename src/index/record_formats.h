// The records of a database file's bytes: plain lines, FASTA or FASTQ,
// turned into the strings of a text in place. Pure functions of a buffer,
// so that they run alike on a file's bytes and on a fuzzer's input.
#ifndef STRMINE_INDEX_RECORD_FORMATS_H
#define STRMINE_INDEX_RECORD_FORMATS_H

#include <cstdint>
#include <string>
#include <vector>

#include "base/run_settings.h"

// A FASTA or FASTQ record's name, the first word of its header, and the
// header's line number (from 1).
struct record_name {
  std::string name;
  int64_t line;
};

// What a parse made of its buffer. A fault leaves error set, and where
// saying where it is ("line 7", "at offset 12").
struct parsed_records {
  int64_t bytes = 0;    // bytes of text at the buffer's front
  int64_t records = 0;  // strings among them
  bool last_open = false;  // the last string is not followed by SEPARATOR (lines without a final newline)
  std::string error;
  std::string where;
};

// The format of a file whose first bytes are in[0..len): a leading '>' is
// FASTA, a leading '@' with a third line that starts with '+' FASTQ,
// anything else plain lines.
record_format detect_format(const unsigned char* in, int64_t len);

// Rewrites buf[0..len) in place into text, every string followed by
// SEPARATOR: for lines every newline becomes SEPARATOR and nothing else
// changes; for FASTA and FASTQ a record's sequence is its string, a carriage
// return before a line end is dropped, headers go and names, when not null,
// receives every record's name. The bytes 0 and 1 in a string are a fault.
parsed_records parse_records(record_format format, unsigned char* buf, int64_t len,
                             std::vector<record_name>* names);

#endif
