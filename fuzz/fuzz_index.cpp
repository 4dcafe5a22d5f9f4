// libFuzzer target: the readers of a stored index and of match files, with
// the bytes of one of their files replaced.
//
// Two small indexes are made once, each with the match files of a later
// database in two parts: one of plain lines, one of FASTA records broken
// at 'c', whose strings are grouped into samples, with the records' names
// kept. Per input:
//   byte 0  the index (bit 0) and the file of it, index.* or a match file
//           (the rest of it over their sorted names);
//   byte 1  bit 0: the rest are edits of the valid file, else its new bytes
//           (none: the file is removed); bit 1: a header or a match file
//           is sealed again after the edits, its checksum made to fit, so
//           that the checks behind the checksums are reached; bit 2: an
//           index file is read by `strmine match` instead of combine;
//   then    the bytes, or edits of four bytes each: op and length, offset
//           (two bytes), value; ops xor, cut, insert and set.
// The job runs as main runs it, in a forked child (a reported failure ends
// the process). It must exit with 0 or 1, never by a signal or with a
// sanitizer's status, and leave the index as it was. Status 1 needs a
// report on standard error and nothing on standard output; status 0 a
// result identical to that of the valid files: combine's output, or the
// match file that match writes (but for the index's name in it); only a
// match file sealed again with other steps that a match job could have
// written may give another result.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "child_run.h"
#include "harness.h"
#include "app/driver.h"
#include "base/chunked_hash.h"
#include "test_support.h"

namespace {

// One index with the files around it: its run directory holds the
// databases d1 (indexed) and d2, the init file and the index in idx.
struct fixture {
  std::string dir;
  std::string break_at;
  bool samples;
  std::string output;                         // what combine prints
  std::string match;                          // d2's match file of the whole
  std::map<std::string, std::string> files;   // the files of idx and their bytes
  std::vector<std::string> names;             // their names, sorted
  std::vector<std::string> run_files;         // what the run directory holds
};

const char* const D1 = "abcab\nbcab\nca\nab\nbbc\ncacb\n";
const char* const D1_RECORDS = ">r0\nabcab\n>r1\nbc\nab\n>r2\nca\n>r3 x\nab\n>r4\nbbc\n>r5\ncacb\n";
const char* const D2 = "cab\nabb\nbca\nca\nb\nbcc\n";
const char* const INIT = "d1 1 4\nd2 0 1\n";

std::string base_dir, out_path, err_path;
fixture fixtures[2];

[[noreturn]] void finding(const std::string& what, const std::string& file) {
  fprintf(stderr, "fuzz_index: %s (file %s)\n--- stdout\n%.2000s\n--- stderr\n%.2000s\n", what.c_str(),
          file.c_str(), read_file(out_path).c_str(), read_file(err_path).c_str());
  abort();
}

// The settings of a job on the fixture: combine prints the frequencies, and
// the sample names where the index keeps them; match reads d2 whole or, as
// the fixture was made, in parts.
run_settings settings_of(const fixture& f, run_command command, int part_k = 0, int part_n = 0) {
  run_settings s;
  s.command = command;
  s.index_dir = "idx";
  s.break_at = f.break_at;
  s.progress = PROGRESS_OFF;
  s.samples = f.samples && command != COMMAND_MATCH;
  s.counts = command == COMMAND_COMBINE;
  s.part_k = part_k;
  s.part_n = part_n;
  return s;
}

void combine(const fixture& f) { run_init_file(settings_of(f, COMMAND_COMBINE), "ini"); }
void match_whole(const fixture& f) { match_database(settings_of(f, COMMAND_MATCH), "d2"); }

// The fixtures could not be made as they should: no input can be judged.
[[noreturn]] void setup_failed(const std::string& what) {
  fprintf(stderr, "fuzz_index: setup: %s\n%s", what.c_str(), read_file(err_path).c_str());
  abort();
}

// A job of the setup, which must succeed; returns its standard output.
std::string must_run(const std::function<void()>& job, const char* what) {
  const child_end end = run_in_child(job, out_path, err_path);
  if (end.signal != 0 || end.status != 0) setup_failed(std::string(what) + " failed");
  return read_file(out_path);
}

void make_fixture(fixture* f, const char* name, const char* d1, const char* break_at, bool samples) {
  f->dir = base_dir + "/" + name;
  f->break_at = break_at;
  f->samples = samples;
  if (mkdir(f->dir.c_str(), 0700) != 0 || chdir(f->dir.c_str()) != 0 || mkdir("idx", 0700) != 0)
    harness_failed(f->dir.c_str());
  write_file("d1", d1);
  write_file("d2", D2);
  write_file("ini", INIT);
  run_settings index = settings_of(*f, COMMAND_INDEX);
  index.samples = samples;
  must_run([&] { build_index(index, "d1"); }, "index");
  must_run([&] { match_whole(*f); }, "match");
  f->match = read_file("idx/d2.match");
  if (unlink("idx/d2.match") != 0) harness_failed("unlink");
  for (int k = 1; k <= 2; k++)
    must_run([&] { match_database(settings_of(*f, COMMAND_MATCH, k, 2), "d2"); }, "match part");
  f->output = must_run([&] { combine(*f); }, "combine");
  if (f->output.empty()) setup_failed("combine printed nothing");
  f->names = list_dir("idx");
  if (samples && !(std::count(f->names.begin(), f->names.end(), "index.sample_of") == 1 &&
                   std::count(f->names.begin(), f->names.end(), "index.sample_names") == 1))
    setup_failed("the index of samples lacks a file");
  for (const std::string& file : f->names) f->files[file] = read_file("idx/" + file);
  f->run_files = list_dir(".");
}

void set_up_once() {
  base_dir = make_scratch_dir("fuzz-index");
  out_path = base_dir + "/out";
  err_path = base_dir + "/err";
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == NULL) harness_failed("getcwd");
  make_fixture(&fixtures[0], "lines", D1, "", false);
  make_fixture(&fixtures[1], "samples", D1_RECORDS, "c", true);
  if (chdir(cwd) != 0) harness_failed(cwd);
}

