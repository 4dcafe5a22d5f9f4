// The database record and the child-table entry.
#ifndef STRMINE_DATASTRUCTURES_H
#define STRMINE_DATASTRUCTURES_H

#include <climits>
#include <atomic>
#include <string>
#include <vector>

// One child-table entry; which of the three it holds is told by its value.
union child {
  int nextl;  // next l-index of the same interval
  int up;     // first l-index of the interval ending just before
  int down;   // first l-index of the child interval
};

// One database: its text and the arrays over it, each backed by a scratch
// file in the run's scratch directory and mapped only while a stage needs it.
// The file names are made before the first stage (name_scratch_files).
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
  int* c;  // c[0..n]: insertion counts per gap (result database only)
  int c_fd;
  char c_filename[PATH_MAX];
  int* sl;          // sl[0..n): interval registry (result database only)
  int* sr;          // sr[0..n): suffix links (result database only)
  child* childtab;  // childtab[0..n): child table (result database only)
  int sl_fd;
  int sr_fd;
  int ch_fd;
  char sl_filename[PATH_MAX];
  char sr_filename[PATH_MAX];
  char ch_filename[PATH_MAX];
  char merge_filename[PATH_MAX];  // match records of a later database against the result
} database;

// Whether the live progress line is shown on standard error.
enum progress_display { PROGRESS_AUTO, PROGRESS_ON, PROGRESS_OFF };  // AUTO: on a terminal

// How far the running stage has come, for the live progress line: a stage
// that knows its amount of work sets total and adds to done as it goes.
struct stage_meter {
  std::atomic<long long> done{0};
  std::atomic<long long> total{0};  // 0: the stage tells nothing
};

// Run settings: filled from the command line, passed to the stages that
// need them.
struct run_settings {
  int threads = 1;                  // threads a stage may use; 1 starts none
  std::string scratch_dir;          // folder of every scratch file; empty: the working directory
  std::string log = "progress.txt";  // the progress log
  progress_display progress = PROGRESS_AUTO;
  stage_meter* meter = nullptr;  // the live progress line's, when it is shown
  // What the output holds: every substring selected, or only those of its
  // length window, each with its frequencies or only the closed ones, or the
  // number and total length of what would be printed.
  bool counts = false;      // a TAB and the frequency in every database after each substring
  bool closed = false;      // only substrings without a selected one-byte extension of equal frequencies
  bool count_only = false;  // one line: substrings and their bytes
  int min_length = 1;
  int max_length = INT_MAX;
};

// The running stage has total units of work before it; units of them done.
inline void meter_start(const run_settings& s, long long total) {
  if (s.meter == nullptr) return;
  s.meter->done = 0;
  s.meter->total = total;
}
// Positions between two reports of a stage that walks them one by one.
const int METER_STEP = 1 << 16;
inline void meter_advance(const run_settings& s, long long units) {
  if (s.meter != nullptr) s.meter->done += units;
}

// The match-record file of a run.
std::string match_file_name(const run_settings& s);
// Scratch files of the output modes, a prefix and the database name: its
// correction sums and its frequency steps, and for closed output, of the
// first database, the inverse suffix array, the position of the next
// suffix of every position, the previous smaller LCP, the
// first output number and the shortest selected length of every position,
// and the sums of the extensions.
const char* const OUTPUT_PREFIXES[] = {"cs_", "fs_", "ci_", "cp_", "cv_", "cn_", "cl_", "cx_"};
std::string output_file_name(const run_settings& s, const char* prefix, const std::string& db_name);
// The files of every prefix for the database db_name.
std::vector<std::string> output_file_names(const run_settings& s, const std::string& db_name);
// The nine scratch files of a database named db_name as the init file
// writes it: a fixed prefix, then the name with every '/' turned into '_'.
std::vector<std::string> scratch_file_names(const run_settings& s, const std::string& db_name);
// Length of the longest name (without folder) among them.
size_t longest_scratch_base_name(const std::string& db_name);
// Fills every file-name field of D from its db_name.
void name_scratch_files(const run_settings& s, database* D);

// Unmaps the five per-database arrays and removes their backing files.
void delete_database(database* D);
// Flushes and unmaps the five per-database arrays, keeping their files.
void close_database(database* D);

#endif
