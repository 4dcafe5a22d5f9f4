// Text ingestion: the database's files become the text T of its record,
// every record's string followed by SEPARATOR, closed by one 0 byte and
// followed by the suffix sorter's room; for a database of samples also the
// sample of every string, and the sample names when asked.
#include "index/read_database.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/accounting.h"
#include "base/mapped_file.h"
#include "base/run_end.h"
#include "base/scratch_file.h"
#include "base/scratch_names.h"
#include "index/both_strands.h"
#include "index/ds_ssort.h"
#include "index/gzip_input.h"
#include "index/record_formats.h"
#include "index/sample_list.h"
#include "index/text.h"

std::atomic<int> overshoot{0};

static std::string too_large(const char* filename) {
  return "database too large: " + std::string(filename) + " holds more than " + std::to_string(MAX_DATABASE_BYTES) +
         " bytes";
}

[[noreturn]] static void report_empty(const char* filename) {
  fatal_error(("Input file empty: " + std::string(filename)).c_str());
}

static std::string file_error(const char* word, const char* filename) {
  return std::string(word) + ": " + filename + ": " + strerror(errno);
}

std::string database_file_fault(const char* filename, int64_t* bytes) {
  struct stat st;
  if (stat(filename, &st) != 0) return file_error("preprocess", filename);
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return file_error("preprocess", filename);
  }
  if (!S_ISREG(st.st_mode)) return "preprocess: " + std::string(filename) + ": not a regular file";
  FILE* f = fopen(filename, "rb");
  if (f == NULL) return file_error("preprocess", filename);
  fclose(f);
  if (st.st_size > MAX_DATABASE_BYTES) return too_large(filename);
  *bytes = st.st_size;
  return "";
}

void check_database_file(const char* filename) {
  if (filename[0] == LIST_MARK) return check_sample_list(filename + 1);
  int64_t bytes = 0;
  const std::string fault = database_file_fault(filename, &bytes);
  if (!fault.empty()) fatal_error(fault.c_str());
  if (bytes == 0) report_empty(filename);
}

int sorter_room() { return init_ds_ssort(500, 2000); }

// ---- the text as it grows ----

static void map_text(database* D) {
  map_backing(&D->T, MAP_SHARED);
  // Faulting the pages in with one call is cheaper than one fault each as
  // the reading fills them; advice only, as the pages fault in anyway.
  madvise(D->T, D->T.bytes, MADV_POPULATE_WRITE);
}

// T holds at least bytes of text, the terminator and the sorter's room.
static void make_room(database* D, int64_t bytes) {
  const int64_t want = text_file_bytes(bytes + 1);
  if (D->T.fd < 0) {
    create_backing(&D->T, want);
    map_text(D);
    return;
  }
  if (D->T.bytes >= want) return;
  unmap_backing(&D->T);
  resize_backing(&D->T, std::max(want, D->T.bytes + D->T.bytes / 2));
  map_text(D);
}

// What a database's files hold, as they are read.
struct reading {
  const char* db_name;  // the database as the init file names it
  database* D;
  const run_settings& s;
  bool list;           // the files of a list, where one may be empty
  bool close_records;  // every string gets its SEPARATOR, the last one of a plain file too
  std::array<unsigned char, 256> complement;
  int64_t used = 0;    // bytes of text in T
  int64_t records = 0;
  std::vector<record_name>* names;  // the records' names, when kept
};

// The open file's size; a file too large for the text ends the run before
// any byte of it is read.
static int64_t file_size(FILE* f, const char* filename) {
  struct stat st;
  if (fstat(fileno(f), &st) != 0) fatal_file_error("preprocess", filename);
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    fatal_file_error("preprocess", filename);
  }
  if (st.st_size > MAX_DATABASE_BYTES) fatal_error(too_large(filename).c_str());
  return st.st_size;
}

