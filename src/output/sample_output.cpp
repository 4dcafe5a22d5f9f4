// The per-sample output: the samples of the first database that hold a
// printed substring, with its occurrences in each, and its presence row.
//
// note: the printed substrings of one position q come in increasing length,
// and their intervals q .. end-1 shrink as the length grows. The interval of
// the first one is walked once, its samples counted and sorted; every
// longer one drops suffixes from its end. Each position's work is thus the
// size of its first printed substring's interval, plus the samples listed.
#include "output/sample_output.h"

#include <sys/stat.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <string>

#include "base/accounting.h"
#include "base/growth.h"
#include "base/minmax.h"
#include "base/run_end.h"
#include "index/text.h"

// The decimal digits of v into buf (20 bytes at least); returns their count.
static int decimal(char* buf, uint64_t v) {
  char digits[20];
  int k = sizeof digits;
  do {
    digits[--k] = (char)('0' + v % 10);
    v /= 10;
  } while (v != 0);
  memcpy(buf, digits + k, sizeof digits - k);
  return (int)sizeof digits - k;
}

// Where each of the count names of m->bytes starts, from their newlines.
static void index_names(sample_names* m, const char* fname) {
  m->start = my_malloc(idx_bytes((int64_t)m->count + 1));
  idx_t k = 0;
  m->start[0] = 0;
  for (int64_t i = 0; i < m->size; i++) {
    if (m->bytes[i] != '\n') continue;
    if (k == m->count) break;
    m->start[++k] = (idx_t)(i + 1);
  }
  if (k != m->count || m->start[k] != m->size)
    fatal_error(("sample names do not match the samples: " + std::string(fname)).c_str());
}

static void read_names_file(sample_names* m, const char* fname) {
  FILE* f = fopen(fname, "rb");
  struct stat st;
  if (f == NULL || fstat(fileno(f), &st) != 0) fatal_file_error("could not open sample names", fname);
  m->size = st.st_size;
  m->bytes = (char*)my_malloc(MAX(m->size, 1));
  if (fread(m->bytes, 1, m->size, f) != (size_t)m->size) fatal_file_error("could not read sample names", fname);
  fclose(f);
  index_names(m, fname);
}

// Sample k is named by its line number, k + 1.
static void number_names(sample_names* m) {
  char digits[24];
  m->size = 0;
  for (idx_t k = 1; k <= m->count; k++) m->size += decimal(digits, (uint64_t)k) + 1;
  m->bytes = (char*)my_malloc(m->size);
  m->start = my_malloc(idx_bytes((int64_t)m->count + 1));
  int64_t at = 0;
  for (idx_t k = 0; k < m->count; k++) {
    m->start[k] = (idx_t)at;
    at += decimal(m->bytes + at, (uint64_t)k + 1);
    m->bytes[at++] = '\n';
  }
  m->start[m->count] = (idx_t)at;
}

// The samples of D: its own count when strings are grouped into samples,
// else its strings, the last one ended by the terminator where the text
// has no SEPARATOR before it.
static idx_t sample_count(const database* D, const separator_rank* R) {
  if (D->sample_of != NULL) return D->samples;
  return R->separators + (D->T[D->n - 2] != SEPARATOR);
}

// The longest sample list: " |", and for every sample a blank, its name,
// ':' and a count of at most 20 digits.
static int64_t line_bytes(const sample_occurrences* o) { return 2 + o->names.size + 22 * (int64_t)o->names.count; }

void open_sample_occurrences(sample_occurrences* o, const database* D) {
  assert(D->T != NULL && D->SA != NULL && D->lcp != NULL && D->n >= 2);
  o->D = D;
  build_separator_rank(&o->rank, D->T, D->n, 1);
  o->names.count = sample_count(D, &o->rank);
  if (D->sample_of != NULL) {
    separator_rank strings = o->rank;
    build_sample_rank(&o->rank, &strings, D->n, D->sample_of, D->strings, 1);
    free_separator_rank(&strings);
  }
  if (D->sample_names.empty()) number_names(&o->names);
  else read_names_file(&o->names, D->sample_names.c_str());
  const idx_t samples = o->names.count;
  o->count = my_calloc(samples, sizeof(idx_t));
  o->held = my_malloc(idx_bytes(samples));
  o->held_size = 0;
  o->q = -1;
  o->end = 0;
  o->floor_room = 64;
  o->floor = my_malloc(idx_bytes(o->floor_room));
  o->row = (char*)my_malloc(2 * (int64_t)samples + 1);
  o->line = (char*)my_malloc(line_bytes(o));
  for (idx_t s = 0; s < samples; s++) memcpy(o->row + 2 * (int64_t)s, "\t0", 2);
  o->row[2 * (int64_t)samples] = '\n';
}

