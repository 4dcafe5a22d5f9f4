// The run driver: reads the init file line by line and runs the pipeline,
// mapping and unmapping the arrays of the two records around every stage.
#include "driver.h"

#include <cassert>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "childtab.h"
#include "correction_terms.h"
#include "datastructures.h"
#include "globals.h"
#include "match.h"
#include "merge.h"
#include "preprocess.h"
#include "read_database.h"
#include "relevant_intervals.h"
#include "rewrite.h"
#include "suffixlinks.h"

static const char* LINE_FORMAT_ERROR = "expected a line <filename> <minf> <maxf>";
static const int LINE_BUFFER = 100;

// Prefixes of every backing file formed from a database name.
static const char* const SCRATCH_PREFIXES[] = {"t_", "sa_", "lcp_", "a_", "b_",
                                               "c_", "sl_", "sr_", "ch_"};
// Scratch files of the run that do not depend on a database name.
static const char* const FIXED_SCRATCH_FILES[] = {"merge.tmp", "progress.txt"};

enum line_read { LINE_END_OF_FILE, LINE_READ, LINE_TOO_LONG };

// Reads the next init-file line into buf. A line that does not fit in the
// buffer is LINE_TOO_LONG: its pieces must not be read as separate lines.
static line_read read_line(FILE* f, char* buf) {
  if (fgets(buf, LINE_BUFFER, f) == NULL) return LINE_END_OF_FILE;
  size_t len = strlen(buf);
  if (len == (size_t)LINE_BUFFER - 1 && buf[len - 1] != '\n') {
    int next = fgetc(f);
    if (next != EOF) return LINE_TOO_LONG;
  }
  return LINE_READ;
}

// ---- checks on the init file's names, before anything is created ----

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

// A bound as sscanf's %d reads it: optional whitespace, a sign and digits,
// stopping at the first other byte. Beyond the range of int, %d would keep
// only the low bits (4294967298 read as 2); a bound that large means the same
// as INT_MAX or INT_MIN, for no database has that many lines, so it is
// clamped. Returns NULL when no number is there, else the first byte after it.
static const char* scan_bound(const char* p, int* bound) {
  // strtoll itself saturates beyond the range of long long.
  char* end;
  long long v = strtoll(p, &end, 10);
  if (end == p) return NULL;
  *bound = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : (int)v;
  return end;
}

// Splits an init-file line into the name and the two bounds; false when a
// field is missing. Text after the second bound is ignored.
static bool scan_line(const char* buf, char* name, int* minf, int* maxf) {
  int after_name = 0;
  if (sscanf(buf, "%99s%n", name, &after_name) < 1) return false;
  const char* p = scan_bound(buf + after_name, minf);
  return p != NULL && scan_bound(p, maxf) != NULL;
}

static std::string scratch_name(const char* prefix, const std::string& dbname) {
  std::string name = std::string(prefix) + dbname;
  for (char& ch : name)
    if (ch == '/') ch = '_';
  return name;
}

// Database names of the lines that parse, up to the first that does not
// (the run reports that one when it reaches it).
static std::vector<std::string> database_names(FILE* f) {
  std::vector<std::string> names;
  char buf[LINE_BUFFER], name[LINE_BUFFER];
  int minf, maxf;
  while (read_line(f, buf) == LINE_READ && scan_line(buf, name, &minf, &maxf))
    names.push_back(name);
  return names;
}

// The same file named twice, or two names that give the same backing files
// (data/x.txt and data_x.txt), would make two databases share their files.
static void check_repeated_names(const std::vector<std::string>& names) {
  for (size_t k = 0; k < names.size(); k++)
    for (size_t m = 0; m < k; m++) {
      if (resolved_path(names[k]) == resolved_path(names[m]))
        fatal_error(("database named twice: " + names[k]).c_str());
      if (scratch_name("", names[k]) == scratch_name("", names[m]))
        fatal_error(("databases would share their scratch files: " + names[m] + " and " + names[k])
                        .c_str());
    }
}

// Every file the run creates and removes, resolved.
static std::vector<std::string> scratch_files(const std::vector<std::string>& names) {
  std::vector<std::string> scratch;
  for (const char* fixed : FIXED_SCRATCH_FILES) scratch.push_back(resolved_path(fixed));
  for (const std::string& n : names)
    for (const char* prefix : SCRATCH_PREFIXES) scratch.push_back(resolved_path(scratch_name(prefix, n)));
  return scratch;
}

