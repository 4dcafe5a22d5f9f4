/*
 * Reads back the gap and code pairs stored on disk, works out the same pairs by brute force from a
 * database and a later text, and reports where two such lists part. A test can hold the records
 * read against naive_records or the fixed lists in known_match_cases. In each list, entry j
 * belongs to the suffix starting at byte j of the later text.
 */
#include "match_records.h"

#include <algorithm>
#include <cstring>

#include "naive_index.h"
#include "test_support.h"

std::vector<record> records_in_file() {
  std::string bytes = read_file("merge.tmp");
  std::vector<record> records(bytes.size() / 8);
  memcpy(records.data(), bytes.data(), 8 * records.size());
  return records;
}

std::string first_difference(const std::vector<record>& want, const std::vector<record>& got) {
  if (want.size() != got.size())
    return "record counts " + std::to_string(want.size()) + " and " + std::to_string(got.size());
  for (size_t j = 0; j < want.size(); j++)
    if (want[j].gap != got[j].gap || want[j].code != got[j].code)
      return "suffix " + std::to_string(j) + ": want (" + std::to_string(want[j].gap) + ", " +
             std::to_string(want[j].code) + "), got (" + std::to_string(got[j].gap) + ", " +
             std::to_string(got[j].code) + ")";
  return "";
}

// Equal leading bytes of x and y, the terminator not counted.
static int common_prefix(const std::string& x, const std::string& y) {
  size_t k = 0;
  while (k < x.size() && k < y.size() && x[k] == y[k] && x[k] != '\0') k++;
  return (int)k;
}

std::vector<record> naive_records(const database* D, const std::string& later) {
  const int N = D->n, n = (int)later.size();
  std::vector<std::string> sorted;
  for (int k = 0; k < N; k++) sorted.push_back(std::string((const char*)D->T.at + D->SA[k], N - D->SA[k]));
  std::vector<record> records;
  for (int j = 0; j < n - 1; j++) {
    std::string x = later.substr(j);
    // The smallest result suffix is the terminator alone and x starts with a byte above it, so p
    // is at least 1 and sorted[p - 1] exists.
    int p = std::upper_bound(sorted.begin(), sorted.end(), x) - sorted.begin();
    int before = common_prefix(x, sorted[p - 1]);
    // Past the last suffix there is no neighbour; -1 lets even a before of 0 win.
    int after = p < N ? common_prefix(x, sorted[p]) : -1;
    bool tie = x == sorted[p - 1];
    // Plain codes end at n - 1 and offset codes start at n + 1, so the two forms never collide.
    // With result "ab" and later "b", n is 2 and the suffix ties at gap 3 with code 2 + 1 + 1 = 4.
    records.push_back({p, tie || before > after ? n + 1 + before : after});
  }
  return records;
}

std::string with_terminator(const char* s) { return std::string(s) + '\0'; }

const std::vector<known_match_case>& known_match_cases() {
  static const std::vector<known_match_case> cases = {
      {"lines ab, b against lines b, ab", text_of_lines({"ab", "b"}), text_of_lines({"b", "ab"}),
       {{5, 2}, {2, 1}, {3, 3}, {5, 9}, {2, 8}}},
      {"one-byte later text equal to a result suffix", with_terminator("ab"), with_terminator("b"), {{3, 4}}},
      {"proper prefix of result suffixes", with_terminator("abc"), with_terminator("ab"), {{1, 2}, {2, 1}}},
      {"bytes above every result byte", text_of_lines({"ab", "b"}), with_terminator("yz"), {{6, 4}, {6, 4}}},
  };
  return cases;
}
