// Match files: a text header of fixed lines, the last of them the number of
// step records, then the records.
#include "app/match_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <functional>
#include <vector>

#include "base/chunked_hash.h"
#include "base/int_stream.h"
#include "base/parallel.h"
#include "base/run_end.h"
#include "base/scratch_file.h"
#include "index/stored_index.h"
#include "output/packed_steps.h"

// Version 2 packs the steps (output/packed_steps.h); version 1 had them
// as 12-byte records; version 3 has the chunked hash of the steps
// (base/chunked_hash.h) and of the index and the database.
static const int MATCH_FILE_VERSION = 3;

static std::string flat_name(const std::string& name) {
  std::string base = name;
  for (char& c : base)
    if (c == '/') c = '_';
  return base;
}

static std::string part_suffix(int k, int n) {
  return n == 0 ? ".match" : "." + std::to_string(k) + "-of-" + std::to_string(n) + ".match";
}

std::string match_file_base(const run_settings& s, const std::string& name) {
  return flat_name(name) + part_suffix(s.part_k, s.part_n);
}

std::string match_path(const run_settings& s, const std::string& name) {
  return s.index_dir + "/" + match_file_base(s, name);
}

// The origins of the index and of the database that a match file names.
struct match_origins {
  index_origin index;
  index_origin db;
};

// Each is read once: the database's checksum reads the whole database.
static match_origins origins_of(const run_settings& s, const std::string& database) {
  return {stored_index_origin(s.index_dir.c_str()), origin_of(database.c_str(), s)};
}

// The header up to the record count: the index's and the database's
// checksums, the part s names and the options that change what is counted.
static std::string header_start(const run_settings& s, const match_origins& o) {
  const index_origin& index = o.index;
  const index_origin& db = o.db;
  char head[512];
  snprintf(head, sizeof head,
           "strmine match %d\nindex %016" PRIx64 "\ndatabase %016" PRIx64 "\npart %d %d\nformat %d\n"
           "both_strands %d\nbreak_at_bytes %zu\n",
           MATCH_FILE_VERSION, index.checksum, db.checksum, s.part_k, s.part_n, db.format, (int)db.both_strands, db.break_at.size());
  return head + db.break_at + "\nrecords ";
}

static int64_t file_bytes(int fd, const std::string& path) {
  struct stat st;
  if (fstat(fd, &st) != 0) fatal_file_error("open file", path.c_str());
  return st.st_size;
}

static void write_all(int fd, const char* p, int64_t n, const std::string& path) {
  for (ssize_t w; n > 0; p += w, n -= w)
    if ((w = write(fd, p, n)) <= 0) fatal_file_error("write", path.c_str());
}

[[noreturn]] static void refuse(const std::string& path, const char* why) {
  fatal_error(("match file not usable: " + path + ": " + why).c_str());
}

// The hash of fd's bytes from offset `from` to its end, bytes bytes, each
// chunk handed to `seen` as it is read (with one thread: in order).
static uint64_t checksum_from(int fd, int64_t from, int64_t bytes, const std::string& path, int threads,
                              const std::function<void(const unsigned char*, size_t)>& seen) {
  return chunked_hash(threads, bytes, [&](int64_t at, size_t n, unsigned char* buf) {
    if (!read_fully(fd, path.c_str(), buf, n, from + at)) refuse(path, "truncated or of the wrong size");
    seen(buf, n);
    return (const unsigned char*)buf;
  });
}

// The last header line: the number of records and their checksum.
static std::string header_end(int64_t records, uint64_t checksum) {
  char line[64];
  snprintf(line, sizeof line, "%" PRId64 " %016" PRIx64 "\n", records, checksum);
  return line;
}

void write_match_file(const run_settings& s, const std::string& path, const std::string& database,
                      const std::string& steps_file, int64_t records) {
  const std::string tmp = path + ".tmp";
  int in = open(steps_file.c_str(), O_RDONLY);
  if (in < 0) fatal_file_error("open file", steps_file.c_str());
  register_scratch_file(tmp.c_str());  // a job that fails leaves no part of it
  int out = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (out < 0) fatal_file_error("open file", tmp.c_str());
  const uint64_t h =
      checksum_from(in, 0, file_bytes(in, steps_file), steps_file, s.threads, [](const unsigned char*, size_t) {});
  const std::string head = header_start(s, origins_of(s, database)) + header_end(records, h);
  write_all(out, head.data(), (int64_t)head.size(), tmp);
  std::vector<char> buf(1 << 16);
  for (ssize_t got; (got = read(in, buf.data(), buf.size())) != 0;) {  // from the start: the checksum used pread
    if (got < 0) fatal_file_error("read", steps_file.c_str());
    write_all(out, buf.data(), got, tmp);
  }
  close(in);
  if (fsync(out) != 0 || close(out) != 0) fatal_file_error("write", tmp.c_str());
  remove_scratch_file(steps_file.c_str());
  if (rename(tmp.c_str(), path.c_str()) != 0) fatal_file_error("rename", tmp.c_str());
  unregister_scratch_file(tmp.c_str());
}