// Reads the uncompressed file whole to T[r->used..); returns its bytes.
static int64_t read_plain(FILE* f, int64_t size, const char* filename, reading* r) {
  if (r->used + size > MAX_DATABASE_BYTES) fatal_error(too_large(r->db_name).c_str());
  make_room(r->D, r->used + size + (r->close_records ? 1 : 0));  // and a SEPARATOR after its last record
  if (fseeko(f, 0, SEEK_SET) != 0) fatal_file_error("preprocess", filename);
  if (fread(r->D->T + r->used, 1, size, f) != (size_t)size) fatal_file_error("reading input file", filename);
  return size;
}

// The open file of size bytes mapped for reading, accounted.
static const unsigned char* map_input(FILE* f, int64_t size, const char* filename) {
  void* in = mmap(NULL, (size_t)size, PROT_READ, MAP_PRIVATE, fileno(f), 0);
  if (in == MAP_FAILED) fatal_file_error("mmap", filename);
  change_mem(size);
  return (const unsigned char*)in;
}

static void unmap_input(const unsigned char* in, int64_t size) {
  munmap((void*)in, (size_t)size);
  change_mem(-size);
}

// Inflates the compressed file to T[r->used..); returns the inflated bytes.
// The file is mapped while it is inflated.
static int64_t read_gzip(FILE* f, int64_t size, const char* filename, reading* r) {
  const unsigned char* bytes = map_input(f, size, filename);
  madvise((void*)bytes, (size_t)size, MADV_SEQUENTIAL);
  const int64_t limit = MAX_DATABASE_BYTES - r->used;
  make_room(r->D, r->used + std::min(gzip_size_estimate(bytes, size), limit));
  output_area out;
  out.at = r->D->T + r->used;
  out.capacity = r->D->T.bytes - overshoot - 1 - r->used;
  out.grow = [r](output_area* area, int64_t want) {
    make_room(r->D, r->used + want);
    area->at = r->D->T + r->used;
    area->capacity = r->D->T.bytes - overshoot - 1 - r->used;
  };
  const gzip_status status = gunzip(bytes, size, limit, &out);
  unmap_input(bytes, size);
  if (status == GZIP_TRUNCATED) fatal_error(("truncated gzip file: " + std::string(filename)).c_str());
  if (status == GZIP_CORRUPT) fatal_error(("corrupt gzip file: " + std::string(filename)).c_str());
  if (status == GZIP_TOO_LARGE) fatal_error(too_large(r->db_name).c_str());
  make_room(r->D, r->used + out.used + 1);
  return out.used;
}

static bool starts_gzip(FILE* f, int64_t size) {
  unsigned char magic[2];
  return size >= 2 && fread(magic, 1, 2, f) == 2 && is_gzip(magic, 2);
}

// A string of the file without a complement: the report names the record
// and the position in it, from 1.
[[noreturn]] static void report_no_complement(const unsigned char* t, int64_t at, const char* filename) {
  int64_t record = 1, start = 0;
  for (int64_t k = 0; k < at; k++)
    if (t[k] == SEPARATOR) {
      record++;
      start = k + 1;
    }
  char shown[8];
  snprintf(shown, sizeof shown, t[at] > ' ' && t[at] < 127 ? "'%c'" : "0x%02x", t[at]);
  fatal_error(("byte without a complement for --both-strands: " + std::string(shown) + " in " + filename +
               ", record " + std::to_string(record) + ", position " + std::to_string(at - start + 1))
                  .c_str());
}

// Reads one database file, compressed or not, into the text after what is
// there: its records' strings.
static void read_file(const char* filename, reading* r) {
  FILE* f = fopen(filename, "rb");
  if (f == NULL) fatal_file_error("preprocess", filename);
  const int64_t size = file_size(f, filename);
  if (size == 0 && !r->list) report_empty(filename);
  const int64_t raw = starts_gzip(f, size) ? read_gzip(f, size, filename, r) : read_plain(f, size, filename, r);
  fclose(f);
  unsigned char* at = r->D->T + r->used;
  const parsed_records p = parse_records(r->s.format, at, raw, r->names);
  if (!p.error.empty()) fatal_error((p.error + ": " + filename + " " + p.where).c_str());
  int64_t bytes = p.bytes;
  if (r->close_records && p.last_open) at[bytes++] = SEPARATOR;
  if (r->s.both_strands) {
    const int64_t bad = first_without_complement(at, bytes, r->complement);
    if (bad >= 0) report_no_complement(at, bad, filename);
  }
  r->used += bytes;
  r->records += p.records;
}

