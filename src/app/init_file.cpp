// Reading and checking the init file before anything of the run exists.
#include "app/init_file.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/accounting.h"
#include "base/run_end.h"
#include "base/scratch_names.h"
#include "index/read_database.h"
#include "index/sample_list.h"

static const char* const LINE_FORMAT_ERROR = "expected a line <filename> <minf> <maxf>";
// Far beyond any init file.
static const int64_t MAX_INIT_BYTES = 1 << 30;

// ---- reading ----

// Reads all of f into ini->text, closed by a 0 byte; returns its length.
static int64_t read_whole_file(FILE* f, init_file* ini) {
  int64_t cap = 4096, len = 0;
  char* text = (char*)my_malloc(cap);
  for (;;) {
    if (len == cap - 1) {
      if (cap >= MAX_INIT_BYTES) fatal_error(("init file too large: " + std::string(ini->filename)).c_str());
      char* larger = (char*)my_malloc(2 * cap);
      memcpy(larger, text, len);
      my_free(text, cap);
      text = larger;
      cap *= 2;
    }
    size_t got = fread(text + len, 1, cap - 1 - len, f);
    len += (int64_t)got;
    if (got == 0) break;
  }
  if (ferror(f)) fatal_file_error("parse_inifile", ini->filename);
  text[len] = 0;
  ini->text = text;
  ini->text_bytes = cap;
  return len;
}

// Lines of text[0..len): pieces closed by a newline, and a last piece
// without one unless it is empty.
static int count_lines(const char* text, int64_t len) {
  int lines = 0;
  for (int64_t k = 0; k < len; k++)
    if (text[k] == '\n') lines++;
  return lines + (len > 0 && text[len - 1] != '\n' ? 1 : 0);
}

// ---- one line ----

// The report of a line fault, with where it is.
[[noreturn]] static void line_error(const init_file& ini, int line, const std::string& message) {
  fatal_error((message + " (line " + std::to_string(line) + " of " + ini.filename + ")").c_str());
}

// A bound as sscanf's %d reads it: optional whitespace, a sign and digits,
// stopping at the first other byte. Beyond the range of the index type, %d
// would keep only the low bits (4294967298 read as 2); a bound that large
// means the same as IDX_MAX or IDX_MIN, for no database has that many lines,
// so it is clamped. Returns NULL when no number is there, else the first
// byte after it.
static const char* scan_bound(const char* p, idx_t* bound) {
  // strtoll itself saturates beyond the range of long long.
  char* end;
  long long v = strtoll(p, &end, 10);
  if (end == p) return NULL;
  *bound = v > IDX_MAX ? IDX_MAX : v < IDX_MIN ? IDX_MIN : (idx_t)v;
  return end;
}

// Splits the line at p (closed by a 0 byte) into the name and the two
// bounds, closing the name by a 0 byte in place; false when a field is
// missing. Text after the second bound is ignored.
static bool scan_line(char* p, init_line* out) {
  while (isspace((unsigned char)*p)) p++;
  char* name_end = p;
  while (*name_end != 0 && !isspace((unsigned char)*name_end)) name_end++;
  if (name_end == p) return false;
  const char* after = scan_bound(name_end, &out->minf);
  if (after == NULL || scan_bound(after, &out->maxf) == NULL) return false;
  *name_end = 0;
  out->name = p;
  return true;
}

// The file system's limit for one name in the scratch directory.
static size_t scratch_name_max(const run_settings& s) {
  long max = pathconf(s.scratch_dir.empty() ? "." : s.scratch_dir.c_str(), _PC_NAME_MAX);
  return max > 0 ? (size_t)max : NAME_MAX;
}

static bool scratch_names_fit(const run_settings& s, const char* name) {
  if (longest_scratch_base_name(name) > scratch_name_max(s)) return false;
  for (const std::string& f : scratch_file_names(s, name))
    if (f.size() >= PATH_MAX) return false;
  return true;
}

// Parses and checks line `number` at p into out.
static void check_line(const run_settings& s, const init_file& ini, int number, char* p, init_line* out) {
  if (!scan_line(p, out)) line_error(ini, number, LINE_FORMAT_ERROR);
  if (out->minf < 0) line_error(ini, number, "minf should be >= 0");
  if (out->maxf < out->minf) line_error(ini, number, "maxf should be >= minf");
  check_database_file(out->name);
  if (!scratch_names_fit(s, out->name))
    line_error(ini, number, std::string("database name too long for its scratch files: ") + out->name);
}

// ---- names across lines ----

// Absolute form of path with symbolic links resolved as far as it exists.
static std::string resolved_path(const std::string& path) {
  char real[PATH_MAX];
  if (realpath(path.c_str(), real) != NULL) return real;
  // The file does not exist (yet): resolve its folder.
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  if (folder.empty()) folder = "/";
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  if (realpath(folder.c_str(), real) == NULL) return path;
  return std::string(real) + "/" + base;
}

