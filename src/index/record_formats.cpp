#include "index/record_formats.h"

#include <cstring>

#include "index/text.h"

static const char* const BYTE_0_OR_1 = "database holds a byte 0 or 1";

// One line of a buffer: its bytes [begin, end) without the line end (a
// newline, a carriage return before it, or the end of the buffer), and where
// the next line starts.
struct line_span {
  int64_t begin;
  int64_t end;
  int64_t next;
};

static line_span line_at(const unsigned char* buf, int64_t len, int64_t at) {
  const void* nl = memchr(buf + at, '\n', (size_t)(len - at));
  const int64_t stop = nl == NULL ? len : (const unsigned char*)nl - buf;
  const int64_t end = stop > at && buf[stop - 1] == '\r' ? stop - 1 : stop;
  return {at, end, nl == NULL ? len : stop + 1};
}

record_format detect_format(const unsigned char* in, int64_t len) {
  if (len > 0 && in[0] == '>') return FORMAT_FASTA;
  if (len == 0 || in[0] != '@') return FORMAT_LINES;
  const line_span first = line_at(in, len, 0);
  if (first.next >= len) return FORMAT_LINES;
  const line_span second = line_at(in, len, first.next);
  return second.next < len && in[second.next] == '+' ? FORMAT_FASTQ : FORMAT_LINES;
}

static parsed_records fault(const parsed_records& so_far, const char* error, const std::string& where) {
  parsed_records r = so_far;
  r.error = error;
  r.where = where;
  return r;
}

static std::string line_number(int64_t line) { return "line " + std::to_string(line); }
static std::string offset(int64_t at) { return "at offset " + std::to_string(at); }

// Every newline becomes SEPARATOR: the path of every plain-text database,
// kept to one compare per byte.
static parsed_records parse_lines(unsigned char* buf, int64_t len) {
  parsed_records r;
  for (int64_t k = 0; k < len; k++) {
    if (buf[k] == '\n') {
      buf[k] = SEPARATOR;
      r.records++;
    } else if (buf[k] <= SEPARATOR) {
      return fault(r, BYTE_0_OR_1, offset(k));
    }
  }
  r.bytes = len;
  r.last_open = len > 0 && buf[len - 1] != SEPARATOR;
  if (r.last_open) r.records++;
  return r;
}

// The first word of a header line, after its leading '>' or '@'.
static std::string header_name(const unsigned char* buf, const line_span& line) {
  int64_t end = line.begin + 1;
  while (end < line.end && buf[end] > ' ') end++;
  return std::string((const char*)buf + line.begin + 1, (size_t)(end - line.begin - 1));
}

// Moves the line's bytes to buf[*out..); false at a byte 0 or 1, with *bad
// its offset.
static bool move_sequence(unsigned char* buf, const line_span& line, int64_t* out, int64_t* bad) {
  for (int64_t k = line.begin; k < line.end; k++) {
    if (buf[k] <= SEPARATOR) {
      *bad = k;
      return false;
    }
    buf[(*out)++] = buf[k];
  }
  return true;
}

static void add_name(std::vector<record_name>* names, const unsigned char* buf, const line_span& line,
                     int64_t number) {
  if (names != NULL) names->push_back({header_name(buf, line), number});
}

// A header line starts every record; the lines up to the next header are its
// sequence, joined. Blank lines before the first header are skipped.
static parsed_records parse_fasta(unsigned char* buf, int64_t len, std::vector<record_name>* names) {
  parsed_records r;
  int64_t out = 0;
  for (int64_t at = 0, number = 1; at < len; number++) {
    const line_span line = line_at(buf, len, at);
    at = line.next;
    if (line.end > line.begin && buf[line.begin] == '>') {
      if (r.records > 0) buf[out++] = SEPARATOR;
      r.records++;
      add_name(names, buf, line, number);
      continue;
    }
    if (r.records == 0 && line.end > line.begin)
      return fault(r, "FASTA sequence before the first header line", line_number(number));
    int64_t bad;
    if (!move_sequence(buf, line, &out, &bad)) return fault(r, BYTE_0_OR_1, offset(bad));
  }
  if (r.records > 0) buf[out++] = SEPARATOR;
  r.bytes = out;
  return r;
}

// Four lines a record: "@name", the sequence, "+" and a quality line as
// long as the sequence. Blank lines where a record may start are skipped.
static parsed_records parse_fastq(unsigned char* buf, int64_t len, std::vector<record_name>* names) {
  parsed_records r;
  int64_t out = 0;
  for (int64_t at = 0, number = 1; at < len;) {
    const line_span header = line_at(buf, len, at);
    if (header.end == header.begin) {
      at = header.next;
      number++;
      continue;
    }
    if (buf[header.begin] != '@')
      return fault(r, "malformed FASTQ record (no '@' at its start)", line_number(number));
    if (header.next >= len) return fault(r, "malformed FASTQ record (no sequence line)", line_number(number + 1));
    const line_span sequence = line_at(buf, len, header.next);
    if (sequence.next >= len || buf[sequence.next] != '+')
      return fault(r, "malformed FASTQ record (no '+' line after the sequence)", line_number(number + 2));
    const line_span plus = line_at(buf, len, sequence.next);
    if (plus.next >= len) return fault(r, "malformed FASTQ record (no quality line)", line_number(number + 3));
    const line_span quality = line_at(buf, len, plus.next);
    if (quality.end - quality.begin != sequence.end - sequence.begin)
      return fault(r, "malformed FASTQ record (quality and sequence differ in length)", line_number(number + 3));
    add_name(names, buf, header, number);
    int64_t bad;
    if (!move_sequence(buf, sequence, &out, &bad)) return fault(r, BYTE_0_OR_1, offset(bad));
    buf[out++] = SEPARATOR;
    r.records++;
    at = quality.next;
    number += 4;
  }
  r.bytes = out;
  return r;
}

parsed_records parse_records(record_format format, unsigned char* buf, int64_t len,
                             std::vector<record_name>* names) {
  if (format == FORMAT_AUTO) format = detect_format(buf, len);
  if (format == FORMAT_FASTA) return parse_fasta(buf, len, names);
  if (format == FORMAT_FASTQ) return parse_fastq(buf, len, names);
  return parse_lines(buf, len);
}
