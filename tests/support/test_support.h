// Helpers shared by the test programs: a scratch working directory per test,
// running the strmine binary as a subprocess, small file helpers, checks of
// int arrays, loading a database as the driver does, redirections for
// death-test children, and the brute-force reference miner.
#ifndef STRMINE_TEST_SUPPORT_H
#define STRMINE_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <sys/types.h>

#include <climits>
#include <string>
#include <vector>

#include "index/database.h"

// Creates a fresh directory, makes it the working directory for the test,
// and removes it with everything in it afterwards.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string dir;  // absolute path of the scratch directory

 private:
  std::string old_cwd;
};

// A tmpfs mounted on the directory path (root only) for the lifetime of the
// object; mounted false and error the reason when the mount failed. The
// destructor unmounts it, retrying while busy.
struct scoped_tmpfs {
  std::string path;
  bool mounted;
  int error;
  scoped_tmpfs(const std::string& where, const std::string& options);
  ~scoped_tmpfs();
};

struct run_result {
  int status;    // exit status, or -signal when killed by a signal
  std::string out;
  std::string err;
};

// s as one word of a shell command, in single quotes.
std::string shell_quote(const std::string& s);
// Runs build/strmine with the given arguments in the directory cwd.
run_result run_strmine(const std::vector<std::string>& args, const std::string& cwd = ".");
// Runs a shell command in cwd, capturing its output the same way.
run_result run_shell(const std::string& command, const std::string& cwd = ".");

// The usage text of the binary: --help prints it, a bad command line ends
// with it.
extern const char* const STRMINE_USAGE;

// A run of the binary in the background, in the working directory, with its
// standard output and error going to the files out and err; `ignored` is a
// signal set to be ignored when it starts (0: none).
pid_t start_strmine(const std::vector<std::string>& args, const std::string& out, const std::string& err,
                    int ignored = 0);
// Waits until the file log holds k lines, polling every millisecond for two
// minutes at most; false if it does not, or if the run pid ended first.
bool wait_for_log_lines(const std::string& log, int k, pid_t pid);
// Waits for pid: its exit status, or -signal when a signal ended it.
int wait_for_run(pid_t pid);

void write_file(const std::string& path, const std::string& content);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);
// Names of the entries of a directory, sorted.
std::vector<std::string> list_dir(const std::string& path);

// The native bytes of v, as a scratch file holds them, and back.
std::string bytes_of(const std::vector<int>& v);
std::vector<int> ints_of(const std::string& bytes);

// Reports the first entry where got[0..want.size()) differs from want, with
// its index and both values.
void expect_ints(const char* what, const int* got, const std::vector<int>& want);

// The file fname holds exactly the n ints of array.
void expect_file_holds(const char* fname, const int* array, int n);

// Writes content as the database file name and reads it into a fresh record
// D as the driver does: db_name first, then read_database.
void load_database(const char* name, const std::string& content, database* D);

// delete_database(D), then nothing is accounted any more and the working
// directory holds only the database file name.
void delete_and_expect_only(database* D, const char* name);

// True if line is "<stage> done in <digits>.<two digits> seconds".
bool is_stage_line(const std::string& line, const std::string& stage);

// For death-test children. Every report goes to standard error, which the
// death tests read: stderr_only discards standard output, so that a report
// sent there cannot match; stdout_to_file sends it to a file instead
// (aborting if it cannot).
void stderr_only();
void stdout_to_file(const char* path);

// Files may grow to 4096 bytes only; a longer write fails instead of killing
// the process. (Standard error, which a death test reads back, stays below
// that.)
void limit_file_size();

// A sample of a collection: its name and its records (sequences).
struct sample_spec {
  std::string name;
  std::vector<std::string> records;
};

// One database of a run: file contents and frequency range. When samples
// is not empty, they are what the reference sees: the samples that the
// contents hold (a FASTA file's records), or, without contents, a
// collection written as a list file and a file or two per sample.
struct db_spec {
  std::string content;
  int minf;
  int maxf;
  std::vector<sample_spec> samples = {};
};

// Output options of a run, as the command line gives them.
struct output_options {
  bool counts = false;
  bool closed = false;
  bool count_only = false;
  long long min_length = 1;
  long long max_length = INT_MAX;
  bool both_strands = false;  // every record followed by its reverse complement in its sample
  std::string break_at = "";  // bytes that end a string as a record end does
  bool samples = false;       // " | name:occurrences ..." after each substring
  bool rtab = false;          // the presence table in the file "rtab.tsv"
};

// The reverse complement of a DNA string: A-T, C-G, R-Y, K-M, B-V, D-H,
// S, W, N themselves, either case; any other byte stays.
std::string reverse_complement(const std::string& s);

// The expected standard output of a run, by brute force. Every database is
// a list of samples: a collection's samples, or one per line of its
// contents (named by its line number). A sample's strings are its records,
// each followed by its reverse complement with both_strands, all cut at
// every break_at byte. S is the set of distinct substrings s of the first
// database's strings whose sample frequency f_k(s) (samples with a string
// holding s) lies in the range of every database k and whose length lies in
// min_length..max_length. Without options every s of S, sorted bytewise,
// one per line; counts appends a TAB and f_k(s) for every k; closed drops
// every s with a one-byte extension cs or sc in S of equal f_k for every k;
// both_strands then keeps only s <= reverse_complement(s); samples appends
// " |" and " name:occurrences" of every sample of the first database that
// holds s, in sample order; count_only prints only "<lines>\t<bytes>" of
// what would be printed.
std::string brute_force(const std::vector<db_spec>& dbs, const output_options& o = output_options());
// The presence table of the same run: "pattern_id", the first database's
// sample names, then a row of 0/1 per printed substring.
std::string brute_force_table(const std::vector<db_spec>& dbs, const output_options& o);

// The options of a run with these output modes and length window.
output_options options_of(bool counts, bool closed, bool count_only, long long min_length, long long max_length);

// The command-line arguments that select o.
std::vector<std::string> output_arguments(const output_options& o);

// The strings of a database: its lines without their newlines; a last line
// without one counts unless it is empty.
std::vector<std::string> database_lines(const std::string& content);

// Number of newline bytes in text (lines of a log).
int newline_count(const std::string& text);

// Lines of 5 to 40 random bytes of alphabet, about `bytes` bytes in all.
std::string random_lines_of_size(size_t bytes, const std::string& alphabet, unsigned seed);

// A FASTA file of the records, sequences wrapped at 5 bytes, or a FASTQ
// file, the records named stem_r0, stem_r1, ...
std::string records_file(const std::vector<std::string>& records, bool fastq, const std::string& stem);

// Writes the databases as db0.txt, db1.txt, ... and an init file "init.txt"
// into the working directory; a collection (samples, no contents) as the list file
// dbK.list (named "@dbK.list" in the init file) and one or two files per
// sample, FASTA, FASTQ, plain or gzipped by turns.
void write_run(const std::vector<db_spec>& dbs);

#endif
