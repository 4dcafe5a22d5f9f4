// The scratch-file names of a database record, and the teardown of its five
// per-database arrays.
#include "index/database.h"

#include <cassert>
#include <cstddef>

#include "base/scratch_file.h"
#include "base/scratch_names.h"

void name_scratch_files(const run_settings& s, database* D) {
  mapped_file* const files[] = {&D->T, &D->SA, &D->lcp, &D->a, &D->b, &D->c, &D->sl, &D->sr, &D->childtab};
  std::vector<std::string> names = scratch_file_names(s, D->db_name);
  assert(names.size() == sizeof files / sizeof files[0]);
  for (size_t k = 0; k < names.size(); k++) files[k]->name = names[k];
  D->sample_of.name = output_file_name(s, SAMPLE_PREFIXES[0], D->db_name);
  D->merge_filename = match_file_name(s);
}

std::array<mapped_file*, 5> per_database_files(database* D) { return {&D->T, &D->SA, &D->lcp, &D->a, &D->b}; }

void delete_database(database* D) {
  assert(D != NULL);
  for (mapped_file* f : per_database_files(D))
    if (f->fd >= 0) remove_backing(f);  // one closed already belongs to another: a stored index
  if (D->sample_of.fd >= 0) remove_backing(&D->sample_of);
  if (!D->sample_names.empty()) remove_scratch_file(D->sample_names.c_str());
  D->sample_names.clear();
}
