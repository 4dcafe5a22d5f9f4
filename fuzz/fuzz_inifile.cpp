// libFuzzer target: arbitrary bytes as the init file of a run, in a fresh
// scratch directory that holds a few small databases.
//
// The run goes as main does it, in a forked child (a reported failure ends
// the process). The child must exit with 0 or 1, never by a signal or with a
// sanitizer's status; it must leave every database and the init file as they
// were; a failure must say something on standard error and nothing on
// standard output;
// and a complete run must print what the brute-force miner gives for the
// databases of the init file, leave no scratch file behind and nothing on
// standard error. The child's coverage counters are copied back into this
// process, so that libFuzzer is guided by the code the run went through.
//
// Inputs that name a path outside the scratch directory (an absolute path or
// a ".." anywhere) are skipped: the run would read files of the machine.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "child_run.h"
#include "harness.h"
#include "app/driver.h"
#include "test_support.h"

namespace {

struct scratch_file {
  const char* name;
  const char* content;
};

// The databases every run finds: ordinary ones, one in a folder, an empty
// one, one holding a byte 1, one with carriage returns.
const scratch_file DATABASES[] = {
    {"a", "abcab\nbca\nab\nc\n"},
    {"b", "ab\nbb\nc\n"},
    {"d/c", "ba\ncab"},
    {"e", ""},
    {"x", "ab\001b\n"},
    {"r", "ab\r\nb\r\n"},
};
const char* const INIT = "init.txt";

std::string base_dir, run_dir, out_path, err_path;

[[noreturn]] void finding(const std::string& what, const std::string& input) {
  fprintf(stderr, "fuzz_inifile: %s\n--- init file\n%s\n--- stdout\n%.2000s\n--- stderr\n%.2000s\n",
          what.c_str(), input.c_str(), read_file(out_path).c_str(), read_file(err_path).c_str());
  abort();
}

void set_up_once() {
  base_dir = make_scratch_dir("fuzz-inifile");
  run_dir = base_dir + "/run";
  out_path = base_dir + "/out";
  err_path = base_dir + "/err";
}

// True when the init file could name a path outside the scratch directory.
bool leaves_scratch_dir(const std::string& input) {
  if (input.find("..") != std::string::npos) return true;
  for (size_t k = 0; k < input.size(); k++)
    if (input[k] == '/' && (k == 0 || isspace((unsigned char)input[k - 1]) || input[k - 1] == '\0'))
      return true;
  return false;
}

void lay_out_run_dir(const std::string& input) {
  remove_tree(run_dir);
  if (mkdir(run_dir.c_str(), 0700) != 0) harness_failed(run_dir.c_str());
  if (chdir(run_dir.c_str()) != 0 || mkdir("d", 0700) != 0) harness_failed("chdir, mkdir d");
  for (const scratch_file& f : DATABASES) write_file(f.name, f.content);
  write_file(INIT, input);
}

// A bound beyond the range of int means no bound at all.
int clamp_to_int(long long v) { return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : (int)v; }

// The databases of an init file as the run parses its lines (each up to its
// newline, its fields up to a 0 byte); false if a line does not parse.
bool parse_like_the_run(const std::string& input, std::vector<db_spec>* dbs) {
  std::string text = input;
  if (!text.empty() && text.back() != '\n') text += '\n';
  for (size_t start = 0, nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    std::string line = text.substr(start, nl - start);
    std::vector<char> name(line.size() + 1);
    long long minf, maxf;  // glibc saturates them beyond the range of long long
    if (sscanf(line.c_str(), "%s %lld %lld", name.data(), &minf, &maxf) != 3) return false;
    dbs->push_back({read_file(name.data()), clamp_to_int(minf), clamp_to_int(maxf)});
  }
  return true;
}

void check_files_unchanged(const std::string& input) {
  for (const scratch_file& f : DATABASES)
    if (read_file(f.name) != f.content) finding(std::string("database changed: ") + f.name, input);
  if (read_file(INIT) != input) finding("init file changed", input);
  if (list_dir("d") != std::vector<std::string>{"c"}) finding("folder d changed", input);
}

void check_complete_run(const std::string& input) {
  std::vector<db_spec> dbs;
  if (!parse_like_the_run(input, &dbs)) finding("status 0 for an init file with a bad line", input);
  if (read_file(out_path) != brute_force(dbs)) finding("output differs from the brute force", input);
  if (!read_file(err_path).empty()) finding("standard error not empty after status 0", input);
  std::vector<std::string> expected = {"a", "b", "d", "e", INIT, "progress.txt", "r", "x"};
  if (list_dir(".") != expected) finding("scratch files left behind", input);
}

// A failed run reports on standard error alone. (Its scratch files stay: the
// removal belongs to the binary, whose tests check it; here the failing
// child must end through exit, which hands over the coverage.)
void check_failed_run(const std::string& input) {
  if (read_file(err_path).empty()) finding("status 1 without a report", input);
  if (!read_file(out_path).empty()) finding("standard output not empty after status 1", input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input((const char*)data, size);
  if (leaves_scratch_dir(input)) return -1;
  if (base_dir.empty()) set_up_once();
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == NULL) harness_failed("getcwd");
  lay_out_run_dir(input);

  const child_end end = run_in_child([] { run_init_file(run_settings{}, INIT); }, out_path, err_path);
  if (end.signal != 0) finding("killed by signal " + std::to_string(end.signal), input);
  const int status = end.status;
  if (status != 0 && status != 1) finding("exit status " + std::to_string(status), input);
  check_files_unchanged(input);
  if (status == 0) check_complete_run(input);
  else check_failed_run(input);
  if (chdir(cwd) != 0) harness_failed(cwd);
  return 0;
}
