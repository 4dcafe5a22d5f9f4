// The interval merge of a later database matched in parts: one pass over the
// result positions in increasing order, the parts' steps summed per run.
#include "output/part_sums.h"

#include <algorithm>

#include "base/int_stream.h"
#include "base/parallel.h"
#include "base/minmax.h"
#include "output/frequencies.h"

// Writes the records of the stretches (q, first L, f triples in increasing
// order, the stretches in order) so that a step reader gives them back in
// that order: the file is read from its end.
static void write_steps_backwards(const std::vector<std::vector<idx_t>>& recs, const std::string& steps_file) {
  int_stream out;  // on the stack: its buffer is a few pages
  open_int_writer(&out, steps_file.c_str(), "could not open file of frequency steps");
  for (auto r = recs.rbegin(); r != recs.rend(); ++r)
    for (size_t k = r->size(); k >= 3; k -= 3) {
      write_int(&out, (*r)[k - 1]);
      write_int(&out, (*r)[k - 2]);
      write_int(&out, (*r)[k - 3]);
    }
  close_int_writer(&out);
}

// Narrows position q's range; appends its summed steps to rec unless NULL.
static void narrow_position(database* D, frequency_sources* f, idx_t q, idx_t minf, idx_t maxf,
                            std::vector<idx_t>* rec) {
  idx_t first = D->n + 1, last = 0;  // the qualifying lengths, none yet
  for (idx_t L = D->a[q]; L <= D->b[q];) {
    const frequency_run run = run_from(f, q, L, D->b[q]);
    if (run.sum >= minf && run.sum <= maxf) {
      first = MIN(first, L);
      last = MAX(last, run.last);
    }
    if (rec != NULL) rec->insert(rec->end(), {q, L, (idx_t)run.sum});
    L = run.last + 1;
  }
  D->a[q] = MAX(D->a[q], first);
  D->b[q] = MIN(D->b[q], last);
}

// Where to start reading the part for a stretch that begins at q: the last
// of its records to start at whose q is at most q, or its end.
static step_seek start_for(const part_steps& p, idx_t q) {
  auto after = std::upper_bound(p.seeks.begin(), p.seeks.end(), q,
                                [](idx_t v, const step_seek& s) { return v < s.q; });
  return after == p.seeks.begin() ? STEPS_FROM_END : *(after - 1);
}

// Narrows the positions begin .. end-1; appends their summed steps to rec unless NULL.
static void narrow_stretch(database* D, const std::vector<part_steps>& parts, idx_t minf, idx_t maxf, idx_t begin,
                           idx_t end, std::vector<idx_t>* rec) {
  std::vector<std::string> names;
  std::vector<int64_t> firsts;
  std::vector<step_seek> starts;
  for (const part_steps& p : parts) {
    names.push_back(p.name);
    firsts.push_back(p.first);
    starts.push_back(start_for(p, begin));
  }
  frequency_sources f;
  open_packed_sources_at(&f, names, firsts, starts);
  f.absent_is_zero = true;  // a part without lines has no steps
  for (idx_t q = begin; q < end; q++)
    if (D->a[q] <= D->b[q]) narrow_position(D, &f, q, minf, maxf, rec);
  close_frequency_sources(&f);
}

void narrow_by_parts(database* D, const std::vector<part_steps>& parts, idx_t minf, idx_t maxf,
                     const std::string& steps_file, const run_settings& s) {
  const int stretches = stretch_count(s.threads);
  std::vector<std::vector<idx_t>> recs(stretches);
  parallel_for(s.threads, stretches, [&](int k) {
    const stretch st = stretch_bounds(D->n - 1, stretches, k);
    narrow_stretch(D, parts, minf, maxf, st.begin + 1, st.end + 1, steps_file.empty() ? NULL : &recs[k]);
  });
  if (!steps_file.empty()) write_steps_backwards(recs, steps_file);
}
