// The scratch-file names of a database record, and the teardown of its five
// per-database arrays.
#include "index/database.h"
#include "index/database_arrays.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdio>

#include "base/mapping.h"
#include "base/scratch_file.h"
#include "base/scratch_names.h"
#include "index/text.h"

void name_scratch_files(const run_settings& s, database* D) {
  char* const fields[] = {D->t_filename, D->sa_filename, D->lcp_filename, D->a_filename,
                          D->b_filename, D->c_filename,  D->sl_filename,  D->sr_filename,
                          D->ch_filename, D->merge_filename};
  std::vector<std::string> names = scratch_file_names(s, D->db_name);
  names.push_back(match_file_name(s));
  for (size_t k = 0; k < names.size(); k++) {
    int len = snprintf(fields[k], PATH_MAX, "%s", names[k].c_str());
    assert(len < PATH_MAX);  // the driver refuses longer names before the run
  }
}

void per_database_arrays(database* D, backed_array out[5]) {
  const int64_t ints = idx_bytes(D->n);
  out[0] = {(void**)&D->T, text_file_bytes(D->n), D->t_fd, D->t_filename};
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
    close_unlink(x.fd, x.filename);
  }
}