void close_sample_occurrences(sample_occurrences* o) {
  const idx_t samples = o->names.count;
  my_free(o->row, 2 * (int64_t)samples + 1);
  my_free(o->line, line_bytes(o));
  my_free(o->floor, idx_bytes(o->floor_room));
  my_free(o->held, idx_bytes(samples));
  my_free(o->count, idx_bytes(samples));
  my_free(o->names.start, idx_bytes((int64_t)samples + 1));
  my_free(o->names.bytes, MAX(o->names.size, 1));
  free_separator_rank(&o->rank);
}

// The sample of the suffix at suffix-array position k.
static inline idx_t sample_at(const sample_occurrences* o, idx_t k) { return string_number(&o->rank, o->D->SA[k]); }

static inline void add_occurrence(sample_occurrences* o, idx_t s) {
  if (o->count[s]++ == 0) o->held[o->held_size++] = s;
}

static void keep_floor(sample_occurrences* o, idx_t at, idx_t value) {
  if (at == o->floor_room) {
    const idx_t room = (idx_t)grown_capacity(o->floor_room, (int64_t)at + 1, o->D->n);
    resize_ints(&o->floor, o->floor_room, room);
    o->floor_room = room;
  }
  o->floor[at] = value;
}

// Puts the samples met in increasing order: when they are many of all the
// samples, a scan of the counts is cheaper than a sort.
static void sort_held(sample_occurrences* o) {
  if (o->held_size < o->names.count / 16) {
    std::sort(o->held, o->held + o->held_size);
    return;
  }
  o->held_size = 0;
  for (idx_t s = 0; s < o->names.count; s++)
    if (o->count[s] > 0) o->held[o->held_size++] = s;
}

// The interval of (q, L): q and every later position up to the first whose
// lcp value, or that of a position between, is below L.
static void start_interval(sample_occurrences* o, idx_t q, idx_t L) {
  for (idx_t k = 0; k < o->held_size; k++) o->count[o->held[k]] = 0;
  o->held_size = 0;
  o->q = q;
  add_occurrence(o, sample_at(o, q));
  idx_t least = IDX_MAX;
  for (o->end = q + 1; o->end < o->D->n; o->end++) {
    least = MIN(least, o->D->lcp[o->end]);
    if (least < L) break;
    keep_floor(o, o->end - q - 1, least);
    add_occurrence(o, sample_at(o, o->end));
  }
  sort_held(o);
}

// Drops the suffixes that do not share L bytes with q, and the samples
// left without an occurrence.
static void narrow_interval(sample_occurrences* o, idx_t L) {
  const idx_t end = o->end;
  while (o->end - 1 > o->q && o->floor[o->end - 2 - o->q] < L) o->count[sample_at(o, --o->end)]--;
  if (o->end == end) return;
  idx_t kept = 0;
  for (idx_t k = 0; k < o->held_size; k++)
    if (o->count[o->held[k]] > 0) o->held[kept++] = o->held[k];
  o->held_size = kept;
}

void occurrences_of(sample_occurrences* o, idx_t q, idx_t L) {
  assert(q >= o->q && L > o->D->lcp[q]);
  if (q != o->q) start_interval(o, q, L);
  else narrow_interval(o, L);
}

static inline void put_name(const sample_occurrences* o, idx_t s, FILE* out) {
  const idx_t from = o->names.start[s];
  fwrite_unlocked(o->names.bytes + from, 1, o->names.start[s + 1] - 1 - from, out);
}

// The list is formed in o->line and written in one piece.
void put_sample_list(sample_occurrences* o, FILE* out) {
  char* at = o->line;
  memcpy(at, " |", 2);
  at += 2;
  for (idx_t k = 0; k < o->held_size; k++) {
    const idx_t s = o->held[k];
    const idx_t from = o->names.start[s], len = o->names.start[s + 1] - 1 - from;
    *at++ = ' ';
    memcpy(at, o->names.bytes + from, len);
    at += len;
    *at++ = ':';
    at += decimal(at, (uint64_t)o->count[s]);
  }
  fwrite_unlocked(o->line, 1, at - o->line, out);
}

void put_presence_header(const sample_occurrences* o, FILE* out) {
  fputs_unlocked("pattern_id", out);
  for (idx_t s = 0; s < o->names.count; s++) {
    putc_unlocked('\t', out);
    put_name(o, s, out);
  }
  putc_unlocked('\n', out);
}

void put_presence_row(sample_occurrences* o, FILE* out, const unsigned char* s, idx_t L) {
  fwrite_unlocked(s, 1, L, out);
  for (idx_t k = 0; k < o->held_size; k++) o->row[2 * (int64_t)o->held[k] + 1] = '1';
  fwrite_unlocked(o->row, 1, 2 * (int64_t)o->names.count + 1, out);
  for (idx_t k = 0; k < o->held_size; k++) o->row[2 * (int64_t)o->held[k] + 1] = '0';
}