void check_inifile_names(const char* filename) {
  FILE* f = fopen(filename, "r");
  if (f == NULL) return;  // reported by parse_inifile
  std::vector<std::string> names = database_names(f);
  fclose(f);
  check_repeated_names(names);
  std::vector<std::string> scratch = scratch_files(names);
  std::vector<std::string> guarded = names;
  guarded.push_back(filename);
  for (const std::string& g : guarded) {
    std::string r = resolved_path(g);
    for (const std::string& s : scratch)
      if (s == r) fatal_error(("database would be overwritten by a scratch file: " + g).c_str());
  }
}

// ---- mapping helpers ----

static int int_bytes(const database* D) { return 4 * D->n; }
static int text_bytes(const database* D) { return D->n + overshoot; }

static void map_array(int** ptr, int fd, int size, int mode) { *ptr = my_mmap(fd, size, mode); }

static void map_text(database* D) { D->T = (unsigned char*)my_mmap(D->t_fd, text_bytes(D), MAP_PRIVATE); }

static void flush_unmap(void** ptr, int size) {
  my_msync(*ptr, size);
  my_munmap(*ptr, size);
  *ptr = NULL;
}

// Flushes and unmaps an integer array of D if it is mapped.
static void release_if_mapped(int** ptr, const database* D) {
  if (*ptr != NULL) flush_unmap((void**)ptr, int_bytes(D));
}

static void release_childtab_if_mapped(database* D) {
  if (D->childtab != NULL) flush_unmap((void**)&D->childtab, int_bytes(D));
}

// ---- phases ----

static void matching_phase(database* res, database* cur) {
  release_if_mapped(&res->a, res);
  release_if_mapped(&res->b, res);
  if (res->SA == NULL) map_array(&res->SA, res->sa_fd, int_bytes(res), MAP_PRIVATE);
  if (res->sl == NULL) map_array(&res->sl, res->sl_fd, int_bytes(res), MAP_PRIVATE);
  if (res->sr == NULL) map_array(&res->sr, res->sr_fd, int_bytes(res), MAP_PRIVATE);
  if (res->childtab == NULL) res->childtab = (child*)my_mmap(res->ch_fd, int_bytes(res), MAP_PRIVATE);
  if (res->T == NULL) map_text(res);
  assert(res->c == NULL && res->lcp != NULL);
  do_match(res, cur->T, cur->n);
  print_progress("do_match");
  flush_unmap((void**)&res->sl, int_bytes(res));
  flush_unmap((void**)&res->sr, int_bytes(res));
  flush_unmap((void**)&res->childtab, int_bytes(res));
  flush_unmap((void**)&res->T, text_bytes(res));
  assert(res->SA != NULL);
  flush_unmap((void**)&res->SA, int_bytes(res));
  assert(res->lcp != NULL);
  flush_unmap((void**)&res->lcp, int_bytes(res));
}

static void rewrite_phase(database* res, database* cur) {
  map_array(&res->c, res->c_fd, 4 * (res->n + 1), MAP_SHARED);
  my_munmap(cur->a, int_bytes(cur));  // its backing file keeps the ranks
  cur->a = NULL;
  rewrite(cur, res->n, res->c);
  print_progress("rewrite");
  map_array(&cur->a, cur->a_fd, int_bytes(cur), MAP_SHARED);
  flush_unmap((void**)&res->c, 4 * (res->n + 1));
}

static void merge_phase(database* res, database* cur) {
  assert(cur->SA != NULL);
  flush_unmap((void**)&cur->SA, int_bytes(cur));
  my_munmap(cur->lcp, int_bytes(cur));
  cur->lcp = NULL;
  assert(cur->T == NULL);
  map_array(&res->a, res->a_fd, int_bytes(res), MAP_SHARED);
  map_array(&res->b, res->b_fd, int_bytes(res), MAP_SHARED);
  map_array(&res->lcp, res->lcp_fd, int_bytes(res), MAP_SHARED);
  merge(res, cur);
  print_progress("merge");
  flush_unmap((void**)&res->a, int_bytes(res));
  flush_unmap((void**)&res->b, int_bytes(res));
  res->c = NULL;
  delete_database(cur);
}

