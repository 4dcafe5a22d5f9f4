// The database record and the child-table entry.
#ifndef STRMINE_INDEX_DATABASE_H
#define STRMINE_INDEX_DATABASE_H

#include <climits>

#include "base/index_type.h"
#include "base/run_settings.h"

// One child-table entry; which of the three it holds is told by its value.
union child {
  idx_t nextl;  // next l-index of the same interval
  idx_t up;     // first l-index of the interval ending just before
  idx_t down;   // first l-index of the child interval
};

// One database: its text and the arrays over it, each backed by a scratch
// file in the run's scratch directory and mapped only while a stage needs it.
// The file names are made before the first stage (name_scratch_files).
// An array pointer is null exactly when the array is not mapped. Every array
// but the text holds index values: idx_bytes(n) bytes for n entries.
typedef struct datab {
  unsigned char* T;  // T[0..n+overshoot): text, newlines as SEPARATOR, then 0, then sorter room
  idx_t* SA;         // SA[0..n): suffix array
  idx_t* lcp;        // lcp[0..n): lcp[k] = common prefix of suffixes SA[k-1] and SA[k]
  idx_t* a;          // a[0..n): ranks, then string numbers, then lowest qualifying length (n + 2: none)
  idx_t* b;          // b[0..n): last-occurrence table, then highest qualifying length
  idx_t n;           // text length, terminator included; n + 2 fits the index type
  idx_t stack_size;  // capacity of the suffix-link walk's stack
  idx_t minf;        // lower frequency bound
  idx_t maxf;        // upper frequency bound
  int t_fd;
  char db_name[PATH_MAX];  // database file name as written in the init file
  char t_filename[PATH_MAX];
  int lcp_fd;
  char lcp_filename[PATH_MAX];
  int a_fd;
  char a_filename[PATH_MAX];
  int b_fd;
  char b_filename[PATH_MAX];
  int sa_fd;
  char sa_filename[PATH_MAX];
  idx_t* c;  // c[0..n]: insertion counts per gap (result database only)
  int c_fd;
  char c_filename[PATH_MAX];
  idx_t* sl;        // sl[0..n): interval registry (result database only)
  idx_t* sr;        // sr[0..n): suffix links (result database only)
  child* childtab;  // childtab[0..n): child table (result database only)
  int sl_fd;
  int sr_fd;
  int ch_fd;
  char sl_filename[PATH_MAX];
  char sr_filename[PATH_MAX];
  char ch_filename[PATH_MAX];
  char merge_filename[PATH_MAX];  // match records of a later database against the result
} database;

// Fills every file-name field of D from its db_name.
void name_scratch_files(const run_settings& s, database* D);

// Unmaps the five per-database arrays and removes their backing files.
void delete_database(database* D);

#endif
