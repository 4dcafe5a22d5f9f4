/*
 * Gives the tests a private working directory, ways to run the program, and a slow reference to
 * check it against. A test describes its input as database specs and its options as one struct.
 * write_run and output_arguments turn these into files and a command line, while brute_force and
 * brute_force_table work out the expected text from the same values by listing substrings. Files
 * are mostly written under relative names, so the working directory set up by TempDirTest is
 * shared state that has to be in place first. The remaining helpers compare arrays and files, load
 * a database in-process, and limit or redirect what a process can write.
 */
#include "test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "base/accounting.h"
#include "index/read_database.h"

void TempDirTest::SetUp() {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  old_cwd = cwd;
  // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char templ[] = "/tmp/strmine-test-XXXXXX";
  ASSERT_NE(mkdtemp(templ), nullptr);
  dir = templ;
  ASSERT_EQ(chdir(dir.c_str()), 0);
}

// Leaves the directory before removing it. The chmod gives back permissions a test may have taken
// away, without which rm could not empty a subdirectory; its own failure is ignored, since the
// status checked is that of rm.
void TempDirTest::TearDown() {
  ASSERT_EQ(chdir(old_cwd.c_str()), 0);
  std::string cmd = "chmod -R u+rwx '" + dir + "' 2>/dev/null; rm -rf '" + dir + "'";
  ASSERT_EQ(system(cmd.c_str()), 0);
}

// Nothing can be escaped inside single quotes, so a quote in s closes the string, adds an escaped
// quote and opens it again: it's becomes 'it'\''s'.
std::string shell_quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') q += "'\\''";
    else q += c;
  }
  return q + "'";
}

// The command is shell text and is passed on unquoted; only the paths are quoted. Output is caught
// in a directory of its own, so that the capture files do not show up in a listing of cwd. A
// status of -1000 means that this directory could not be made. If cd fails, the command does not
// run and both texts come back empty.
run_result run_shell(const std::string& command, const std::string& cwd) {
  char templ[] = "/tmp/strmine-run-XXXXXX";
  char* d = mkdtemp(templ);
  if (d == nullptr) return {-1000, "", "mkdtemp failed"};
  std::string out = std::string(d) + "/out", err = std::string(d) + "/err";
  std::string full =
      "cd " + shell_quote(cwd) + " && ( " + command + " ) >" + shell_quote(out) + " 2>" + shell_quote(err);
  int raw = system(full.c_str());
  run_result r;
  // An exit code is kept as it is, and a signal that ended the shell itself is stored as its
  // negative number.
  if (WIFEXITED(raw)) r.status = WEXITSTATUS(raw);
  else r.status = -WTERMSIG(raw);
  // The shell reports a child killed by a signal as 128 + signal.
  r.out = read_file(out);
  r.err = read_file(err);
  unlink(out.c_str());
  unlink(err.c_str());
  // rmdir removes only an empty directory, so both files have to be gone by now.
  rmdir(d);
  return r;
}

// With exec the program takes the place of the subshell instead of running as its child. Quoting
// each argument lets spaces and empty arguments arrive unchanged.
run_result run_strmine(const std::vector<std::string>& args, const std::string& cwd) {
  std::string cmd = "exec " + shell_quote(STRMINE_BIN);
  for (const std::string& a : args) cmd += " " + shell_quote(a);
  return run_shell(cmd, cwd);
}

