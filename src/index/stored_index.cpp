// The stored index: a header of "key value" lines, then one file per array,
// each copied front to back with its checksum taken on the way.
#include "index/stored_index.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <map>
#include <vector>

#include "base/chunked_hash.h"
#include "base/run_end.h"
#include "base/scratch_file.h"
#include "base/scratch_names.h"
#include "index/read_database.h"
#include "index/sample_list.h"
#include "index/text.h"

static const char* const HEADER = "header";
static const int64_t MAX_HEADER_BYTES = 1 << 16;

uint64_t add_to_checksum(uint64_t h, const unsigned char* p, size_t n) {
  for (size_t k = 0; k < n; k++) h = (h ^ p[k]) * 1099511628211ULL;  // FNV-1a
  return h;
}

// Every file of an index is named "index.<name>": the directory may hold other files.
static std::string path_in(const char* dir, const char* name) { return std::string(dir) + "/index." + name; }

[[noreturn]] static void corrupt(const std::string& file, const char* what) {
  fatal_error(("corrupt index: " + file + ": " + what).c_str());
}

// Reads n bytes of fd from offset `at` into buf; a short file is reported as one.
static void read_exactly(int fd, const std::string& name, unsigned char* buf, size_t n, int64_t at) {
  if (!read_fully(fd, name.c_str(), buf, n, at)) corrupt(name, "shorter than recorded");
}

// The hash of the first `bytes` bytes of the descriptor `from`, its chunks
// read on `threads` threads; each is also written to `to` unless that is -1.
static uint64_t copy_bytes(int from, const std::string& from_name, int to, const std::string& to_name,
                           int64_t bytes, int threads) {
  return chunked_hash(threads, bytes, [&](int64_t at, size_t n, unsigned char* buf) {
    read_exactly(from, from_name, buf, n, at);
    if (to >= 0 && pwrite(to, buf, n, at) != (ssize_t)n) fatal_file_error("write", to_name.c_str());
    return (const unsigned char*)buf;
  });
}

// The files whose bytes make the database: the file, or a list file and
// every file it names.
static std::vector<std::string> files_of_database(const char* filename) {
  if (filename[0] != LIST_MARK) return {filename};
  sample_list list;
  load_sample_list(filename + 1, &list);
  std::vector<std::string> files = {filename + 1};
  for (const list_sample& sample : list.samples)
    for (const list_file& f : sample.files) files.push_back(f.path);
  return files;
}

// Of several files: their total size, the latest time, a checksum of their checksums.
index_origin origin_of(const char* filename, const run_settings& s) {
  index_origin o;
  o.checksum = CHECKSUM_START;
  for (const std::string& name : files_of_database(filename)) {
    int fd = open(name.c_str(), O_RDONLY);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) fatal_file_error("open file", name.c_str());
    o.bytes += st.st_size;
    o.mtime_ns = std::max(o.mtime_ns, (int64_t)st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec);
    const uint64_t h = copy_bytes(fd, name, -1, "", st.st_size, s.threads);
    o.checksum = add_to_checksum(o.checksum, reinterpret_cast<const unsigned char*>(&h), sizeof h);
    close(fd);
  }
  o.format = s.format;
  o.both_strands = s.both_strands;
  o.break_at = s.break_at;
  o.names = s.samples;
  return o;
}

std::string origin_difference(const index_origin& stored, const index_origin& now) {
  if (stored.bytes != now.bytes) return "size";
  if (stored.mtime_ns != now.mtime_ns) return "modification time";
  if (stored.checksum != now.checksum) return "contents";
  if (stored.format != now.format) return "--format";
  if (stored.both_strands != now.both_strands) return "--both-strands";
  if (stored.break_at != now.break_at) return "--break-at";
  // An index with the sample names serves a run without them too.
  if (now.names && !stored.names) return "--samples (the index was made without it)";
  return "";
}

// ---- the files ----

// A stored file: its name in the directory, the scratch file it stands for.
struct stored_file {
  const char* name;
  mapped_file* f;
};