// FNV-1a, the checksum of the index's header.
uint64_t fnv(const std::string& bytes) {
  uint64_t h = 14695981039346656037ULL;
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ULL;
  return h;
}

// A header whose last line is the checksum of the lines before it.
std::string sealed_header(std::string text) {
  const size_t last = text.rfind("\nchecksum ");
  text.resize(last == std::string::npos ? 0 : last + 1);
  char line[64];
  snprintf(line, sizeof line, "checksum %016" PRIx64 "\n", fnv(text));
  return text + line;
}

// A match file whose last header line "records <count> <checksum>" fits
// the bytes after it.
std::string sealed_match_file(const std::string& bytes) {
  const size_t at = bytes.find("\nrecords ");
  if (at == std::string::npos) return bytes;
  const size_t end = bytes.find('\n', at + 1);
  if (end == std::string::npos) return bytes;
  const std::string steps = bytes.substr(end + 1);
  char line[64];
  snprintf(line, sizeof line, "records %zu %016" PRIx64, steps.size() / 12,
           chunked_hash_of(steps.data(), (int64_t)steps.size(), 1));
  return bytes.substr(0, at + 1) + line + bytes.substr(end);
}

// Edits of four bytes each: op (low two bits) and length, offset, value.
std::string edited(std::string bytes, const uint8_t* data, size_t size) {
  for (size_t k = 0; k + 4 <= size; k += 4) {
    const int op = data[k] & 3;
    const size_t len = 1 + (data[k] >> 2);
    const size_t at = (((size_t)data[k + 1] << 8) | data[k + 2]) % (bytes.size() + 1);
    const char value = (char)data[k + 3];
    const size_t end = std::min(bytes.size(), at + len);
    if (op == 0) {
      for (size_t j = at; j < end; j++) bytes[j] ^= value;
    } else if (op == 1) {
      bytes.resize(at);
    } else if (op == 2) {
      bytes.insert(at, len, value);
    } else {
      for (size_t j = at; j < end; j++) bytes[j] = value;
    }
  }
  return bytes;
}

bool is_match_file(const std::string& name) { return name.compare(0, 6, "index.") != 0; }

// The steps of a match file, the bytes after its header.
std::string steps_of(const std::string& file) {
  const size_t at = file.find("\nrecords ");
  const size_t end = at == std::string::npos ? at : file.find('\n', at + 1);
  return end == std::string::npos ? "" : file.substr(end + 1);
}

// Whether steps are as a match job could write them, for some database:
// records (f, L, q) in decreasing (q, L), f >= 0 and L >= 1, and of one q a
// frequency that does not grow with the length.
bool well_formed_steps(const std::string& steps) {
  if (steps.size() % 12 != 0) return false;
  int32_t prev[3] = {0, INT32_MAX, INT32_MAX};
  for (size_t k = 0; k < steps.size(); k += 12) {
    int32_t r[3];
    memcpy(r, steps.data() + k, sizeof r);
    const bool same_q = r[2] == prev[2];
    if (r[0] < 0 || r[1] < 1 || r[2] < 0 || r[2] > prev[2] || (same_q && (r[1] >= prev[1] || r[0] < prev[0])))
      return false;
    memcpy(prev, r, sizeof r);
  }
  return true;
}

