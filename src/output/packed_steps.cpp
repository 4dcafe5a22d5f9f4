// Packing and checking the frequency steps of match files.
#include "output/packed_steps.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>

#include "base/run_end.h"
#include "base/scratch_file.h"

static void put_number(std::vector<unsigned char>* out, uint32_t v) {
  for (; v >= 0x80; v >>= 7) out->push_back((unsigned char)(0x80 | (v & 0x7f)));
  out->push_back((unsigned char)v);
}

void pack_step(std::vector<unsigned char>* out, const idx_t rec[3], const idx_t after[3]) {
  assert(rec[0] > after[0] || (rec[0] == after[0] && rec[1] > after[1]));
  assert(rec[1] >= 1 && rec[2] >= 0);
  const bool same_q = rec[0] == after[0];
  put_number(out, (uint32_t)rec[2]);
  put_number(out, (uint32_t)(same_q ? rec[1] - after[1] : rec[1]));
  put_number(out, (uint32_t)(rec[0] - after[0]));
}

// Bytes gathered before a write.
static const size_t WRITE_BYTES = 1 << 16;

static void write_buffer(packed_writer* w) {
  const unsigned char* p = w->buf.data();
  for (size_t n = w->buf.size(); n > 0;) {
    const ssize_t got = write(w->fd, p, n);
    if (got <= 0) fatal_file_error("write", w->name.c_str());
    p += got;
    n -= (size_t)got;
  }
  w->buf.clear();
}

void open_packed_writer(packed_writer* w, const std::string& fname) {
  w->name = fname;
  w->fd = create_scratch_file(fname.c_str());
  if (w->fd < 0) fatal_file_error("could not open file of frequency steps", fname.c_str());
  w->buf.reserve(WRITE_BYTES + 3 * PACKED_NUMBER_BYTES);
  w->records = 0;
}

void put_packed_step(packed_writer* w, idx_t q, idx_t L, idx_t f) {
  const idx_t rec[3] = {q, L, f};
  if (w->records > 0) pack_step(&w->buf, w->held, rec);
  for (int k = 0; k < 3; k++) w->held[k] = rec[k];
  w->records++;
  if (w->buf.size() >= WRITE_BYTES) write_buffer(w);
}

int64_t close_packed_writer(packed_writer* w) {
  const idx_t none[3] = {0, 0, 0};
  if (w->records > 0) pack_step(&w->buf, w->held, none);
  write_buffer(w);
  if (close(w->fd) != 0) fatal_file_error("write", w->name.c_str());
  return w->records;
}

void unpack_step(const uint32_t numbers[3], const idx_t after[3], idx_t rec[3]) {
  rec[0] = after[0] + (idx_t)numbers[0];
  rec[1] = numbers[0] == 0 ? after[1] + (idx_t)numbers[1] : (idx_t)numbers[1];
  rec[2] = (idx_t)numbers[2];
}

// Notes the record that ends `end` bytes in, with the rises of q up to
// and including it, as a place to start at when it is the first of its q.
static void note_seek(packed_check* c, int64_t end, uint64_t rise) {
  if (c->seeks == nullptr || rise == 0 || end < c->next_seek) return;
  c->seeks->push_back({end, (idx_t)rise, (idx_t)c->q_sum});
  c->next_seek = end + STEP_SEEK_SPACING;
}

void finish_seeks(const packed_check& c) {
  assert(packed_whole(c));
  for (step_seek& s : *c.seeks) {
    s.q_after = (idx_t)(c.q_sum - s.q_after);
    s.q += s.q_after;
  }
  std::reverse(c.seeks->begin(), c.seeks->end());
}

// One record's numbers in file order: f, L or its rise, the rise of q; it
// ends `end` bytes in.
static void check_record(packed_check* c, int64_t end) {
  const uint64_t f = c->fields[0], L = c->fields[1], rise = c->fields[2];
  c->q_sum += (int64_t)rise;
  // note: a rise of L of 0 repeats a record, which no walk writes; where q
  // rises L is whole, and the rises of the records before it add to it.
  c->L_rises += (int64_t)L;
  if (f > (uint64_t)IDX_MAX || L < 1 || c->L_rises > IDX_MAX || c->q_sum > IDX_MAX) c->sound = false;
  if (c->prev_same_q && c->prev_f > f) c->sound = false;  // the longer length is more frequent
  c->prev_f = f;
  c->prev_same_q = rise == 0;
  if (rise > 0) c->L_rises = 0;
  c->records++;
  note_seek(c, end, rise);
}

// note: the state is copied into locals for the loop: stores through c
// could alias the bytes read, and would be made at every byte.
void feed_packed(packed_check* c, const unsigned char* p, int64_t n) {
  packed_check s = *c;
  for (int64_t k = 0; k < n; k++) {
    if (s.shift >= 7 * PACKED_NUMBER_BYTES) {
      s.sound = false;  // too long a number: its bytes are not read on
      continue;
    }
    s.value |= (uint64_t)(p[k] & 0x7f) << s.shift;
    s.shift += 7;
    if (p[k] >= 0x80) continue;
    s.fields[s.field] = s.value;
    s.value = 0;
    s.shift = 0;
    if (++s.field == 3) {
      s.field = 0;
      check_record(&s, s.fed + k + 1);
    }
  }
  s.fed += n;
  *c = s;
}

bool packed_whole(const packed_check& c) { return c.sound && c.field == 0 && c.shift == 0; }
