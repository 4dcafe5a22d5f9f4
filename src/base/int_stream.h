// Buffered streams of native 4-byte integers over the scratch files that are
// read or written front to back while they are not mapped.
#ifndef STRMINE_INT_STREAM_H
#define STRMINE_INT_STREAM_H

#include <cstdio>

#include <cstdint>

const int INT_STREAM_BUFFER = 16384;  // integers per block

struct int_stream {
  FILE* f;
  const char* name;  // file name, for reports
  int pos;           // next integer of buf
  int len;           // integers held in buf
  int32_t buf[INT_STREAM_BUFFER];
};

// Opens fname for reading; if it cannot be opened, fatal_error(open_failure).
void open_int_reader(int_stream* s, const char* fname, const char* open_failure);
// The next read_int returns the integer at index `first` of the file (byte
// 4 * first).
void seek_int_reader(int_stream* s, int64_t first);
// Creates the scratch file fname afresh for writing (create_scratch_file);
// fatal_error(open_failure) on failure.
void open_int_writer(int_stream* s, const char* fname, const char* open_failure);

void refill_int_stream(int_stream* s);
// Next integer; a file that ends early ends the run with a fatal error.
inline int32_t read_int(int_stream* s) {
  if (s->pos == s->len) refill_int_stream(s);
  return s->buf[s->pos++];
}

void flush_int_stream(int_stream* s);
inline void write_int(int_stream* s, int32_t v) {
  if (s->len == INT_STREAM_BUFFER) flush_int_stream(s);
  s->buf[s->len++] = v;
}

// Writes count integers at byte offset `offset` of the open file fd, named
// name; a failed write ends the run with "<name>: <system error>".
void write_ints_at(int fd, const char* name, const int32_t* v, int64_t count, int64_t offset);

// Closes a reader.
void close_int_reader(int_stream* s);
// Writes what is buffered and closes; a failed write or close is reported
// with fatal_system_error(s->name).
void close_int_writer(int_stream* s);

#endif