// ---- samples ----

// Records of the samples: recs[k] for sample k, or `each` for every sample
// when recs is empty (every record its own sample).
struct sample_records {
  std::vector<int64_t> recs;
  int64_t each = 1;
  int64_t of(size_t sample) const {
    if (recs.empty()) return each;
    return sample < recs.size() ? recs[sample] : INT64_MAX;
  }
};

// Break bytes become SEPARATOR; every string gets its sample in sample_of.
static void number_samples(database* D, int64_t len, const std::string& break_at, const sample_records& recs) {
  bool breaks[256] = {};
  for (unsigned char c : break_at) breaks[c] = true;
  unsigned char* T = D->T;
  int64_t strings = 0;
  for (int64_t k = 0; k < len; k++) strings += T[k] == SEPARATOR || breaks[T[k]];
  create_backing(&D->sample_of, idx_bytes(strings));
  map_backing(&D->sample_of, MAP_SHARED);
  idx_t* sample_of = D->sample_of;
  int64_t string = 0, left = recs.of(0);
  idx_t sample = 0;
  for (int64_t k = 0; k < len; k++) {
    if (breaks[T[k]]) {
      T[k] = SEPARATOR;
      sample_of[string++] = sample;
    } else if (T[k] == SEPARATOR) {
      sample_of[string++] = sample;
      if (--left == 0) left = recs.of(++sample);
    }
  }
  unmap_backing(&D->sample_of);
  D->strings = (idx_t)strings;
  D->samples = sample;
}

static void write_sample_names(database* D, const run_settings& s, const std::vector<std::string>& names) {
  D->sample_names = output_file_name(s, SAMPLE_PREFIXES[1], D->db_name);
  const char* fname = D->sample_names.c_str();
  const int fd = create_scratch_file(fname);
  if (fd < 0) fatal_file_error("open file", fname);
  FILE* f = fdopen(fd, "w");
  if (f == NULL) fatal_file_error("open file", fname);
  for (const std::string& name : names) fprintf(f, "%s\n", name.c_str());
  if (fflush(f) != 0 || ferror(f)) fatal_file_error("write", fname);
  fclose(f);
}

// Record names as sample names: each a word without ':' or '|', no two alike.
static std::vector<std::string> checked_names(const std::vector<record_name>& names, const char* filename) {
  std::unordered_map<std::string, int64_t> first_line;
  std::vector<std::string> out;
  const std::string at = std::string(filename) + " line ";
  for (const record_name& r : names) {
    if (r.name.empty()) fatal_error(("record without a name: " + at + std::to_string(r.line)).c_str());
    if (r.name.find_first_of(":|") != std::string::npos)
      fatal_error(("sample name holds ':' or '|': " + r.name + " at " + at + std::to_string(r.line)).c_str());
    auto seen = first_line.emplace(r.name, r.line);
    if (!seen.second)
      fatal_error(("sample name given twice: " + r.name + " at " + at + std::to_string(seen.first->second) +
                   " and line " + std::to_string(r.line))
                      .c_str());
    out.push_back(r.name);
  }
  return out;
}

// ---- sizes before reading ----

// The text bytes a file gives before its records are parsed: its size, or
// for a compressed file what its headers and trailers tell.
static int64_t file_text_estimate(const char* filename) {
  FILE* f = fopen(filename, "rb");
  if (f == NULL) fatal_file_error("preprocess", filename);
  const int64_t size = file_size(f, filename);
  int64_t estimate = size;
  if (starts_gzip(f, size)) {
    const unsigned char* in = map_input(f, size, filename);
    estimate = gzip_size_estimate(in, size);
    unmap_input(in, size);
  }
  fclose(f);
  return estimate;
}

