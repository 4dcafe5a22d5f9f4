// Cutting a database of lines into parts.
#include "app/database_part.h"

#include <cstdio>
#include <vector>

#include "base/run_end.h"
#include "base/scratch_file.h"
#include "index/gzip_input.h"
#include "index/record_formats.h"

static std::string file_contents(const char* name) {
  FILE* f = fopen(name, "rb");
  if (f == NULL) fatal_file_error("open file", name);
  std::string bytes;
  char buf[1 << 16];
  for (size_t got; (got = fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, got);
  if (ferror(f)) fatal_file_error("read", name);
  fclose(f);
  return bytes;
}

// Whether the bytes are read as plain lines with the settings s.
static bool plain_lines(const run_settings& s, const std::string& bytes) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
  // Gzip data is refused even under FORMAT_LINES: the cuts are made at newlines of the raw bytes.
  if (is_gzip(p, (int64_t)bytes.size())) return false;
  if (s.format == FORMAT_AUTO) return detect_format(p, (int64_t)bytes.size()) == FORMAT_LINES;
  return s.format == FORMAT_LINES;
}

// The offsets where lines begin, and the end of the bytes last.
static std::vector<size_t> line_starts(const std::string& bytes) {
  std::vector<size_t> starts;
  for (size_t at = 0; at < bytes.size();) {
    starts.push_back(at);
    const size_t newline = bytes.find('\n', at);
    // A last line without a newline counts, and a final newline opens no empty line: ab, newline,
    // cd gives 0, 3, 5.
    at = newline == std::string::npos ? bytes.size() : newline + 1;
  }
  starts.push_back(bytes.size());
  return starts;
}

std::string write_database_part(const run_settings& s, const char* name) {
  if (name[0] == '@')
    fatal_error(("--part needs a database of plain lines, not a list of samples: " + std::string(name)).c_str());
  const std::string bytes = file_contents(name);
  if (!plain_lines(s, bytes)) fatal_error(("--part needs a database of plain lines: " + std::string(name)).c_str());
  const std::vector<size_t> starts = line_starts(bytes);
  const int64_t lines = (int64_t)starts.size() - 1;
  // The end of part K is the start of part K + 1, so the parts neither overlap nor leave a gap: 10
  // lines in 3 parts give 0-3, 3-6 and 6-10, ends excluded.
  const int64_t first = lines * (s.part_k - 1) / s.part_n, end = lines * s.part_k / s.part_n;
  // With fewer lines than parts some are empty: part 1 of 3 of 2 lines runs from 0 to 0.
  if (first == end) return "";
  std::string flat = name;
  for (char& c : flat)
    if (c == '/') c = '_';
  const std::string base = "part_" + flat + s.job_tag;
  const std::string path = s.scratch_dir.empty() ? base : s.scratch_dir + "/" + base;
  // Registered before fopen creates it, so the file never exists unregistered.
  register_scratch_file(path.c_str());
  FILE* f = fopen(path.c_str(), "wb");
  if (f == NULL) fatal_file_error("open file", path.c_str());
  const size_t from = starts[first], to = starts[end];
  const bool written = fwrite(bytes.data() + from, 1, to - from, f) == to - from;
  // fclose writes out what is still buffered, so it can fail after a full fwrite.
  if (fclose(f) != 0 || !written) fatal_file_error("write", path.c_str());
  return path;
}
