// The scratch-file names of a database record, and the teardown of its five
// per-database arrays.
#include "datastructures.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdio>

#include "globals.h"

// Prefixes of the nine scratch files of a database, in the order of
// name_fields.
static const char* const SCRATCH_PREFIXES[] = {"t_", "sa_", "lcp_", "a_", "b_", "c_", "sl_", "sr_", "ch_"};
// Taken from the table, so a new prefix also lengthens the loop in name_scratch_files, which then
// needs a matching field there.
static const int SCRATCH_FILES = sizeof SCRATCH_PREFIXES / sizeof SCRATCH_PREFIXES[0];

// With no folder set the bare name is returned, since joining with "/" would point at the root
// directory.
static std::string in_scratch_dir(const run_settings& s, const std::string& base) {
  return s.scratch_dir.empty() ? base : s.scratch_dir + "/" + base;
}

std::string match_file_name(const run_settings& s) { return in_scratch_dir(s, "merge.tmp"); }

static std::string flat_name(const std::string& db_name) {
  std::string flat = db_name;
  for (char& ch : flat)
    if (ch == '/') ch = '_';
  return flat;
}

std::string output_file_name(const run_settings& s, const char* prefix, const std::string& db_name) {
  return in_scratch_dir(s, prefix + flat_name(db_name));
}

std::vector<std::string> output_file_names(const run_settings& s, const std::string& db_name) {
  std::vector<std::string> names;
  for (const char* prefix : OUTPUT_PREFIXES) names.push_back(output_file_name(s, prefix, db_name));
  return names;
}

std::vector<std::string> scratch_file_names(const run_settings& s, const std::string& db_name) {
  const std::string flat = flat_name(db_name);
  std::vector<std::string> names;
  for (const char* prefix : SCRATCH_PREFIXES) names.push_back(in_scratch_dir(s, prefix + flat));
  return names;
}

size_t longest_scratch_base_name(const std::string& db_name) {
  size_t prefix = 0;
  for (const char* p : SCRATCH_PREFIXES) prefix = std::max(prefix, std::string(p).size());
  return prefix + db_name.size();
}

void name_scratch_files(const run_settings& s, database* D) {
  // Must keep the order of SCRATCH_PREFIXES, as names and fields are paired by index; the match
  // file comes last.
  char* const fields[] = {D->t_filename, D->sa_filename, D->lcp_filename, D->a_filename,
                          D->b_filename, D->c_filename,  D->sl_filename,  D->sr_filename,
                          D->ch_filename, D->merge_filename};
  std::vector<std::string> names = scratch_file_names(s, D->db_name);
  names.push_back(match_file_name(s));
  // The bound is inclusive because index SCRATCH_FILES is the match file appended above.
  for (int k = 0; k <= SCRATCH_FILES; k++) {
    // snprintf returns the length it wanted to write, so a value of PATH_MAX or more means the
    // name was cut.
    int len = snprintf(fields[k], PATH_MAX, "%s", names[k].c_str());
    assert(len < PATH_MAX);  // the driver refuses longer names before the run
  }
}

// One array of the record with its backing file.
struct backed_array {
  // Address of the record's own pointer field, so that clearing it through here marks the array as
  // unmapped in the record.
  void** ptr;
  int size;
  int fd;
  const char* filename;
};

// Sizes are computed from D->n, which must still hold the value the arrays were mapped with.
static void per_database_arrays(database* D, backed_array out[5]) {
  int ints = 4 * D->n;
  out[0] = {(void**)&D->T, D->n + overshoot, D->t_fd, D->t_filename};
  out[1] = {(void**)&D->SA, ints, D->sa_fd, D->sa_filename};
  out[2] = {(void**)&D->lcp, ints, D->lcp_fd, D->lcp_filename};
  out[3] = {(void**)&D->a, ints, D->a_fd, D->a_filename};
  out[4] = {(void**)&D->b, ints, D->b_fd, D->b_filename};
}

void delete_database(database* D) {
  assert(D != NULL);
  backed_array arrays[5];
  per_database_arrays(D, arrays);
  for (backed_array& x : arrays) {
    if (*x.ptr != NULL) {
      my_munmap(*x.ptr, x.size);
      *x.ptr = NULL;
    }
    // Done for unmapped arrays too: merge_phase arrives here with T, SA and lcp already null, and
    // their files must still go.
    close_unlink(x.fd, x.filename);
  }
}

void close_database(database* D) {
  assert(D != NULL);
  backed_array arrays[5];
  per_database_arrays(D, arrays);
  for (backed_array& x : arrays) {
    if (*x.ptr != NULL) {
      my_msync(*x.ptr, x.size);
      my_munmap(*x.ptr, x.size);
      *x.ptr = NULL;
    }
    // The record keeps the old descriptor numbers, which no longer refer to open files.
    my_close(x.fd);
  }
}