// The checksum of the steps of fd from offset `from` on, in the same pass
// as the check that they are what a step reader can take (*readable):
// `records` whole packed records, each above the one after it in (q, L).
// A file that passes its checksum may still have been made by hand.
// The records to start reading at go to *seeks.
static uint64_t checked_steps(int fd, int64_t from, int64_t bytes, int64_t records, const std::string& path,
                              bool* readable, std::vector<step_seek>* seeks) {
  packed_check check;
  check.seeks = seeks;
  const uint64_t h = checksum_from(fd, from, bytes, path, 1,
                                   [&](const unsigned char* p, size_t n) { feed_packed(&check, p, (int64_t)n); });
  *readable = packed_whole(check) && check.records == records;
  if (*readable) finish_seeks(check);
  return h;
}

// Checks the match file at path against the index and database of
// `origins` (its part as s gives it); returns where its steps begin, and
// the records to start reading at in *seeks.
static int64_t check_match_file(const run_settings& s, const std::string& path, const match_origins& origins,
                                std::vector<step_seek>* seeks) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) fatal_file_error("match file missing", path.c_str());
  const int64_t bytes = file_bytes(fd, path);
  const std::string start = header_start(s, origins);
  std::string head(start.size() + 64, '\0');
  const ssize_t got = pread(fd, &head[0], head.size(), 0);
  int version = 0;
  if (sscanf(head.c_str(), "strmine match %d\n", &version) == 1 && version != MATCH_FILE_VERSION)
    refuse(path, ("made by another version of strmine match (file version " + std::to_string(version) +
                  "): match the database again").c_str());
  if (got < (ssize_t)start.size() || head.compare(0, start.size(), start) != 0)
    refuse(path, "not a match file of this index and database");
  head.resize(got);
  long long records = -1;
  uint64_t checksum = 0;
  sscanf(head.c_str() + start.size(), "%lld %" SCNx64, &records, &checksum);
  const std::string end = header_end(records, checksum);
  if (records < 0 || head.compare(start.size(), end.size(), end) != 0) refuse(path, "truncated header");
  const int64_t first = (int64_t)(start.size() + end.size());
  if (bytes < first + records * 3 || bytes > first + records * 3 * PACKED_NUMBER_BYTES)
    refuse(path, "truncated or of the wrong size");
  bool readable;
  if (checked_steps(fd, first, bytes - first, records, path, &readable, seeks) != checksum) refuse(path, "checksum differs");
  if (!readable) refuse(path, "steps out of order");
  close(fd);
  return first;
}

// K and N of a file named base + ".K-of-N.match", or N = 0 for base +
// ".match"; false for a file of another name.
static bool part_of_name(const std::string& file, const std::string& base, int* k, int* n) {
  if (file.compare(0, base.size(), base) != 0) return false;
  const std::string rest = file.substr(base.size());
  *k = *n = 0;
  if (rest == ".match") return true;
  char tail[8];
  return sscanf(rest.c_str(), ".%d-of-%d%7s", k, n, tail) == 3 && *k >= 1 && *n >= 1 &&
         rest == part_suffix(*k, *n);
}

std::vector<part_steps> match_files_of(const run_settings& s, const std::string& database) {
  const std::string base = flat_name(database);
  DIR* d = opendir(s.index_dir.c_str());
  if (d == NULL) fatal_file_error("index directory not usable", s.index_dir.c_str());
  std::vector<std::pair<int, int>> parts;
  for (struct dirent* e; (e = readdir(d)) != NULL;) {
    int k, n;
    if (part_of_name(e->d_name, base, &k, &n)) parts.push_back({k, n});
  }
  closedir(d);
  run_settings part = s;
  part.part_k = part.part_n = 0;
  if (parts.empty()) fatal_error(("match file missing: " + match_path(part, database)).c_str());
  part.part_n = parts[0].second;
  for (const std::pair<int, int>& p : parts) {
    run_settings named = s;
    named.part_k = p.first;
    named.part_n = p.second;
    if (p.second != part.part_n) refuse(match_path(named, database), "the parts of one database differ in N");
    if (p.first > p.second) refuse(match_path(named, database), "no part of its N");
  }
  const match_origins origins = origins_of(s, database);
  const int first_k = part.part_n == 0 ? 0 : 1;
  std::vector<part_steps> files(part.part_n + 1 - first_k);
  // Each file is checked front to back on its own, the files on the threads.
  parallel_for(s.threads, (int)files.size(), [&](int k) {
    run_settings named = part;
    named.part_k = first_k + k;
    files[k].name = match_path(named, database);
    files[k].first = check_match_file(named, files[k].name, origins, &files[k].seeks);
  });
  return files;
}