// The arrays a and b are not among them: the extraction of the ranges
// writes every entry of both before it reads one.
static std::vector<stored_file> stored_files(database* D, bool grouped) {
  std::vector<stored_file> files = {{"text", &D->T}, {"sa", &D->SA}, {"lcp", &D->lcp}};
  if (grouped) files.push_back({"sample_of", &D->sample_of});
  return files;
}

// The files a match job maps: the text, the suffix array, the LCP array.
static std::vector<stored_file> matched_files(database* D) { return stored_files(D, false); }

static std::string hex_of(const std::string& bytes) {
  std::string out;
  char two[3];
  for (unsigned char c : bytes) {
    snprintf(two, sizeof two, "%02x", c);
    out += two;
  }
  return out;
}

static int64_t file_size(int fd, const std::string& name) {
  struct stat st;
  if (fstat(fd, &st) != 0) fatal_file_error("stat", name.c_str());
  return st.st_size;
}

static void add_file_line(const char* name, int64_t bytes, uint64_t h, std::string* header) {
  char line[256];
  snprintf(line, sizeof line, "file %s %" PRId64 " %016" PRIx64 "\n", name, bytes, h);
  *header += line;
}

static int create_in(const char* dir, const char* name) {
  const std::string to = path_in(dir, name);
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (out < 0) fatal_file_error("open file", to.c_str());
  return out;
}

static void close_written(int fd, const char* dir, const char* name) {
  if (fsync(fd) != 0 || close(fd) != 0) fatal_file_error("write", path_in(dir, name).c_str());
}

// Writes the file `name` of dir from fd (bytes bytes) and adds its line to the header.
static void store(int fd, const std::string& from, int64_t bytes, const char* dir, const char* name,
                  std::string* header, int threads) {
  int out = create_in(dir, name);
  add_file_line(name, bytes, copy_bytes(fd, from, out, path_in(dir, name), bytes, threads), header);
  close_written(out, dir, name);
}

// The same from memory.
static void store_memory(const void* at, int64_t bytes, const char* dir, const char* name, std::string* header,
                         int threads) {
  int out = create_in(dir, name);
  const unsigned char* p = static_cast<const unsigned char*>(at);
  for (int64_t done = 0; done < bytes;) {
    ssize_t put = write(out, p + done, (size_t)std::min<int64_t>(1 << 30, bytes - done));
    if (put <= 0) fatal_file_error("write", path_in(dir, name).c_str());
    done += put;
  }
  add_file_line(name, bytes, chunked_hash_of(p, bytes, threads), header);
  close_written(out, dir, name);
}

