// The records of "merge.tmp" as the tests read them, a plain placement of
// every later suffix to compare them with, and worked examples for both
// matching methods.
#ifndef STRMINE_TESTS_MATCH_RECORDS_H
#define STRMINE_TESTS_MATCH_RECORDS_H

#include <string>
#include <vector>

#include "index/database.h"

struct record {
  int gap;
  int code;
};

// The records of "merge.tmp" in the working directory.
std::vector<record> records_in_file();
// First record where got differs from want, with both; "" if none.
std::string first_difference(const std::vector<record>& want, const std::vector<record>& got);
// Every later suffix but the terminator alone placed among the sorted
// result suffixes of D by plain comparison (an equal suffix after the
// result's), with its code: the offset form for a tie or when the suffix
// before the gap shares more, else the plain form.
std::vector<record> naive_records(const database* D, const std::string& later);

// s and its terminator, a text of its own.
std::string with_terminator(const char* s);

// A result text, a later text and the records of the later suffixes.
struct known_match_case {
  const char* name;
  std::string result;
  std::string later;
  std::vector<record> records;
};
const std::vector<known_match_case>& known_match_cases();

#endif