// The text of --help, as the command-line tests expect it.
const char* const STRMINE_USAGE =
    "Usage: strmine [OPTIONS] INITFILE\n"
    "initfile should contain one line for each database\n"
    "lines are formatted as follows: <filename> <minf> <maxf>\n"
    "  -h, --help             print this text and exit\n"
    "  -V, --version          print the version and exit\n"
    "  -j, --threads N        number of threads the stages may use, 1 to 256\n"
    "                         (default: the CPUs this process may run on)\n"
    "  -T, --scratch-dir DIR  put every scratch file in DIR (default: the working directory)\n"
    "      --log FILE         write the progress log to FILE (default: progress.txt)\n"
    "      --progress         show a live progress line on standard error\n"
    "      --no-progress      do not show it (default: shown when standard error is a terminal)\n"
    "      --counts           after each substring, a TAB and its frequency in every database\n"
    "      --min-length N     print only substrings of at least N bytes\n"
    "      --max-length N     print only substrings of at most N bytes\n"
    "      --closed           print only substrings that no selected one-byte extension\n"
    "                         matches in the frequency of every database\n"
    "      --count-only       print only the number of substrings and their total bytes\n"
    "      --format F         read every database file as lines, fasta or fastq\n"
    "                         (default: told by each file's first bytes)\n"
    "      --both-strands     add the reverse complement of every record to its sample\n"
    "      --break-at BYTES   the given bytes end a string like the end of a record\n"
    "      --samples          after each substring (and its frequencies), ' | ' and\n"
    "                         name:occurrences of every sample of the first database\n"
    "                         that holds it\n"
    "      --rtab FILE        write the 0/1 table of the first database's samples that\n"
    "                         hold each printed substring to FILE\n";

// Returns to the parent at once with the child's pid, or -1 if fork failed; the caller has to
// collect the child, for example with wait_for_run. Relative paths are opened in the caller's
// working directory.
pid_t start_strmine(const std::vector<std::string>& args, const std::string& out, const std::string& err,
                    int ignored) {
  // Built before the fork, so that the child need not allocate memory, which could hang if another
  // thread held the allocator's lock. The pointers refer to the strings in args, which the child
  // has in its copy of memory.
  std::vector<const char*> argv = {STRMINE_BIN};
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid != 0) return pid;
  int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // _exit skips the exit handlers and does not flush stdio buffers copied from the parent, which
  // would otherwise be written twice. 127 is also the shell's status for a command it cannot find.
  if (out_fd < 0 || err_fd < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0) _exit(127);
  // An ignored signal stays ignored across execv, whereas a handler would be reset. 0 means that
  // no signal is to be ignored.
  if (ignored != 0) signal(ignored, SIG_IGN);
  execv(STRMINE_BIN, (char* const*)argv.data());
  _exit(127);
}

// Looks about once a millisecond, for at least two minutes in all. False means either that time
// ran out, with the child still to be collected, or that the child has ended. In the second case
// waitpid has already collected it here, and a later wait_for_run on the same pid gives -1000.
bool wait_for_log_lines(const std::string& log, int k, pid_t pid) {
  for (int poll = 0; poll < 120000; poll++) {
    if (file_exists(log) && newline_count(read_file(log)) >= k) return true;
    if (waitpid(pid, nullptr, WNOHANG) == pid) return false;
    usleep(1000);
  }
  return false;
}

// Blocks until the child ends. Exit codes are 0 to 255 and signals become small negative numbers,
// so -1000 is distinct from both.
int wait_for_run(pid_t pid) {
  int raw = 0;
  if (waitpid(pid, &raw, 0) != pid) return -1000;
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw);
}

void write_file(const std::string& path, const std::string& content) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << content;
  // ADD_FAILURE marks the test as failed but lets it run on, unlike the ASSERT macros, which
  // return from the function.
  if (!f) ADD_FAILURE() << "cannot write " << path;
}