// The header's last line is the checksum of the lines before it.
static std::string sealed(const std::string& text) {
  const uint64_t h = add_to_checksum(CHECKSUM_START, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  char line[64];
  snprintf(line, sizeof line, "checksum %016" PRIx64 "\n", h);
  return text + line;
}

static void write_header(const char* dir, const std::string& lines) {
  const std::string text = sealed(lines);
  const std::string tmp = path_in(dir, "header.tmp"), final_name = path_in(dir, HEADER);
  FILE* f = fopen(tmp.c_str(), "w");
  if (f == NULL) fatal_file_error("open file", tmp.c_str());
  const bool written = fwrite(text.data(), 1, text.size(), f) == text.size();
  if (fclose(f) != 0 || !written) fatal_file_error("write", tmp.c_str());
  if (rename(tmp.c_str(), final_name.c_str()) != 0) fatal_file_error("rename", tmp.c_str());
}

void save_index(database* D, const idx_t* C, const index_origin& o, const char* dir, int threads) {
  char head[1024];
  snprintf(head, sizeof head,
           "strmine index %d\nn %d\nstrings %d\nsamples %d\ngrouped %d\nnames %d\n"
           "database_bytes %" PRId64 "\ndatabase_mtime_ns %" PRId64 "\ndatabase_checksum %016" PRIx64
           "\nformat %d\nboth_strands %d\nbreak_at %s\n",
           STORED_INDEX_VERSION, D->n, D->strings, D->samples, (int)strings_grouped(D), (int)o.names, o.bytes,
           o.mtime_ns, o.checksum, o.format, (int)o.both_strands, hex_of(o.break_at).c_str());
  // An index there before is no index while its files are replaced.
  if (unlink(path_in(dir, HEADER).c_str()) != 0 && errno != ENOENT)
    fatal_file_error("remove", path_in(dir, HEADER).c_str());
  std::string header = head;
  for (const stored_file& s : stored_files(D, strings_grouped(D)))
    store(s.f->fd, s.f->name, s.f->bytes, dir, s.name, &header, threads);
  // With the names kept the file is always there, empty for plain lines,
  // which have none: a header without it is not whole.
  if (!D->sample_names.empty()) {
    int fd = my_open(D->sample_names.c_str(), O_RDONLY, 0);
    store(fd, D->sample_names, file_size(fd, D->sample_names), dir, "sample_names", &header, threads);
    my_close(fd);
  } else if (o.names) {
    store_memory("", 0, dir, "sample_names", &header, threads);
  }
  store_memory(C, idx_bytes(D->n), dir, "corr", &header, threads);
  write_header(dir, header);
}

// ---- reading ----

// The header's lines by key; a "file" line by "file NAME".
typedef std::map<std::string, std::string> header_fields;

static header_fields read_header(const char* dir) {
  const std::string name = path_in(dir, HEADER);
  FILE* f = fopen(name.c_str(), "r");
  if (f == NULL) fatal_file_error("not an index (no header)", name.c_str());
  std::string text(MAX_HEADER_BYTES + 1, '\0');
  text.resize(fread(&text[0], 1, text.size(), f));
  fclose(f);
  if ((int64_t)text.size() > MAX_HEADER_BYTES) corrupt(name, "header too large");
  const size_t last = text.rfind("checksum ");
  if (last == std::string::npos || (last > 0 && text[last - 1] != '\n') || sealed(text.substr(0, last)) != text)
    corrupt(name, "header checksum differs");
  header_fields fields;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) corrupt(name, "header truncated");
    std::string line = text.substr(at, end - at);
    size_t space = line.find(' ');
    if (space == std::string::npos) corrupt(name, "malformed header line");
    if (line.compare(0, space, "file") == 0) space = line.find(' ', space + 1);
    if (space == std::string::npos) corrupt(name, "malformed header line");
    fields[line.substr(0, space)] = line.substr(space + 1);
    at = end + 1;
  }
  return fields;
}

static const std::string& field(const header_fields& h, const char* dir, const std::string& key) {
  auto it = h.find(key);
  if (it == h.end()) corrupt(path_in(dir, HEADER), ("no " + key + " in the header").c_str());
  return it->second;
}

// A whole decimal number from lo to hi.
static int64_t number_field(const header_fields& h, const char* dir, const char* key, int64_t lo, int64_t hi) {
  const std::string& text = field(h, dir, key);
  char* end;
  errno = 0;
  long long v = strtoll(text.c_str(), &end, 10);
  if (text.empty() || end != text.c_str() + text.size() || errno != 0 || v < lo || v > hi)
    corrupt(path_in(dir, HEADER), ("bad value of " + std::string(key)).c_str());
  return v;
}

static uint64_t checksum_from(const std::string& text, const char* dir) {
  char* end;
  uint64_t v = strtoull(text.c_str(), &end, 16);
  if (text.size() != 16 || end != text.c_str() + text.size()) corrupt(path_in(dir, HEADER), "bad checksum");
  return v;
}

