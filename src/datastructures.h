// The database record and the child-table entry.
#ifndef STRMINE_DATASTRUCTURES_H
#define STRMINE_DATASTRUCTURES_H

// One child-table entry; which of the three it holds is told by its value.
union child {
  int nextl;  // next l-index of the same interval
  int up;     // first l-index of the interval ending just before
  int down;   // first l-index of the child interval
};

// One database: its text and the arrays over it, each backed by a scratch
// file in the working directory and mapped only while a stage needs it.
// An array pointer is null exactly when the array is not mapped.
typedef struct datab {
  unsigned char* T;  // T[0..n+overshoot): text, newlines as SEPARATOR, then 0, then sorter room
  int* SA;           // SA[0..n): suffix array
  int* lcp;          // lcp[0..n): lcp[k] = common prefix of suffixes SA[k-1] and SA[k]
  int* a;            // a[0..n): ranks, then string numbers, then lowest qualifying length
  int* b;            // b[0..n): last-occurrence table, then highest qualifying length
  int n;             // text length, terminator included
  int stack_size;    // capacity of the suffix-link walk's stack
  int minf;          // lower frequency bound
  int maxf;          // upper frequency bound
  int t_fd;
  char db_name[100];  // database file name as written in the init file
  char t_filename[100];
  int lcp_fd;
  char lcp_filename[100];
  int a_fd;
  char a_filename[100];
  int b_fd;
  char b_filename[100];
  int sa_fd;
  char sa_filename[100];
  int* c;  // c[0..n]: insertion counts per gap (result database only)
  int c_fd;
  char c_filename[100];
  int* sl;          // sl[0..n): interval registry (result database only)
  int* sr;          // sr[0..n): suffix links (result database only)
  child* childtab;  // childtab[0..n): child table (result database only)
  int sl_fd;
  int sr_fd;
  int ch_fd;
  char sl_filename[100];
  char sr_filename[100];
  char ch_filename[100];
} database;

// Run settings: filled from the command line, passed to the stages that
// need them.
struct run_settings {
  int threads = 1;  // threads a stage may use; 1 starts none
};

// Unmaps the five per-database arrays and removes their backing files.
void delete_database(database* D);
// Flushes and unmaps the five per-database arrays, keeping their files.
void close_database(database* D);

#endif
