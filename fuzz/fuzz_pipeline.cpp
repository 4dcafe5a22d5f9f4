// libFuzzer target: the whole pipeline in this process on two or three
// databases cut from the input, compared with the brute-force miner.
//
// Input: byte 0 chooses two or three databases; then one (minf, width) byte
// pair per database; the rest is the database contents, cut at the first
// zero bytes. Every other byte 0 or 1 becomes a newline (the text cannot hold
// them) and an empty database becomes a single empty line, so every input
// is a valid run: an exit, a signal, a difference in the output, a wrong
// progress log, a scratch file left behind or memory still counted after
// the run is a finding.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/driver.h"
#include "harness.h"
#include "base/accounting.h"
#include "index/text.h"
#include "test_support.h"

namespace {

// Bound on the brute force's work: the sum of the squared line lengths of
// one database.
const long long MAX_SQUARED_LINES = 40000;

[[noreturn]] void finding(const std::string& what, const std::string& expected,
                          const std::string& got) {
  fprintf(stderr, "fuzz_pipeline: %s\n--- expected (%zu bytes)\n%.2000s\n--- got (%zu bytes)\n%.2000s\n",
          what.c_str(), expected.size(), expected.c_str(), got.size(), got.c_str());
  abort();
}

long long squared_lines(const std::string& content) {
  long long sum = 0;
  for (const std::string& line : database_lines(content)) sum += (long long)line.size() * line.size();
  return sum;
}

// Cuts the input into databases; false when it is too short to name the
// ranges.
bool databases_of(const uint8_t* data, size_t size, std::vector<db_spec>* dbs) {
  if (size < 1) return false;
  const size_t count = 2 + data[0] % 2;
  const size_t body = 1 + 2 * count;
  if (size < body) return false;
  std::vector<std::string> contents(1);
  for (size_t k = body; k < size; k++) {
    if (data[k] == 0 && contents.size() < count) {
      contents.emplace_back();
    } else {
      contents.back() += data[k] <= SEPARATOR ? '\n' : (char)data[k];
    }
  }
  contents.resize(count);
  for (size_t d = 0; d < count; d++) {
    if (contents[d].empty()) contents[d] = "\n";
    int choices = (int)database_lines(contents[d]).size() + 2;
    int minf = data[1 + 2 * d] % choices;
    int maxf = minf + data[2 + 2 * d] % choices;
    dbs->push_back({contents[d], minf, maxf});
  }
  return true;
}

// Runs the pipeline as main does, with standard output going to out_path.
void run_pipeline(const std::string& out_path) {
  fflush(stdout);
  int saved = dup(1);
  int fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (saved < 0 || fd < 0 || dup2(fd, 1) < 0) harness_failed("standard output to a file");
  close(fd);
  // The databases are lines, also those whose first bytes look like FASTA.
  run_settings lines;
  lines.format = FORMAT_LINES;
  run_init_file(lines, "init.txt");
  fflush(stdout);
  if (dup2(saved, 1) < 0) harness_failed("standard output back");
  close(saved);
}

void check_run(const std::vector<db_spec>& dbs, const std::string& out,
               const std::vector<std::string>& before) {
  std::string expected = brute_force(dbs);
  if (out != expected) finding("output differs from the brute force", expected, out);
  if (curmem != 0) finding("memory still counted after the run", "0", std::to_string(curmem));
  // Three stage lines for the first database, six for every later one,
  // "print results" and the memory line.
  int log_lines = newline_count(read_file("progress.txt"));
  int expected_lines = 3 + 6 * ((int)dbs.size() - 1) + 2;
  if (log_lines != expected_lines)
    finding("progress log", std::to_string(expected_lines) + " lines", std::to_string(log_lines) + " lines");
  std::vector<std::string> after = list_dir("."), wanted = before;
  wanted.push_back("progress.txt");
  std::sort(wanted.begin(), wanted.end());
  if (after != wanted) {
    std::string left;
    for (const std::string& f : after) left += f + " ";
    finding("scratch files left behind", "", left);
  }
}

// Scratch directories of the fuzzing process: base_dir holds the captured
// output and run_dir, in which every run starts empty.
std::string base_dir, run_dir, out_path;

void make_scratch_dirs() {
  base_dir = make_scratch_dir("fuzz-pipeline");
  run_dir = base_dir + "/run";
  out_path = base_dir + "/out";
  if (mkdir(run_dir.c_str(), 0700) != 0) harness_failed(run_dir.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<db_spec> dbs;
  if (!databases_of(data, size, &dbs)) return -1;
  for (const db_spec& db : dbs)
    if (squared_lines(db.content) > MAX_SQUARED_LINES) return -1;
  if (base_dir.empty()) make_scratch_dirs();
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == NULL || chdir(run_dir.c_str()) != 0) harness_failed("getcwd, chdir");

  write_run(dbs);
  std::vector<std::string> before = list_dir(".");
  run_pipeline(out_path);
  check_run(dbs, read_file(out_path), before);

  // The run left exactly these files: remove them for the next one.
  for (const std::string& f : before) unlink(f.c_str());
  unlink("progress.txt");
  if (chdir(cwd) != 0) harness_failed(cwd);
  return 0;
}
