// The per-sample output of the first database: for every printed substring
// the samples that hold it, each with its occurrences there, after the
// substring as " | name:count name:count", and its row of the 0/1 presence
// table. A substring's occurrences are the suffixes of its suffix-array
// interval, which starts at the position that prints it.
#ifndef STRMINE_OUTPUT_SAMPLE_OUTPUT_H
#define STRMINE_OUTPUT_SAMPLE_OUTPUT_H

#include <cstdio>

#include "index/database.h"
#include "index/separator_rank.h"

// The names of the samples, in sample order: those of the names file, or
// the line numbers 1, 2, ... when every line is a sample of its own.
struct sample_names {
  char* bytes;   // every name followed by a newline
  int64_t size;
  idx_t* start;  // start[k]: where name k begins; start[count]: size
  idx_t count;
};

// The samples holding the current substring (q, L) and its occurrences in
// each.
struct sample_occurrences {
  const database* D;
  separator_rank rank;  // the sample of every text position of D (string numbers, or sample ends counted)
  sample_names names;
  idx_t* count;  // count[s]: occurrences in sample s; 0 for every other sample
  idx_t* held;   // held[0..held_size): the samples met, increasing; some may have fallen to 0
  idx_t held_size;
  idx_t q, end;  // the substring's suffixes: positions q .. end-1
  // floor[k - q - 1] for q < k < the interval's first end: the least lcp
  // value of positions q+1 .. k, which says where the interval of every
  // longer substring of q ends.
  idx_t* floor;
  idx_t floor_room;
  char* row;   // "\t0" per sample: the presence row formed in place
  char* line;  // the sample list formed in place
};

// For D, the result database: T, SA and lcp mapped; its samples and their
// names as the reading left them.
void open_sample_occurrences(sample_occurrences* o, const database* D);
void close_sample_occurrences(sample_occurrences* o);

// Makes (q, L) the current substring: the prefix of length L of the suffix
// at q, q the first position of its interval (L > lcp[q]). Calls come in
// increasing (q, L).
void occurrences_of(sample_occurrences* o, idx_t q, idx_t L);

// " | " and name:count of every sample holding the current substring, in
// sample order, separated by blanks.
void put_sample_list(sample_occurrences* o, FILE* out);
// The header row of the presence table: pattern_id and every sample name,
// TAB-separated.
void put_presence_header(const sample_occurrences* o, FILE* out);
// The presence row of the current substring, the L bytes at s its id.
void put_presence_row(sample_occurrences* o, FILE* out, const unsigned char* s, idx_t L);

#endif
