/*
 * Builds scratch file names as plain strings, touching no file. A database name is flattened to a
 * single path component, gets a prefix in front, and then passes through one helper that adds the
 * folder and the job tag. The same settings and database name therefore give the same path on each
 * call.
 */
#include "base/scratch_names.h"

#include <algorithm>

// Prefixes of the nine scratch files of a database, in the order of the
// record's arrays.
static const char* const SCRATCH_PREFIXES[] = {"t_", "sa_", "lcp_", "a_", "b_", "c_", "sl_", "sr_", "ch_"};

// An empty scratch_dir adds no slash, since a leading one would point at the root folder. With
// folder "tmp", base "sa_x" and tag "_7" the result is "tmp/sa_x_7".
static std::string in_scratch_dir(const run_settings& s, const std::string& base) {
  return (s.scratch_dir.empty() ? base : s.scratch_dir + "/" + base) + s.job_tag;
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

// Taking the array by reference keeps its length N for the loop; the names come out in prefix
// order.
template <size_t N>
static std::vector<std::string> prefixed_names(const run_settings& s, const char* const (&prefixes)[N],
                                               const std::string& db_name) {
  std::vector<std::string> names;
  for (const char* prefix : prefixes) names.push_back(output_file_name(s, prefix, db_name));
  return names;
}

std::vector<std::string> output_file_names(const run_settings& s, const std::string& db_name) {
  return prefixed_names(s, OUTPUT_PREFIXES, db_name);
}

std::vector<std::string> sample_file_names(const run_settings& s, const std::string& db_name) {
  return prefixed_names(s, SAMPLE_PREFIXES, db_name);
}

std::string work_file_name(const run_settings& s, const char* prefix, const std::string& db_name) {
  return output_file_name(s, prefix, db_name);
}

std::vector<std::string> work_file_names(const run_settings& s, const std::string& db_name) {
  return prefixed_names(s, WORK_PREFIXES, db_name);
}

std::vector<std::string> scratch_file_names(const run_settings& s, const std::string& db_name) {
  const std::string flat = flat_name(db_name);
  std::vector<std::string> names;
  for (const char* prefix : SCRATCH_PREFIXES) names.push_back(in_scratch_dir(s, prefix + flat));
  return names;
}

// Flattening swaps byte for byte, so the unflattened length serves: 4 for "lcp_" plus 10 gives 14.
size_t longest_scratch_base_name(const std::string& db_name) {
  size_t prefix = 0;
  for (const char* p : SCRATCH_PREFIXES) prefix = std::max(prefix, std::string(p).size());
  return prefix + db_name.size();
}
