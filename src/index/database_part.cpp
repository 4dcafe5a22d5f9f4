// Cutting a database's text to a part: samples are whole strings, and a
// sample's strings are adjacent, so a part is one stretch of the text.
#include "index/database_part.h"

#include <sys/mman.h>

#include <algorithm>
#include <cassert>
#include <cstring>

#include "base/parallel.h"
#include "index/text.h"

// The first string of the samples from `sample` on, or D->strings when
// there is none; sample_of mapped when the strings are grouped.
static idx_t first_string_of(const database* D, idx_t sample) {
  if (!strings_grouped(D)) return sample;
  const idx_t* of = D->sample_of;
  return (idx_t)(std::lower_bound(of, of + D->strings, sample) - of);
}

// The text offset where string `string` begins; D->n - 1 (the terminator)
// for D->strings. A plain file's last string may end at the terminator
// without a SEPARATOR.
static int64_t string_start(const database* D, idx_t string) {
  if (string == D->strings) return D->n - 1;
  const unsigned char* T = D->T;
  int64_t at = 0;
  for (idx_t k = 0; k < string; k++) at = (const unsigned char*)memchr(T + at, SEPARATOR, D->n - 1 - at) - T + 1;
  return at;
}

// sample_of (mapped) keeps the strings [first, end), their samples counted
// from `base`; unmapped then.
static void keep_samples_of(database* D, idx_t first, idx_t end, idx_t base) {
  idx_t* of = D->sample_of;
  for (idx_t k = first; k < end; k++) of[k - first] = of[k] - base;
  unmap_backing(&D->sample_of);
  resize_backing(&D->sample_of, idx_bytes(end - first));
}

void keep_database_part(database* D, int k, int n) {
  assert(D->T != NULL && D->sample_names.empty() && 1 <= k && k <= n);
  const bool grouped = strings_grouped(D);
  if (grouped) map_backing(&D->sample_of, MAP_SHARED);
  const idx_t first = (idx_t)stretch_start(D->samples, n, k - 1), end = (idx_t)stretch_start(D->samples, n, k);
  const idx_t first_string = first_string_of(D, first), end_string = first_string_of(D, end);
  const int64_t from = string_start(D, first_string), to = string_start(D, end_string);
  unsigned char* T = D->T;
  memmove(T, T + from, (size_t)(to - from));
  memset(T + (to - from), 0, (size_t)overshoot + 1);  // the terminator, and the sorter's room
  if (grouped) keep_samples_of(D, first_string, end_string, first);
  D->strings = end_string - first_string;
  D->samples = end - first;
  D->n = (idx_t)(to - from + 1);
  unmap_backing(&D->T);
  resize_backing(&D->T, text_file_bytes(D->n));
  map_backing(&D->T, MAP_SHARED);
}