// The same file named twice, or two names that give the same scratch files
// (data/x.txt and data_x.txt), would make two databases share their files.
static void check_repeated_names(const run_settings& s, const init_file& ini) {
  for (int k = 0; k < ini.count; k++)
    for (int m = 0; m < k; m++) {
      const char* later = ini.lines[k].name;
      const char* earlier = ini.lines[m].name;
      if (resolved_path(later) == resolved_path(earlier))
        fatal_error((std::string("database named twice: ") + later).c_str());
      if (scratch_file_names(s, later) == scratch_file_names(s, earlier))
        fatal_error(("databases would share their scratch files: " + std::string(earlier) + " and " + later)
                        .c_str());
    }
}

// Every scratch file the run may make, "merge.tmp" included.
static std::vector<std::string> scratch_files(const run_settings& s, const init_file& ini) {
  std::vector<std::string> files = {match_file_name(s)};
  for (int k = 0; k < ini.count; k++) {
    for (const std::string& f : scratch_file_names(s, ini.lines[k].name)) files.push_back(f);
    for (const std::string& f : output_file_names(s, ini.lines[k].name)) files.push_back(f);
    for (const std::string& f : work_file_names(s, ini.lines[k].name)) files.push_back(f);
    for (const std::string& f : sample_file_names(s, ini.lines[k].name)) files.push_back(f);
  }
  return files;
}

std::vector<std::string> run_files(const run_settings& s, const init_file& ini) {
  std::vector<std::string> files = scratch_files(s, ini);
  files.push_back(s.log);
  return files;
}

static std::vector<std::string> resolved_paths(std::vector<std::string> files) {
  for (std::string& f : files) f = resolved_path(f);
  return files;
}

static bool contains(const std::vector<std::string>& files, const std::string& f) {
  return std::find(files.begin(), files.end(), f) != files.end();
}

// The files a database line reads: its file, or its list and every file
// the list names.
static void add_read_files(const char* name, std::vector<std::string>* files) {
  if (name[0] != LIST_MARK) {
    files->push_back(name);
    return;
  }
  files->push_back(name + 1);
  sample_list list;
  load_sample_list(name + 1, &list);
  for (const list_sample& sample : list.samples)
    for (const list_file& file : sample.files) files->push_back(file.path);
}

// No database and not the init file may be a file of the run; the log may
// not be a scratch file, which would replace it and remove it at the end;
// the presence table, written at the end, may be none of them.
static void check_overwrites(const run_settings& s, const init_file& ini) {
  const std::vector<std::string> scratch = resolved_paths(scratch_files(s, ini));
  const std::string log = resolved_path(s.log);
  std::vector<std::string> guarded;
  for (int k = 0; k < ini.count; k++) add_read_files(ini.lines[k].name, &guarded);
  guarded.push_back(ini.filename);
  for (const std::string& g : guarded) {
    const std::string r = resolved_path(g);
    if (r == log || contains(scratch, r))
      fatal_error(("database would be overwritten by a scratch file: " + g).c_str());
  }
  if (contains(scratch, log)) fatal_error(("log would be overwritten by a scratch file: " + s.log).c_str());
  if (s.rtab.empty()) return;
  const std::string table = resolved_path(s.rtab);
  if (table == log || contains(scratch, table) || contains(resolved_paths(guarded), table))
    fatal_error(("presence table would overwrite a file of the run: " + s.rtab).c_str());
}

void read_init_file(const run_settings& s, const char* filename, init_file* ini) {
  ini->filename = filename;
  FILE* f = fopen(filename, "r");
  if (f == NULL) fatal_file_error("parse_inifile", filename);
  int64_t len = read_whole_file(f, ini);
  fclose(f);
  int lines = count_lines(ini->text, len);
  if (lines == 0) fatal_error(("init file holds no database line: " + std::string(filename)).c_str());
  ini->lines = (init_line*)my_malloc(lines * (int64_t)sizeof(init_line));
  ini->count = lines;
  // A line's fields end at its newline or at a 0 byte in it, whichever comes first.
  char* p = ini->text;
  char* end = ini->text + len;
  for (int k = 0; k < lines; k++) {
    char* nl = (char*)memchr(p, '\n', end - p);
    if (nl == NULL) nl = end;
    *nl = 0;
    check_line(s, *ini, k + 1, p, &ini->lines[k]);
    p = nl + 1;
  }
  check_repeated_names(s, *ini);
  check_overwrites(s, *ini);
}

void release_init_file(init_file* ini) {
  my_free(ini->lines, ini->count * (int64_t)sizeof(init_line));
  my_free(ini->text, ini->text_bytes);
  ini->lines = NULL;
  ini->text = NULL;
}
