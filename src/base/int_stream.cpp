/*
 * Moves 4-byte integers between files and a block held in the stream object. A reader starts with
 * pos equal to len, so its first read_int fetches a block; a writer uses len alone and hands over
 * the block when it is full or at closing. write_ints_at bypasses the streams and writes at a
 * given place of an open file.
 */
#include "base/int_stream.h"

#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "base/scratch_file.h"
#include "base/run_end.h"

static void start_int_stream(int_stream* s, FILE* f, const char* fname, const char* open_failure) {
  if (f == NULL) fatal_error(open_failure);
  s->f = f;
  // Only the pointer is kept, so the caller's string must outlive the stream.
  s->name = fname;
  s->pos = 0;
  s->len = 0;
}

void open_int_reader(int_stream* s, const char* fname, const char* open_failure) {
  start_int_stream(s, fopen(fname, "rb"), fname, open_failure);
}

void seek_int_reader(int_stream* s, int64_t first) {
  if (fseeko(s->f, (off_t)(first * (int64_t)sizeof(int32_t)), SEEK_SET) != 0) fatal_system_error(s->name);
  // Emptying the block makes the next read_int refill from the new position instead of returning
  // integers of the old one.
  s->pos = 0;
  s->len = 0;
}

void open_int_writer(int_stream* s, const char* fname, const char* open_failure) {
  int fd = create_scratch_file(fname);
  // A negative fd becomes NULL here, so a failed creation ends with open_failure as well.
  start_int_stream(s, fd < 0 ? NULL : fdopen(fd, "wb"), fname, open_failure);
}

void refill_int_stream(int_stream* s) {
  size_t got = fread(s->buf, sizeof(int32_t), INT_STREAM_BUFFER, s->f);
  // A short block is normal at the end: 20000 integers arrive as 16384 and then 3616, and only a
  // further read ends the run.
  if (got == 0) fatal_error(("unexpected end of scratch file " + std::string(s->name)).c_str());
  s->pos = 0;
  s->len = (int)got;
}

void flush_int_stream(int_stream* s) {
  if (fwrite(s->buf, sizeof(int32_t), s->len, s->f) != (size_t)s->len) {
    fatal_system_error(s->name);
  }
  s->len = 0;
}

void write_ints_at(int fd, const char* name, const int32_t* v, int64_t count, int64_t offset) {
  const char* bytes = (const char*)v;
  size_t left = sizeof(int32_t) * (size_t)count;
  // note: a write may stop short (a file-size limit, a full device); the
  // next one reports why.
  while (left > 0) {
    ssize_t done = pwrite(fd, bytes, left, (off_t)offset);
    if (done < 0) fatal_system_error(name);
    bytes += done;
    left -= done;
    offset += done;
  }
}

void close_int_reader(int_stream* s) {
  fclose(s->f);
  s->f = NULL;
}

void close_int_writer(int_stream* s) {
  flush_int_stream(s);
  if (fclose(s->f) != 0) {
    // fclose gives up the stream even when it fails, so f is cleared before the report.
    s->f = NULL;
    fatal_system_error(s->name);
  }
  s->f = NULL;
}
