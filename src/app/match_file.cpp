// Match files: a text header of fixed lines, the last of them the number of
// step records, then the records.
#include "app/match_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <vector>

#include "base/run_end.h"
#include "index/stored_index.h"

static const int MATCH_FILE_VERSION = 1;
static const int64_t RECORD_BYTES = 3 * 4;  // q, first L, f

std::string match_path(const run_settings& s, const std::string& name) {
  std::string base = name;
  for (char& c : base)
    if (c == '/') c = '_';
  return s.index_dir + "/" + base + ".match";
}

// The header up to the record count: the index's and the database's
// checksums and the options that change what is counted.
static std::string header_start(const run_settings& s, const std::string& database) {
  const index_origin index = stored_index_origin(s.index_dir.c_str());
  const index_origin db = origin_of(database.c_str(), s);
  char head[512];
  snprintf(head, sizeof head,
           "strmine match %d\nindex %016" PRIx64 "\ndatabase %016" PRIx64 "\npart 1 1\nformat %d\n"
           "both_strands %d\nbreak_at_bytes %zu\n",
           MATCH_FILE_VERSION, index.checksum, db.checksum, db.format, (int)db.both_strands, db.break_at.size());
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

void write_match_file(const run_settings& s, const std::string& path, const std::string& database,
                      const std::string& steps_file) {
  const std::string tmp = path + ".tmp";
  int in = open(steps_file.c_str(), O_RDONLY);
  if (in < 0) fatal_file_error("open file", steps_file.c_str());
  const int64_t bytes = file_bytes(in, steps_file);
  int out = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (out < 0) fatal_file_error("open file", tmp.c_str());
  const std::string head = header_start(s, database) + std::to_string(bytes / RECORD_BYTES) + "\n";
  write_all(out, head.data(), (int64_t)head.size(), tmp);
  std::vector<char> buf(1 << 16);
  for (ssize_t got; (got = read(in, buf.data(), buf.size())) != 0;) {
    if (got < 0) fatal_file_error("read", steps_file.c_str());
    write_all(out, buf.data(), got, tmp);
  }
  close(in);
  if (fsync(out) != 0 || close(out) != 0) fatal_file_error("write", tmp.c_str());
  if (unlink(steps_file.c_str()) != 0) fatal_file_error("remove", steps_file.c_str());
  if (rename(tmp.c_str(), path.c_str()) != 0) fatal_file_error("rename", tmp.c_str());
}

[[noreturn]] static void refuse(const std::string& path, const char* why) {
  fatal_error(("match file not usable: " + path + ": " + why).c_str());
}

int64_t check_match_file(const run_settings& s, const std::string& path, const std::string& database) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) fatal_file_error("match file missing", path.c_str());
  const int64_t bytes = file_bytes(fd, path);
  const std::string start = header_start(s, database);
  std::string head(start.size() + 24, '\0');
  const ssize_t got = pread(fd, &head[0], head.size(), 0);
  close(fd);
  if (got < (ssize_t)start.size() || head.compare(0, start.size(), start) != 0)
    refuse(path, "not a match file of this index and database");
  head.resize(got);
  const size_t end = head.find('\n', start.size());
  if (end == std::string::npos) refuse(path, "truncated");
  char* stop;
  const long long records = strtoll(head.c_str() + start.size(), &stop, 10);
  if (stop != head.c_str() + end || records < 0) refuse(path, "bad record count");
  const int64_t first = (int64_t)end + 1;
  if (bytes != first + records * RECORD_BYTES) refuse(path, "truncated or of the wrong size");
  return first;
}
