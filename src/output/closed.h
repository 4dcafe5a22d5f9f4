// Closed output: a selected substring is left out when a selected one-byte
// extension, one byte more on the left or on the right, has its frequency in
// every database. The frequency of an extension is never larger in any
// database, so that is the same as an equal sum of the frequencies.
//
// At a result position q the frequency sum falls as the length grows, in
// runs of equal sums; a length that is not the last of its run (within the
// selected lengths of q) has its right extension at q with the same sum.
// Only the last length of every run can be closed. Such a length t is left
// out exactly when an offer names it with its sum: every selected last
// length u offers its sum to u without its first byte, and where the
// shortest selected length of a position, one more than its lcp, extends t
// to the right (t ends where its interval branches) with t's sum, that
// makes an offer to t too. A longer extension of equal sum that is not the
// last of its run has the same sum one byte further on, from where the
// right extension drops t. There are at most a few offers per byte of the
// text, however many substrings are selected.
#ifndef STRMINE_CLOSED_H
#define STRMINE_CLOSED_H

#include <cstdint>
#include <string>
#include <vector>

#include "index/database.h"

// An offer of the sum of the frequencies of (q, len) over the databases,
// 12 bytes as the file holds it: the length, and in one word the place of q
// in its bucket (the low OFFER_PLACE_BITS) and the sum above it.
const int OFFER_PLACE_BITS = 20;
struct __attribute__((packed)) closure_offer {
  idx_t len;
  uint64_t place_and_sum;
};

// The offers, kept in the scratch file cx_ by buckets of `span` result
// positions: chunks of CLOSURE_CHUNK offers, each of one bucket, chained
// from the bucket's last chunk. They are read back one bucket at a time,
// in increasing positions, sorted by (q, len).
struct closure {
  std::string name;  // the file of offers
  int fd;
  idx_t span;
  int buckets;
  idx_t* last_chunk;  // per bucket, -1 for none
  int64_t chunks;     // written so far
  int64_t chunk_cap;
  idx_t* earlier;  // per chunk: the bucket's chunk before it, -1 for none
  idx_t* filled;   // per chunk: its offers
  // the bucket held, its offers sorted, and per position of it the first of
  // its offers (span + 1 entries)
  int held;
  idx_t held_first;  // its first position
  idx_t held_end;    // one past its last
  closure_offer* offers;
  int64_t offers_cap;
  int64_t* first;
  int64_t next;  // the next offer to look at
};

// Collects the offers for the ranges of D as s selects them, from the
// frequency steps of every database. D->T, D->SA, D->lcp, D->a and D->b
// mapped. The offers go to a scratch file named after the first database
// (first_db_name), and so does the position of every suffix one on while
// this runs when the run works from its scratch files.
void find_closure(const database* D, const run_settings& s, const std::vector<std::string>& steps_files,
                  const char* first_db_name, closure* c);
// The most bytes of the offers file for a first database of n positions
// (its size plus 1) and later databases of later_n positions together.
int64_t most_closure_bytes(int64_t n, int64_t later_n);
// Whether the last length L of a run at q, of frequency sum `sum`, is
// closed: no offer names (q, L) with that sum. Asked in increasing (q, L).
bool closure_keeps(closure* c, idx_t q, idx_t L, long long sum);
void release_closure(closure* c);

#endif