// A SEPARATOR may follow every file's last record.
static int64_t list_text_estimate(const sample_list& list) {
  int64_t bytes = 0;
  for (const list_sample& sample : list.samples)
    for (const list_file& file : sample.files) bytes += file_text_estimate(file.path.c_str()) + 1;
  return bytes;
}

int64_t estimated_text_bytes(const char* filename, const run_settings& s) {
  int64_t bytes = 0;
  if (filename[0] != LIST_MARK) {
    bytes = file_text_estimate(filename);
  } else {
    sample_list list;
    load_sample_list(filename + 1, &list);
    bytes = list_text_estimate(list);
  }
  return s.both_strands ? 2 * bytes : bytes;
}

// ---- a database ----

// Every sample's files in list order; a sample whose files hold no sequence
// ends the run.
static void read_list(const char* list_path, reading* r, sample_records* recs, std::vector<std::string>* names) {
  sample_list list;
  load_sample_list(list_path, &list);
  // Room for all files at once, as far as their sizes tell, instead of
  // growing the text file by file.
  make_room(r->D, std::min(list_text_estimate(list), MAX_DATABASE_BYTES));
  for (const list_sample& sample : list.samples) {
    const int64_t used = r->used, records = r->records;
    for (const list_file& file : sample.files) read_file(file.path.c_str(), r);
    if (r->used - used == r->records - records)
      fatal_error(("bad sample list " + std::string(list_path) + ": line " + std::to_string(sample.files[0].line) +
                   ": sample " + sample.name + " has no sequence")
                      .c_str());
    recs->recs.push_back(r->records - records);
    names->push_back(sample.name);
  }
}

// The text after its strings are read: the other strand, the samples, the
// terminator, and the file cut to its size.
static void finish_text(reading* r, sample_records* recs, const char* filename) {
  database* D = r->D;
  if (r->used == 0) report_empty(filename);
  if (r->s.both_strands) {
    if (2 * r->used > MAX_DATABASE_BYTES) fatal_error((too_large(filename) + " with both strands").c_str());
    make_room(D, 2 * r->used);
    add_reverse_complements(D->T, r->used, r->complement);
    r->used *= 2;
    r->records *= 2;
    recs->each *= 2;
    for (int64_t& k : recs->recs) k *= 2;
  }
  if (r->close_records) {
    number_samples(D, r->used, r->s.break_at, *recs);
  } else {
    D->strings = (idx_t)r->records;
    D->samples = D->strings;
  }
  D->n = (idx_t)(r->used + 1);
  memset(D->T + r->used, 0, (size_t)overshoot + 1);  // the terminator, and the room behind it
  if (D->T.bytes > text_file_bytes(D->n)) {
    unmap_backing(&D->T);
    resize_backing(&D->T, text_file_bytes(D->n));
    map_backing(&D->T, MAP_SHARED);
  }
}

bool strings_in_samples(const char* filename, const run_settings& s) {
  return filename[0] == LIST_MARK || s.both_strands || !s.break_at.empty();
}

void read_database(const char* filename, database* D, const run_settings& s, bool keep_names) {
  assert(D != NULL);
  overshoot = sorter_room();
  if (overshoot == 0) fatal_error("ds initialization failed! (preprocess)");
  const bool list = filename[0] == LIST_MARK;
  std::vector<record_name> record_names;
  reading r = {filename, D, s, list, strings_in_samples(filename, s), complement_table(s.break_at), 0, 0,
               keep_names && !list ? &record_names : nullptr};
  sample_records recs;
  std::vector<std::string> names;
  if (list) read_list(filename + 1, &r, &recs, &names);
  else read_file(filename, &r);
  finish_text(&r, &recs, filename);
  if (!list) names = checked_names(record_names, filename);
  if (keep_names && !names.empty()) write_sample_names(D, s, names);
}