// A file that cannot be opened reads as an empty string, so a caller who must tell missing from
// empty has to ask file_exists.
std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// True for directories too. stat follows symbolic links, so a link to nothing counts as absent.
bool file_exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// readdir promises no order, so the names are sorted to make lists comparable. Hidden files are
// included, and a directory that cannot be opened gives an empty list.
std::vector<std::string> list_dir(const std::string& path) {
  std::vector<std::string> names;
  DIR* d = opendir(path.c_str());
  if (d == nullptr) return names;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// The bytes are in the machine's own order, and int is taken to be 4 bytes wide, here and in
// ints_of, which does the reverse.
std::string bytes_of(const std::vector<int>& v) { return std::string((const char*)v.data(), 4 * v.size()); }

std::vector<int> ints_of(const std::string& bytes) {
  // Bytes at the end that do not fill an int are dropped: 10 bytes give 2 ints.
  std::vector<int> v(bytes.size() / 4);
  if (!v.empty()) memcpy(v.data(), bytes.data(), 4 * v.size());  // an empty vector's data() may be null
  return v;
}

// got must have at least as many entries as want, since its length is not known here. Reporting
// stops at the first difference, so one shifted entry does not flood the log.
void expect_ints(const char* what, const int* got, const std::vector<int>& want) {
  for (size_t k = 0; k < want.size(); k++)
    if (got[k] != want[k]) {
      ADD_FAILURE() << what << "[" << k << "]: got " << got[k] << ", want " << want[k];
      return;
    }
}

void expect_file_holds(const char* fname, const int* array, int n) {
  std::string file = read_file(fname);
  // The ASSERT returns on a wrong size, which keeps the memcmp below from reading past the end of
  // the file's bytes.
  ASSERT_EQ(file.size(), 4 * (size_t)n) << fname;
  EXPECT_EQ(memcmp(file.data(), array, 4 * n), 0) << fname << " differs from its mapping";
}

void load_database(const char* name, const std::string& content, database* D) {
  write_file(name, content);
  *D = database{};
  // Set after the reset above, which would wipe it.
  D->db_name = name;
  name_scratch_files(run_settings{}, D);
  read_database(name, D, run_settings{}, false);
}

// curmem has to be back at 0, so any other accounted memory still held also fails the test. The
// listing expects the database file alone, so name has to be a plain file name in a working
// directory that held nothing else.
void delete_and_expect_only(database* D, const char* name) {
  delete_database(D);
  EXPECT_EQ(curmem, 0);
  EXPECT_EQ(list_dir("."), std::vector<std::string>{name});
}

// Accepts the stage name, " done in ", a number with exactly two decimals, and " seconds".
bool is_stage_line(const std::string& line, const std::string& stage) {
  const std::string head = stage + " done in ", tail = " seconds";
  // The 4 is the shortest number, such as 0.12. The check also keeps head and tail from
  // overlapping, so the length taken for the number below cannot wrap around.
  if (line.size() < head.size() + 4 + tail.size()) return false;
  if (line.compare(0, head.size(), head) != 0) return false;
  if (line.compare(line.size() - tail.size(), tail.size(), tail) != 0) return false;
  std::string number = line.substr(head.size(), line.size() - head.size() - tail.size());
  // The third character from the end has to be the point and the others digits: in 12.34, of size
  // 5, that is k = 2.
  for (size_t k = 0; k < number.size(); k++)
    if (k + 3 == number.size() ? number[k] != '.' : !isdigit((unsigned char)number[k])) return false;
  return true;
}

// Buffered text is flushed first so that it still reaches the old standard output. The old
// descriptor is not kept, so the change lasts for the rest of the process.
void stderr_only() {
  fflush(stdout);
  int null_fd = open("/dev/null", O_WRONLY);
  dup2(null_fd, 1);
  close(null_fd);
}

void stdout_to_file(const char* path) {
  if (freopen(path, "w", stdout) == NULL) abort();
}

// A failed mount, for example for lack of privilege, is not reported as a test failure but left in
// mounted and error for the test to decide on. The directory has to exist already.
scoped_tmpfs::scoped_tmpfs(const std::string& where, const std::string& options) : path(where) {
  mounted = mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
  error = mounted ? 0 : errno;
}

// The kernel may release the mappings of a run that ended with several
// threads a moment after its parent has seen it end: busy is retried.
scoped_tmpfs::~scoped_tmpfs() {
  if (!mounted) return;
  // Up to 100 waits of 20 ms, about 2 seconds. An error other than EBUSY ends the loop at once.
  int rc;
  for (int tries = 0; (rc = umount2(path.c_str(), 0)) != 0 && errno == EBUSY && tries < 100; tries++)
    usleep(20000);
  if (rc != 0) {
    ADD_FAILURE() << "umount " << path << ": " << strerror(errno);
    // A lazy unmount takes the file system out of the directory tree now and releases it once its
    // last user is gone.
    umount2(path.c_str(), MNT_DETACH);
  }
}

// With SIGXFSZ ignored, a write past 4096 bytes fails with EFBIG instead of killing the process.
// Both settings survive an exec. The hard limit is lowered as well, so an unprivileged process
// cannot raise it again; call this in a child.
void limit_file_size() {
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit r = {4096, 4096};
  setrlimit(RLIMIT_FSIZE, &r);
}

// An empty line in the middle counts, but a final newline starts no further line: "a\n\nb" and
// "a\n\nb\n" both give a, an empty string and b.
std::vector<std::string> database_lines(const std::string& content) {
  std::vector<std::string> lines;
  std::string cur;
  for (char c : content) {
    if (c == '\n') {
      lines.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) lines.push_back(cur);
  return lines;
}

// Each pair is listed once and tried in both directions, with case kept; bytes in no pair, such as
// N, stay as they are. AACG becomes CGTT.
std::string reverse_complement(const std::string& s) {
  static const std::map<char, char> pairs = {{'A', 'T'}, {'C', 'G'}, {'R', 'Y'}, {'K', 'M'}, {'B', 'V'},
                                             {'D', 'H'}, {'a', 't'}, {'c', 'g'}, {'r', 'y'}, {'k', 'm'},
                                             {'b', 'v'}, {'d', 'h'}};
  std::string r;
  for (auto it = s.rbegin(); it != s.rend(); ++it) {
    char c = *it;
    for (const auto& p : pairs) {
      if (c == p.first) c = p.second;
      else if (c == p.second) c = p.first;
      else continue;
      break;
    }
    r += c;
  }
  return r;
}

namespace {

// A sample as the reference sees it: its name and its strings.
struct reference_sample {
  std::string name;
  // Substrings are taken within one of these strings, so none spans two records, strands or
  // pieces.
  std::vector<std::string> strings;
};

// The pieces of s between break bytes.
std::vector<std::string> cut_at(const std::string& s, const std::string& break_at) {
  // Starting with one piece means that the result is never empty. Neighbouring break bytes give
  // empty pieces, which contribute no substrings.
  std::vector<std::string> pieces(1);
  for (char c : s) {
    if (break_at.find(c) != std::string::npos) pieces.emplace_back();
    else pieces.back() += c;
  }
  return pieces;
}

std::vector<reference_sample> samples_of(const db_spec& db, const output_options& o) {
  std::vector<sample_spec> given = db.samples;
  // Without explicit samples, each line of the content is a sample of one record, named by its
  // number from 1.
  if (given.empty()) {
    std::vector<std::string> lines = database_lines(db.content);
    for (size_t k = 0; k < lines.size(); k++) given.push_back({std::to_string(k + 1), {lines[k]}});
  }
  std::vector<reference_sample> out;
  for (const sample_spec& g : given) {
    reference_sample r = {g.name, {}};
    for (const std::string& record : g.records) {
      std::vector<std::string> strands = {record};
      // The record is complemented whole and cut afterwards, so break bytes are looked for in the
      // complemented text. Both strands go to the same sample: a substring on both counts once for
      // the frequency but twice among the occurrences.
      if (o.both_strands) strands.push_back(reverse_complement(record));
      for (const std::string& strand : strands)
        for (const std::string& piece : cut_at(strand, o.break_at)) r.strings.push_back(piece);
    }
    out.push_back(r);
  }
  return out;
}

// Occurrences of s in t, overlapping ones included.
int occurrences(const std::string& t, const std::string& s) {
  int count = 0;
  // The search moves on by one byte, not by the length of s, so aa is found 3 times in aaaa.
  for (size_t at = t.find(s); at != std::string::npos; at = t.find(s, at + 1)) count++;
  return count;
}

// Sample frequency of every candidate substring in one database.
std::map<std::string, int> sample_frequencies(const std::vector<reference_sample>& samples,
                                              const std::set<std::string>& candidates) {
  std::map<std::string, int> freq;
  for (const reference_sample& sample : samples) {
    // A set per sample makes a substring count once for a sample, however often it occurs there.
    // Substrings found in no sample get no entry in freq, which the caller reads as 0.
    std::set<std::string> seen;
    for (const std::string& line : sample.strings)
      for (size_t i = 0; i < line.size(); i++)
        for (size_t len = 1; i + len <= line.size(); len++) {
          std::string s = line.substr(i, len);
          if (candidates.count(s)) seen.insert(s);
        }
    for (const std::string& s : seen) freq[s]++;
  }
  return freq;
}

// Every distinct substring of the first database's strings with its sample
// frequency in every database, restricted to the frequency ranges and the
// length window: the set S of the output modes.
std::map<std::string, std::vector<int>> selected_substrings(const std::vector<db_spec>& dbs,
                                                            const output_options& o) {
  // Candidates come from the first database alone, so a string found only in a later one is not
  // selected even if every minf is 0. A string of 100 bytes already has 5050 substrings by
  // position, which limits this reference to small inputs.
  std::set<std::string> candidates;
  for (const reference_sample& sample : samples_of(dbs[0], o))
    for (const std::string& line : sample.strings)
      for (size_t i = 0; i < line.size(); i++)
        for (size_t len = 1; i + len <= line.size(); len++) candidates.insert(line.substr(i, len));
  std::map<std::string, std::vector<int>> selected;
  // selected[s] creates the entry with an empty list; the loop below adds one frequency per
  // database, in the order of dbs.
  for (const std::string& s : candidates)
    if ((long long)s.size() >= o.min_length && (long long)s.size() <= o.max_length) selected[s];
  for (const db_spec& db : dbs) {
    std::map<std::string, int> freq = sample_frequencies(samples_of(db, o), candidates);
    for (auto it = selected.begin(); it != selected.end();) {
      int f = freq.count(it->first) ? freq[it->first] : 0;
      it->second.push_back(f);
      bool in_range = f >= db.minf && f <= db.maxf;
      // erase returns the following entry, as the old iterator is no longer valid. A string is
      // dropped at the first database out of range, so those that remain have a frequency for
      // every database.
      it = in_range ? std::next(it) : selected.erase(it);
    }
  }
  return selected;
}

// The members s of S that have a one-byte extension cs or sc in S with the
// same frequency in every database.
std::set<std::string> extendable(const std::map<std::string, std::vector<int>>& selected) {
  // Works backwards from the longer string: for abc it looks up bc and ab and marks those with
  // equal frequencies. As the longer one must itself be selected, an extension outside the length
  // window or a frequency range does not count.
  std::set<std::string> out;
  for (const auto& t : selected) {
    if (t.first.size() < 2) continue;
    for (const std::string& s : {t.first.substr(1), t.first.substr(0, t.first.size() - 1)}) {
      auto it = selected.find(s);
      if (it != selected.end() && it->second == t.second) out.insert(s);
    }
  }
  return out;
}

// The printed substrings in output order, with their frequencies.
std::vector<std::pair<std::string, std::vector<int>>> printed_substrings(const std::vector<db_spec>& dbs,
                                                                         const output_options& o) {
  std::map<std::string, std::vector<int>> selected = selected_substrings(dbs, o);
  std::set<std::string> dropped;
  // Worked out on the full selection, before the strand filter below, so a string can be dropped
  // for an extension that is not printed itself.
  if (o.closed) dropped = extendable(selected);
  // std::string orders bytes as unsigned values, as the tool does.
  std::vector<std::pair<std::string, std::vector<int>>> out;
  for (const auto& s : selected) {
    if (dropped.count(s.first)) continue;
    // Leaves out a string whose reverse complement sorts before it: TT gives way to AA. One equal
    // to its own reverse complement, such as ACGT, is kept.
    if (o.both_strands && reverse_complement(s.first) < s.first) continue;
    out.push_back(s);
  }
  return out;
}

// Occurrences of s in every sample.
std::vector<int> occurrences_per_sample(const std::vector<reference_sample>& samples, const std::string& s) {
  std::vector<int> count;
  for (const reference_sample& sample : samples) {
    int c = 0;
    for (const std::string& t : sample.strings) c += occurrences(t, s);
    count.push_back(c);
  }
  return count;
}

}  // namespace

// A line is the substring, then a TAB and a frequency per database, then " |" and name:occurrences
// for samples of the first database, as the options ask. With count_only the result is a single
// line of two totals, and the other output is skipped.
std::string brute_force(const std::vector<db_spec>& dbs, const output_options& o) {
  const std::vector<reference_sample> first = samples_of(dbs[0], o);
  std::string out;
  unsigned long long count = 0, bytes = 0;
  for (const auto& s : printed_substrings(dbs, o)) {
    count++;
    // Totals cover the substrings themselves, without newlines or added columns.
    bytes += s.first.size();
    if (o.count_only) continue;
    out += s.first;
    if (o.counts)
      for (int f : s.second) out += "\t" + std::to_string(f);
    if (o.samples) {
      out += " |";
      std::vector<int> occ = occurrences_per_sample(first, s.first);
      for (size_t k = 0; k < first.size(); k++)
        if (occ[k] > 0) out += " " + first[k].name + ":" + std::to_string(occ[k]);
    }
    out += "\n";
  }
  if (o.count_only) return std::to_string(count) + "\t" + std::to_string(bytes) + "\n";
  return out;
}

// Rows come in the same order as the lines of brute_force and columns in the order of the first
// database's samples. count_only has no effect here.
std::string brute_force_table(const std::vector<db_spec>& dbs, const output_options& o) {
  const std::vector<reference_sample> first = samples_of(dbs[0], o);
  std::string out = "pattern_id";
  for (const reference_sample& sample : first) out += "\t" + sample.name;
  out += "\n";
  for (const auto& s : printed_substrings(dbs, o)) {
    out += s.first;
    for (int c : occurrences_per_sample(first, s.first)) out += c > 0 ? "\t1" : "\t0";
    out += "\n";
  }
  return out;
}

output_options options_of(bool counts, bool closed, bool count_only, long long min_length,
                          long long max_length) {
  output_options o;
  o.counts = counts;
  o.closed = closed;
  o.count_only = count_only;
  o.min_length = min_length;
  o.max_length = max_length;
  return o;
}

std::vector<std::string> output_arguments(const output_options& o) {
  std::vector<std::string> args;
  if (o.counts) args.push_back("--counts");
  if (o.closed) args.push_back("--closed");
  if (o.count_only) args.push_back("--count-only");
  // Limits equal to 1 and INT_MAX are not passed, so such a run also exercises the program's own
  // defaults.
  if (o.min_length != 1) args.insert(args.end(), {"--min-length", std::to_string(o.min_length)});
  if (o.max_length != INT_MAX) args.insert(args.end(), {"--max-length", std::to_string(o.max_length)});
  if (o.both_strands) args.push_back("--both-strands");
  if (!o.break_at.empty()) args.insert(args.end(), {"--break-at", o.break_at});
  if (o.samples) args.push_back("--samples");
  // The name is relative, so the table lands in the directory the program runs in.
  if (o.rtab) args.insert(args.end(), {"--rtab", "rtab.tsv"});
  return args;
}

std::string records_file(const std::vector<std::string>& records, bool fastq, const std::string& stem) {
  std::string out;
  for (size_t r = 0; r < records.size(); r++) {
    const std::string name = stem + "_r" + std::to_string(r);
    if (fastq) {
      // The quality line has to be as long as the sequence, so it repeats one letter that many
      // times.
      out += "@" + name + " read\n" + records[r] + "\n+\n" + std::string(records[r].size(), 'I') + "\n";
      continue;
    }
    out += ">" + name + " contig\n";
    // Sequences are wrapped after 5 bytes, so a reader has to join lines: ACGTACG is written as
    // ACGTA and CG. An empty record is just its header.
    for (size_t at = 0; at < records[r].size(); at += 5) out += records[r].substr(at, 5) + "\n";
  }
  return out;
}

namespace {

// Sample j of collection k: FASTA, FASTQ, and each gzipped, by turns; a
// sample of several records every third time in two files, the second
// listed after all other samples.
std::string write_collection(const db_spec& db, int k) {
  const std::string list = "db" + std::to_string(k) + ".list";
  std::string lines, later;
  for (size_t j = 0; j < db.samples.size(); j++) {
    const sample_spec& sample = db.samples[j];
    // 0 is FASTA, 1 FASTQ, 2 gzipped FASTA, 3 gzipped FASTQ: sample 2 of collection 1 has turn 3.
    const int turn = (int)(k + j) % 4;
    const std::string stem = "db" + std::to_string(k) + "_s" + std::to_string(j);
    // Holds for j = 2, 5, 8 and so on. The first record then goes to one file and the rest to
    // another, so the sample has to be put together by its name.
    const bool split = sample.records.size() > 1 && j % 3 == 2;
    std::vector<std::vector<std::string>> parts = {sample.records};
    if (split) parts = {{sample.records.begin(), sample.records.begin() + 1}, {sample.records.begin() + 1, sample.records.end()}};
    for (size_t p = 0; p < parts.size(); p++) {
      std::string file = stem + "_" + std::to_string(p) + (turn % 2 ? ".fq" : ".fa");
      write_file(file, records_file(parts[p], turn % 2 == 1, stem + "_" + std::to_string(p)));
      if (turn >= 2) {
        // gzip replaces the file by one with .gz added, hence the longer name below; -n leaves the
        // name and time out of it.
        run_result z = run_shell("gzip -n " + file);
        EXPECT_EQ(z.status, 0) << z.err;
        file += ".gz";
      }
      (p == 0 ? lines : later) += sample.name + "\t" + file + "\n";
    }
  }
  write_file(list, "# samples\n" + lines + "\n" + later);
  return "@" + list;
}

}  // namespace

// Writes init.txt with one line per database, such as "db0.txt 2 5". Content wins here when a spec
// has both content and samples, while samples_of prefers the samples, so a spec should fill only
// one of them for the reference to match.
void write_run(const std::vector<db_spec>& dbs) {
  std::string init;
  for (size_t k = 0; k < dbs.size(); k++) {
    std::string name = "db" + std::to_string(k) + ".txt";
    if (dbs[k].content.empty() && !dbs[k].samples.empty()) name = write_collection(dbs[k], (int)k);
    else write_file(name, dbs[k].content);
    init += name + " " + std::to_string(dbs[k].minf) + " " + std::to_string(dbs[k].maxf) + "\n";
  }
  write_file("init.txt", init);
}

// Lines of 5 to 40 bytes are added whole, so the result can exceed the requested size by up to 40
// bytes. The same seed gives the same text with a given standard library. The alphabet must not be
// empty.
std::string random_lines_of_size(size_t bytes, const std::string& alphabet, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < bytes) {
    int len = std::uniform_int_distribution<int>(5, 40)(rng);
    for (int k = 0; k < len; k++) s += alphabet[rng() % alphabet.size()];
    s += '\n';
  }
  return s;
}

// A last line without its newline is not counted, so wait_for_log_lines waits for finished lines.
int newline_count(const std::string& text) { return (int)std::count(text.begin(), text.end(), '\n'); }
