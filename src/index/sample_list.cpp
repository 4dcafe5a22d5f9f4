/*
 * Turns the text of a list file into samples with their files, and ends the run at the first
 * fault. Parsing returns faults as strings and opens no file, while loading and checking add the
 * list's name and stop. Checking loads the list first, then looks at every listed file on disk,
 * and compares resolved paths last, once each file is known to exist. Samples keep the order in
 * which their names first appear.
 */
#include "index/sample_list.h"

#include <climits>
#include <cstdlib>
#include <map>
#include <sstream>

#include "base/index_type.h"
#include "base/run_end.h"
#include "index/read_database.h"

static std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  // The slash stays, so "lists/a.txt" gives "lists/" and a path can be appended directly; a list
  // path without a slash gives "", which leaves its files relative to the working directory.
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

static std::string listed_path(const std::string& list_path, const std::string& path) {
  return path[0] == '/' ? path : folder_of(list_path) + path;
}

static std::string at_line(int64_t line, const std::string& what) { return "line " + std::to_string(line) + ": " + what; }

// Names go into the per-sample output, "name:count" separated by spaces
// after " | ".
static bool valid_name(const std::string& name) { return name.find_first_of(":|") == std::string::npos; }

// The files seen so far, each with the line that listed it.
typedef std::map<std::string, int64_t> seen_files;

// Both maps live for one parse: index gives a name's position in out->samples, which stays valid
// when the vector grows, as a pointer would not. On a fault out may be left partly filled.
static std::string add_file(const std::string& name, const std::string& path, int64_t line, int64_t max_samples,
                            std::map<std::string, size_t>* index, seen_files* seen, sample_list* out) {
  if (!valid_name(name)) return at_line(line, "sample name holds ':' or '|': " + name);
  auto earlier = seen->find(path);
  if (earlier != seen->end())
    return at_line(line, "file listed twice: " + path + " (first on line " + std::to_string(earlier->second) + ")");
  (*seen)[path] = line;
  auto known = index->find(name);
  if (known == index->end()) {
    // Only a new name is held to the limit; a known sample can still gain files when the list is
    // full.
    if ((int64_t)out->samples.size() == max_samples)
      return at_line(line, "more samples than the index type holds (" + std::to_string(max_samples) + ")");
    // The size is taken before the push_back below, so it is the new sample's position.
    known = index->emplace(name, out->samples.size()).first;
    out->samples.push_back({name, {}});
  }
  out->samples[known->second].files.push_back({path, line});
  return "";
}

std::string parse_sample_list(const std::string& text, const std::string& list_path, int64_t max_samples,
                              sample_list* out) {
  *out = sample_list();
  std::map<std::string, size_t> index;
  seen_files seen;
  std::istringstream lines(text);
  std::string line;
  // Skipped lines are counted too, so reports match the line numbers an editor shows.
  for (int64_t number = 1; std::getline(lines, line); number++) {
    std::istringstream fields(line);
    std::string name, path, extra;
    // A '#' counts only at the start of the first word: "s1 a.fa # note" fails below as having too
    // many fields.
    if (!(fields >> name) || name[0] == '#') continue;
    if (!(fields >> path)) return at_line(number, "expected <name> <path>");
    if (fields >> extra) return at_line(number, "expected <name> <path>, found more (names and paths hold no whitespace)");
    std::string fault = add_file(name, listed_path(list_path, path), number, max_samples, &index, &seen, out);
    if (!fault.empty()) return fault;
  }
  if (out->samples.empty()) return "the list names no sample";
  return "";
}

[[noreturn]] static void list_error(const char* list_path, const std::string& fault) {
  fatal_error(("bad sample list " + std::string(list_path) + ": " + fault).c_str());
}

void load_sample_list(const char* list_path, sample_list* out) {
  FILE* f = fopen(list_path, "rb");
  if (f == NULL) fatal_file_error("preprocess", list_path);
  std::string text;
  char chunk[65536];
  for (size_t got; (got = fread(chunk, 1, sizeof chunk, f)) > 0;) text.append(chunk, got);
  // Must be asked before fclose, after which f may not be used; fread returns 0 at an error as
  // well as at the end.
  const bool failed = ferror(f) != 0;
  fclose(f);
  if (failed) fatal_file_error("reading input file", list_path);
  const std::string fault = parse_sample_list(text, list_path, IDX_MAX, out);
  if (!fault.empty()) list_error(list_path, fault);
}

// The same file under two paths ("a.fa" and "./a.fa") counts as named twice.
static void check_distinct_files(const char* list_path, const sample_list& list) {
  std::map<std::string, int64_t> real_paths;
  for (const list_sample& sample : list.samples)
    for (const list_file& file : sample.files) {
      char real[PATH_MAX];
      if (realpath(file.path.c_str(), real) == NULL) continue;  // reported as missing before
      // emplace keeps an existing entry, so on a repeat earlier.first still holds the first line.
      auto earlier = real_paths.emplace(real, file.line);
      if (!earlier.second)
        list_error(list_path, at_line(file.line, "file listed twice: " + file.path + " (first on line " +
                                                     std::to_string(earlier.first->second) + ")"));
    }
}

void check_sample_list(const char* list_path) {
  sample_list list;
  load_sample_list(list_path, &list);
  for (const list_sample& sample : list.samples) {
    bool any_bytes = false;
    for (const list_file& file : sample.files) {
      int64_t bytes = 0;
      const std::string fault = database_file_fault(file.path.c_str(), &bytes);
      if (!fault.empty()) list_error(list_path, at_line(file.line, fault));
      any_bytes = any_bytes || bytes > 0;
    }
    // files[0] exists, since add_file gives every new sample its first file at once.
    if (!any_bytes) list_error(list_path, at_line(sample.files[0].line, "sample " + sample.name + " has no sequence"));
  }
  check_distinct_files(list_path, list);
}
