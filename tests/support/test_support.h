// Helpers shared by the test programs: a scratch working directory per test,
// running the strmine binary as a subprocess, small file helpers, and the
// brute-force reference miner.
#ifndef STRMINE_TEST_SUPPORT_H
#define STRMINE_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

struct run_result {
  int status;    // exit status, or -signal when killed by a signal
  std::string out;
  std::string err;
};

// Runs build/strmine with the given arguments in the directory cwd.
run_result run_strmine(const std::vector<std::string>& args, const std::string& cwd = ".");
// Runs a shell command in cwd, capturing its output the same way.
run_result run_shell(const std::string& command, const std::string& cwd = ".");

void write_file(const std::string& path, const std::string& content);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);
// Names of the entries of a directory, sorted.
std::vector<std::string> list_dir(const std::string& path);

// One database of a run: file contents and frequency range.
struct db_spec {
  std::string content;
  int minf;
  int maxf;
};

// The expected standard output of a run, by brute force: every distinct
// substring of the first database's lines whose line frequency lies in the
// range of every database, sorted bytewise, one per line.
std::string brute_force(const std::vector<db_spec>& dbs);

// Writes the databases as db0.txt, db1.txt, ... and an init file "init.txt"
// into the working directory.
void write_run(const std::vector<db_spec>& dbs);

#endif
