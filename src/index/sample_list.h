// List files: an init-file line whose file name starts with '@' names a list
// of samples, "<name> <path>" a line. A name on several lines groups their
// files into one sample; paths are relative to the list's folder; '#'
// comment lines and blank lines are skipped.
#ifndef STRMINE_INDEX_SAMPLE_LIST_H
#define STRMINE_INDEX_SAMPLE_LIST_H

#include <cstdint>
#include <string>
#include <vector>

// One file of a sample, and the list line that names it.
struct list_file {
  std::string path;
  int64_t line;
};

struct list_sample {
  std::string name;
  std::vector<list_file> files;  // in list order; files[0].line is the sample's first line
};

// The samples in the order of their first lines.
struct sample_list {
  std::vector<list_sample> samples;
};

// Parses the text of the list file list_path into out. A fault returns its
// report without the list's name, "line 3: ..."; "" when the list is sound.
std::string parse_sample_list(const std::string& text, const std::string& list_path, int64_t max_samples,
                              sample_list* out);

// Reads the list file, or ends the run with the report of its first fault,
// naming the list and the line: a missing or unreadable file, a file named
// twice, a bad name, no samples, more samples than the index type holds.
void load_sample_list(const char* list_path, sample_list* out);
// load_sample_list, and every listed file is a readable regular file within
// the size limit, every sample has a file that is not empty.
void check_sample_list(const char* list_path);

#endif
