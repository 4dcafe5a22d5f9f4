// The database record and the child-table entry.
#ifndef STRMINE_INDEX_DATABASE_H
#define STRMINE_INDEX_DATABASE_H

#include <array>
#include <string>

#include "base/index_type.h"
#include "base/mapped_file.h"
#include "base/run_settings.h"

// One child-table entry; which of the three it holds is told by its value.
union child {
  idx_t nextl;  // next l-index of the same interval
  idx_t up;     // first l-index of the interval ending just before
  idx_t down;   // first l-index of the child interval
};

// One database: its text and the arrays over it, each backed by a scratch
// file in the run's scratch directory and mapped only while a stage needs it.
// The file names are made before the first stage (name_scratch_files); an
// array converts to a null pointer exactly when it is not mapped. Every array
// but the text holds index values: idx_bytes(n) bytes for n entries.
typedef struct datab {
  mapped_array<unsigned char> T;  // T[0..n+overshoot): text, newlines as SEPARATOR, then 0, then sorter room
  mapped_array<idx_t> SA;         // SA[0..n): suffix array
  mapped_array<idx_t> lcp;        // lcp[0..n): lcp[k] = common prefix of suffixes SA[k-1] and SA[k]
  mapped_array<idx_t> a;          // a[0..n): ranks, then string numbers, then lowest qualifying length (n + 2: none)
  mapped_array<idx_t> b;          // b[0..n): last-occurrence table, then highest qualifying length
  mapped_array<idx_t> c;          // c[0..n]: insertion counts per gap (result database only)
  mapped_array<idx_t> sl;         // sl[0..n): interval registry (result database only)
  mapped_array<idx_t> sr;         // sr[0..n): suffix links (result database only)
  mapped_array<child> childtab;   // childtab[0..n): child table (result database only)
  // Samples: the units that frequencies count. A sample's strings are
  // adjacent, so sample numbers grow with string numbers.
  mapped_array<idx_t> sample_of;  // sample_of[0..strings): sample of every string; unmapped when string k is sample k
  idx_t strings = 0;              // strings in T; every one is followed by SEPARATOR when sample_of is made
  idx_t samples = 0;              // == strings when sample_of is not made
  std::string sample_names;       // scratch file of the sample names, one a line, in sample order; empty: not written
  idx_t n = 0;                    // text length, terminator included; n + 2 fits the index type
  idx_t stack_size = 0;           // capacity of the suffix-link walk's stack
  idx_t minf = 0;                 // lower frequency bound
  idx_t maxf = 0;                 // upper frequency bound
  std::string db_name;            // database file name as written in the init file
  std::string merge_filename;     // match records of a later database against the result
} database;

// Whether the strings of D are grouped into samples: sample_of is made.
inline bool strings_grouped(const database* D) { return D->sample_of.fd >= 0; }

// Fills every file-name field of D from its db_name.
void name_scratch_files(const run_settings& s, database* D);

// The backing files of the five per-database arrays: T, SA, lcp, a, b.
std::array<mapped_file*, 5> per_database_files(database* D);
// Unmaps the five per-database arrays and removes their backing files (but
// those closed already), and the sample files when the database has them.
void delete_database(database* D);

#endif
