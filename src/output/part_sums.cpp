// The interval merge of a later database matched in parts: one pass over the
// result positions in increasing order, the parts' steps summed per run.
#include "output/part_sums.h"

#include "base/int_stream.h"
#include "base/minmax.h"
#include "output/frequencies.h"

// Writes the records rec (q, first L, f triples in increasing order) so that
// a step reader gives them back in that order: the file is read from its end.
static void write_steps_backwards(const std::vector<idx_t>& rec, const std::string& steps_file) {
  int_stream out;  // on the stack: its buffer is a few pages
  open_int_writer(&out, steps_file.c_str(), "could not open file of frequency steps");
  for (size_t k = rec.size(); k >= 3; k -= 3) {
    write_int(&out, rec[k - 1]);
    write_int(&out, rec[k - 2]);
    write_int(&out, rec[k - 3]);
  }
  close_int_writer(&out);
}

// Narrows position q's range; appends its summed steps to rec.
static void narrow_position(database* D, frequency_sources* f, idx_t q, idx_t minf, idx_t maxf,
                            std::vector<idx_t>* rec) {
  idx_t first = D->n + 1, last = 0;  // the qualifying lengths, none yet
  for (idx_t L = D->a[q]; L <= D->b[q];) {
    const frequency_run run = run_from(f, q, L, D->b[q]);
    if (run.sum >= minf && run.sum <= maxf) {
      first = MIN(first, L);
      last = MAX(last, run.last);
    }
    rec->insert(rec->end(), {q, L, (idx_t)run.sum});
    L = run.last + 1;
  }
  D->a[q] = MAX(D->a[q], first);
  D->b[q] = MIN(D->b[q], last);
}

void narrow_by_parts(database* D, const std::vector<part_steps>& parts, idx_t minf, idx_t maxf,
                     const std::string& steps_file) {
  std::vector<std::string> names;
  std::vector<int64_t> firsts;
  for (const part_steps& p : parts) {
    names.push_back(p.name);
    firsts.push_back(p.first);
  }
  frequency_sources f;
  open_packed_sources_at(&f, names, firsts);
  f.absent_is_zero = true;  // a part without lines has no steps
  std::vector<idx_t> rec;
  for (idx_t q = 1; q < D->n; q++)
    if (D->a[q] <= D->b[q]) narrow_position(D, &f, q, minf, maxf, &rec);
  close_frequency_sources(&f);
  if (!steps_file.empty()) write_steps_backwards(rec, steps_file);
}