static std::string bytes_of_hex(const std::string& hex, const char* dir) {
  std::string out;
  if (hex.size() % 2 != 0) corrupt(path_in(dir, HEADER), "bad value of break_at");
  for (size_t k = 0; k < hex.size(); k += 2) {
    const std::string two = hex.substr(k, 2);
    // strtol would take a sign or a space, and stop at a byte 0
    if (!isxdigit((unsigned char)two[0]) || !isxdigit((unsigned char)two[1]))
      corrupt(path_in(dir, HEADER), "bad value of break_at");
    out += (char)strtol(two.c_str(), NULL, 16);
  }
  return out;
}

static index_origin stored_origin(const header_fields& h, const char* dir) {
  index_origin o;
  o.bytes = number_field(h, dir, "database_bytes", 0, INT64_MAX);
  o.mtime_ns = number_field(h, dir, "database_mtime_ns", INT64_MIN, INT64_MAX);
  o.checksum = checksum_from(field(h, dir, "database_checksum"), dir);
  o.format = (int)number_field(h, dir, "format", 0, 3);
  o.both_strands = number_field(h, dir, "both_strands", 0, 1);
  o.break_at = bytes_of_hex(field(h, dir, "break_at"), dir);
  o.names = number_field(h, dir, "names", 0, 1);
  return o;
}

// A stored file as the header records it.
struct recorded_file {
  std::string path;
  int64_t bytes;
  uint64_t checksum;
};

// The record of the stored file `name`, which must be expected bytes long
// (-1: any size); its file opened, of that size.
static recorded_file open_recorded(const header_fields& h, const char* dir, const char* name, int64_t expected,
                                   int* fd) {
  recorded_file r;
  char sum[32];
  r.path = path_in(dir, name);
  if (sscanf(field(h, dir, std::string("file ") + name).c_str(), "%" SCNd64 " %17s", &r.bytes, sum) != 2)
    corrupt(path_in(dir, HEADER), "bad file line");
  r.checksum = checksum_from(sum, dir);
  if (r.bytes < 0 || (expected >= 0 && r.bytes != expected)) corrupt(r.path, "size does not fit the index");
  *fd = open(r.path.c_str(), O_RDONLY);
  if (*fd < 0) fatal_file_error("open file", r.path.c_str());
  if (file_size(*fd, r.path) != r.bytes) corrupt(r.path, "not of the recorded size");
  return r;
}

// Copies the stored file `name` of dir into to_fd, checking its size and checksum.
static void fetch(const header_fields& h, const char* dir, const char* name, int64_t expected, int to_fd,
                  const std::string& to_name, int threads) {
  int fd;
  const recorded_file r = open_recorded(h, dir, name, expected, &fd);
  if (copy_bytes(fd, r.path, to_fd, to_name, r.bytes, threads) != r.checksum) corrupt(r.path, "checksum differs");
  close(fd);
}

// The text file's size: n and the sorter's room behind it, which the
// stored text fixes for the run.
static void take_text_room(const header_fields& h, const char* dir, idx_t n) {
  std::string line = field(h, dir, "file text");
  long long bytes = atoll(line.c_str());
  if (bytes < n || bytes - n > 1 << 16) corrupt(path_in(dir, "text"), "size does not fit the index");
  overshoot = (int)(bytes - n);
}

index_origin stored_index_origin(const char* dir) {
  const header_fields h = read_header(dir);
  return stored_origin(h, dir);
}

// An index of another layout is refused with what to do about it.
static void check_version(const std::string& line, const char* dir) {
  if (line == "index " + std::to_string(STORED_INDEX_VERSION)) return;
  int version;
  char tail;
  if (sscanf(line.c_str(), "index %d%c", &version, &tail) != 1) corrupt(path_in(dir, HEADER), "not an index");
  fatal_error(("index not usable: " + path_in(dir, HEADER) + ": made by another version of strmine index (layout " +
               std::to_string(version) + "): build it again with strmine index")
                  .c_str());
}

