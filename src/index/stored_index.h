// The stored index of a first database: its arrays as the correction terms
// leave them, and the terms themselves, in a directory of their own, with a
// header that ties them to the database file and the options they were read
// with. A later run starts from them instead of sorting the database again.
#ifndef STRMINE_INDEX_STORED_INDEX_H
#define STRMINE_INDEX_STORED_INDEX_H

#include <cstdint>
#include <string>

#include "index/database.h"

// Version of the directory's layout; another one is refused. (2: an index
// that keeps the sample names always has the file of them; 3: the files'
// hashes are chunked hashes (base/chunked_hash.h), and a and b are not kept.)
const int STORED_INDEX_VERSION = 3;

// What the header records of the database file and of the options that
// change the index.
struct index_origin {
  int64_t bytes = 0;       // the database file's size (of a list: of it and its files)
  int64_t mtime_ns = 0;    // its modification time
  uint64_t checksum = 0;   // of its bytes
  int format = 0;          // record_format it was read in
  bool both_strands = false;
  std::string break_at;
  bool names = false;      // the sample names were kept (--samples)
};

// The origin of the database file filename read with the settings s.
index_origin origin_of(const char* filename, const run_settings& s);
// Why an index of origin `stored` does not fit `now`, or "" when it does.
std::string origin_difference(const index_origin& stored, const index_origin& now);

// The origin that the index in dir records.
index_origin stored_index_origin(const char* dir);

// Writes D's text, suffix array, LCP array (none mapped), its sample files
// and C[0..n) into dir, the header last under a temporary name renamed when
// complete; the files are hashed on `threads` threads.
void save_index(database* D, const idx_t* C, const index_origin& origin, const char* dir, int threads);
// Fills D (its scratch-file names made, db_name the database) from the index
// in dir: n, strings and samples from the header, after checking it against
// `now`; T, SA and lcp as the stored files themselves (opened for reading,
// as open_index_arrays opens them: close them with close_index_arrays), the
// sample files copied from the stored ones, each checked against its size
// and hash on the threads of s, and the files of a and b made afresh
// (zero), none mapped. A fault ends the run with a message that names the
// file.
void load_index(database* D, const index_origin& now, const run_settings& s, const char* dir);
// D's text, suffix array and LCP array as the stored files of the index in
// dir themselves, opened for reading (none mapped; map them MAP_PRIVATE),
// after the header is checked against `now` and each file against its
// recorded size and checksum (read on `threads` threads): a match job
// reads them at places its suffixes choose, and a damaged file would give
// a match file of other steps, or reads out of bounds.
void open_index_arrays(database* D, const index_origin& now, const char* dir, int threads);
// Unmaps and closes them; the stored files stay as they are.
void close_index_arrays(database* D);
// C[0..D->n) from the index in dir that load_index has read into D, read
// and its hash checked on `threads` threads.
void load_correction_terms(const database* D, const char* dir, idx_t* C, int threads);

// The checksum of the index's header and of a database's several files'
// hashes: FNV-1a, from CHECKSUM_START, of h's bytes so far followed by
// p[0..n). The files themselves are hashed with chunked_hash.
const uint64_t CHECKSUM_START = 14695981039346656037ULL;
uint64_t add_to_checksum(uint64_t h, const unsigned char* p, size_t n);
#endif