static void first_database_phase(database* res, database* cur) {
  *res = *cur;
  map_text(res);
  assert(res->a != NULL);
  flush_unmap((void**)&res->a, int_bytes(res));
  assert(res->b != NULL);
  flush_unmap((void**)&res->b, int_bytes(res));
  assert(res->T != NULL && res->lcp != NULL && res->SA != NULL);
  res->c_fd = open_truncate("c_", res->db_name, res->c_filename, 4 * (res->n + 1));
  res->sl_fd = open_truncate("sl_", res->db_name, res->sl_filename, int_bytes(res));
  res->sr_fd = open_truncate("sr_", res->db_name, res->sr_filename, int_bytes(res));
  res->ch_fd = open_truncate("ch_", res->db_name, res->ch_filename, int_bytes(res));
  res->childtab = (child*)my_mmap(res->ch_fd, int_bytes(res), MAP_SHARED);
  create_childtab(res, run_settings());
  print_progress("calculate childtab");
  map_array(&res->sl, res->sl_fd, int_bytes(res), MAP_SHARED);
  map_array(&res->sr, res->sr_fd, int_bytes(res), MAP_SHARED);
  calculate_suffixlinks(res, run_settings());
  print_progress("calculate suffixlinks");
  flush_unmap((void**)&res->childtab, int_bytes(res));
  flush_unmap((void**)&res->sl, int_bytes(res));
  flush_unmap((void**)&res->sr, int_bytes(res));
}

static void end_of_run_phase(database* res) {
  release_if_mapped(&res->sl, res);
  release_if_mapped(&res->sr, res);
  release_childtab_if_mapped(res);
  assert(res->c == NULL);
  close_unlink(res->c_fd, res->c_filename);
  close_unlink(res->ch_fd, res->ch_filename);
  close_unlink(res->sl_fd, res->sl_filename);
  close_unlink(res->sr_fd, res->sr_filename);
  if (res->T == NULL) map_text(res);
  if (res->b == NULL) map_array(&res->b, res->b_fd, int_bytes(res), MAP_SHARED);
  if (res->SA == NULL) map_array(&res->SA, res->sa_fd, int_bytes(res), MAP_PRIVATE);
  if (res->a == NULL) map_array(&res->a, res->a_fd, int_bytes(res), MAP_PRIVATE);
  print_results(res);
  print_progress("print results");
  delete_database(res);
}

// Parses and validates one init-file line into name and cur's bounds.
static void parse_line(const char* buf, char* name, database* cur) {
  if (!scan_line(buf, name, &cur->minf, &cur->maxf)) fatal_error(LINE_FORMAT_ERROR);
  snprintf(cur->db_name, sizeof cur->db_name, "%s", name);
  if (cur->minf < 0) fatal_error("minf should be >= 0");
  if (cur->maxf < cur->minf) fatal_error("maxf should be >= minf");
}

void parse_inifile(const char* filename) {
  FILE* inifile = fopen(filename, "r");
  if (inifile == NULL) {
    perror("parse_inifile");
    exit(1);
  }
  database res, cur;
  res.n = 0;
  res.c = NULL;
  cur.c = NULL;
  char buf[LINE_BUFFER], name[LINE_BUFFER];
  for (line_read got; (got = read_line(inifile, buf)) != LINE_END_OF_FILE;) {
    if (got == LINE_TOO_LONG) fatal_error(LINE_FORMAT_ERROR);
    parse_line(buf, name, &cur);
    read_database(name, &cur);
    if (res.n != 0) matching_phase(&res, &cur);
    preprocess(&cur);
    print_progress("preprocess");
    if (res.n != 0) rewrite_phase(&res, &cur);
    int* C = calculate_c(&cur);
    print_progress("calculate correction terms");
    extract_relevant_substrings(&cur, C);
    print_progress("extract relevant substrings");
    my_free(C, 4 * cur.n);
    if (res.n != 0) {
      merge_phase(&res, &cur);
    } else {
      first_database_phase(&res, &cur);
      // Every substring of the first database lies in at least one of its
      // lines, so minf 0 selects what minf 1 does; the merge relies on >= 1.
      if (res.minf == 0) res.minf = 1;
    }
  }
  if (res.n == 0) fatal_error("init file holds no database line");
  end_of_run_phase(&res);
  fclose(inifile);
  assert(curmem == 0);
}