// A match file sealed again whose steps were changed into other steps
// that fit: a file made by hand that no check can tell from one of another
// database, whose result may differ.
bool other_sound_steps(const fixture& f, const std::string& name, const std::string& bytes, uint8_t mode) {
  if ((mode & 3) != 3 || !is_match_file(name)) return false;
  const std::string steps = steps_of(bytes);
  return steps != steps_of(f.files.at(name)) && well_formed_steps(steps);
}

// The new bytes of the file from the input, or false: the file is removed.
bool new_bytes(const fixture& f, const std::string& name, const uint8_t* data, size_t size, std::string* bytes) {
  const uint8_t mode = data[1];
  if ((mode & 1) == 0) {
    bytes->assign((const char*)data + 2, size - 2);
    return size > 2;
  }
  *bytes = edited(f.files.at(name), data + 2, size - 2);
  if ((mode & 2) && is_match_file(name)) *bytes = sealed_match_file(*bytes);
  if ((mode & 2) && name == "index.header") *bytes = sealed_header(*bytes);
  return true;
}

// A match file without its line "index <checksum>": the index's name for
// itself, which a header sealed again may change; combine then refuses the
// file of another index.
std::string but_index_line(const std::string& match) {
  const size_t at = match.find("\nindex ");
  if (at == std::string::npos) return match;
  return match.substr(0, at) + match.substr(match.find('\n', at + 1));
}

// The names of dir but `changed`.
std::vector<std::string> other_files(const std::string& dir, const std::string& changed) {
  std::vector<std::string> names = list_dir(dir);
  names.erase(std::remove(names.begin(), names.end(), changed), names.end());
  return names;
}

// Everything but the changed file is as it was, and only `extra` was added.
void check_left_as_it_was(const fixture& f, const std::string& changed, const std::string& extra) {
  std::vector<std::string> want = f.names;
  want.erase(std::remove(want.begin(), want.end(), changed), want.end());
  if (!extra.empty()) want.push_back(extra);
  std::sort(want.begin(), want.end());
  if (other_files("idx", changed) != want) finding("files of the index added or removed", changed);
  for (const std::string& name : want)
    if (name != extra && read_file("idx/" + name) != f.files.at(name)) finding("index file changed: " + name, changed);
}

// What a job may leave in the run directory and the index: a failed run
// keeps its scratch files (the removal belongs to the binary, whose tests
// check it).
void restore(const fixture& f, const std::string& changed) {
  write_file("idx/" + changed, f.files.at(changed));
  for (const std::string& name : list_dir("idx"))
    if (f.files.count(name) == 0) unlink(("idx/" + name).c_str());
  for (const std::string& name : list_dir("."))
    if (std::find(f.run_files.begin(), f.run_files.end(), name) == f.run_files.end()) unlink(name.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return -1;
  if (base_dir.empty()) set_up_once();
  const fixture& f = fixtures[data[0] & 1];
  const std::string& name = f.names[(data[0] >> 1) % f.names.size()];
  const bool by_match = (data[1] & 4) != 0 && !is_match_file(name);
  std::string bytes;
  const bool kept = new_bytes(f, name, data, size, &bytes);
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == NULL || chdir(f.dir.c_str()) != 0) harness_failed("getcwd, chdir");
  if (kept) write_file("idx/" + name, bytes);
  else if (unlink(("idx/" + name).c_str()) != 0) harness_failed("unlink");

  const child_end end = run_in_child([&] { by_match ? match_whole(f) : combine(f); }, out_path, err_path);
  if (end.signal != 0) finding("killed by signal " + std::to_string(end.signal), name);
  if (end.status != 0 && end.status != 1) finding("exit status " + std::to_string(end.status), name);
  const std::string out = read_file(out_path);
  if (end.status == 1) {
    if (read_file(err_path).empty()) finding("status 1 without a report", name);
    if (!out.empty()) finding("standard output not empty after status 1", name);
  } else if (by_match) {
    if (but_index_line(read_file("idx/d2.match")) != but_index_line(f.match))
      finding("match file differs from that of the valid index", name);
  } else if (out != f.output && (!kept || !other_sound_steps(f, name, bytes, data[1]))) {
    finding("output differs from that of the valid files", name);
  }
  check_left_as_it_was(f, name, end.status == 0 && by_match ? "d2.match" : "");
  restore(f, name);
  if (chdir(cwd) != 0) harness_failed(cwd);
  return 0;
}