// The header of the index in dir, checked against `now`; D gets n, strings
// and samples from it, and the sorter's room behind the text.
static header_fields checked_header(database* D, const index_origin& now, const char* dir) {
  const header_fields h = read_header(dir);
  check_version(field(h, dir, "strmine"), dir);
  const std::string differs = origin_difference(stored_origin(h, dir), now);
  if (!differs.empty()) fatal_error(("index does not match " + D->db_name + ": " + differs).c_str());
  D->n = (idx_t)number_field(h, dir, "n", 2, IDX_MAX - 3);
  D->strings = (idx_t)number_field(h, dir, "strings", 1, D->n);
  D->samples = (idx_t)number_field(h, dir, "samples", 1, D->strings);
  take_text_room(h, dir, D->n);
  return h;
}

// The stored file's size as D's array: the text with its room, a sample of
// every string, an index value of every position.
static int64_t stored_bytes(const database* D, const stored_file& f) {
  if (f.f == &D->T) return text_file_bytes(D->n);
  return idx_bytes(f.f == &D->sample_of ? D->strings : D->n);
}

// D's array of f as the stored file itself, opened for reading, after its
// size and its checksum are found to be the recorded ones; its chunks are
// read on `threads` threads.
static void open_in_place(const header_fields& h, const char* dir, database* D, const stored_file& f, int threads) {
  int fd;
  const recorded_file r = open_recorded(h, dir, f.name, stored_bytes(D, f), &fd);
  if (copy_bytes(fd, r.path, -1, "", r.bytes, threads) != r.checksum) corrupt(r.path, "checksum differs");
  close(fd);
  f.f->name = r.path;
  open_backing(f.f, r.bytes);
}

void open_index_arrays(database* D, const index_origin& now, const char* dir, int threads) {
  const header_fields h = checked_header(D, now, dir);
  for (const stored_file& f : matched_files(D)) open_in_place(h, dir, D, f, threads);
}

void close_index_arrays(database* D) {
  for (const stored_file& s : matched_files(D)) {
    unmap_if_mapped(s.f);
    my_close(s.f->fd);
    s.f->fd = -1;
    s.f->name.clear();
  }
}

void load_index(database* D, const index_origin& now, const run_settings& s, const char* dir) {
  const header_fields h = checked_header(D, now, dir);
  const bool grouped = number_field(h, dir, "grouped", 0, 1) == 1;
  for (const stored_file& f : matched_files(D)) open_in_place(h, dir, D, f, s.threads);
  for (const stored_file& f : stored_files(D, grouped)) {
    if (f.f->fd >= 0) continue;  // read in place
    const int64_t bytes = stored_bytes(D, f);
    create_backing(f.f, bytes);
    fetch(h, dir, f.name, bytes, f.f->fd, f.f->name, s.threads);
  }
  create_backing(&D->a, idx_bytes(D->n));
  create_backing(&D->b, idx_bytes(D->n));
  const bool names = number_field(h, dir, "names", 0, 1) == 1;
  if (names) field(h, dir, "file sample_names");  // there, whether used or not
  if (!now.names || !names) return;
  D->sample_names = output_file_name(s, SAMPLE_PREFIXES[1], D->db_name);
  int fd = open_truncate(D->sample_names.c_str(), 0);
  fetch(h, dir, "sample_names", -1, fd, D->sample_names, s.threads);
  const bool none = file_size(fd, D->sample_names) == 0;  // plain lines: their numbers name them
  my_close(fd);
  if (!none) return;
  remove_scratch_file(D->sample_names.c_str());
  D->sample_names.clear();
}

void load_correction_terms(const database* D, const char* dir, idx_t* C, int threads) {
  int fd;
  const recorded_file r = open_recorded(read_header(dir), dir, "corr", idx_bytes(D->n), &fd);
  unsigned char* p = reinterpret_cast<unsigned char*>(C);
  // Each chunk is read straight into C, and hashed there.
  const uint64_t h = chunked_hash(threads, r.bytes, [&](int64_t at, size_t n, unsigned char*) {
    read_exactly(fd, r.path, p + at, n, at);
    return (const unsigned char*)(p + at);
  });
  close(fd);
  if (h != r.checksum) corrupt(r.path, "checksum differs");
}
