// Frequency steps packed for the match files: a record (q, first L, f) as
// three unsigned LEB128 numbers, f, then L or its rise, then the rise of q,
// each rise over the record that follows it in the file, which a reader
// reading from the end has just read (over q = 0, L = 0 for the last one).
// Records lie in decreasing (q, L) as in the plain steps files, so a record
// of the same q rises in L by at least 1, and one of a higher q gives its L
// whole. Read from the end, a number ends at the first byte below 0x80 and
// takes the bytes of 0x80 and more before it.
#ifndef STRMINE_OUTPUT_PACKED_STEPS_H
#define STRMINE_OUTPUT_PACKED_STEPS_H

#include <cstdint>
#include <string>
#include <vector>

#include "base/index_type.h"

// A number packs into at most this many bytes.
const int PACKED_NUMBER_BYTES = 5;

// Appends rec (q, L, f) packed over `after`, the record that follows it in
// the file ({0, 0, 0} for the last one).
void pack_step(std::vector<unsigned char>* out, const idx_t rec[3], const idx_t after[3]);

// Packed steps written as a walk down the result finds them, in decreasing
// (q, L): each record is packed when the one after it is known.
struct packed_writer {
  std::string name;
  int fd;
  std::vector<unsigned char> buf;
  idx_t held[3];  // the record not yet packed
  int64_t records;
};
void open_packed_writer(packed_writer* w, const std::string& fname);
void put_packed_step(packed_writer* w, idx_t q, idx_t L, idx_t f);
// Packs the last record and closes the file; returns the number of records.
int64_t close_packed_writer(packed_writer* w);

// The record before the one that `after` holds, from its three numbers as
// read from the end (the rise of q, L or its rise, f).
void unpack_step(const uint32_t numbers[3], const idx_t after[3], idx_t rec[3]);

// A record that a reader from the end can start at, the rest of the file
// behind it unread: the first record of its q read, whose L is whole.
struct step_seek {
  int64_t end;    // bytes of steps up to the record's last one
  idx_t q;        // the record's q
  idx_t q_after;  // the q of the record after it in the file (0: none)
};

// The whole file, read from its end.
const step_seek STEPS_FROM_END = {-1, 0, 0};

// Bytes of steps between two records of step_seek that a check notes.
const int64_t STEP_SEEK_SPACING = 1 << 16;

// A check of packed steps fed front to back: whole numbers, each record
// going up in (q, L) from the one after it, q and L within the index type,
// and of one q a frequency that does not grow with the length, which the
// sums of the parts rely on.
struct packed_check {
  int64_t records = 0;
  int field = 0;         // the number of the current record being read: 0 f, 1 L, 2 rise of q
  uint64_t value = 0;    // the current number so far
  int shift = 0;
  uint64_t fields[3] = {};
  int64_t q_sum = 0;     // the rises of q so far: the q of the file's first record at the end
  int64_t L_rises = 0;   // the rises of L since the last record that gave its L whole
  uint64_t prev_f = 0;   // the frequency of the record before, when it has the q of the current one
  bool prev_same_q = false;
  bool sound = true;
  int64_t fed = 0;  // bytes fed so far
  // When set, gets a record to start at every STEP_SEEK_SPACING bytes or
  // more, in file order; their q are known once the last one is fed
  // (finish_seeks).
  std::vector<step_seek>* seeks = nullptr;
  int64_t next_seek = STEP_SEEK_SPACING;
};
void feed_packed(packed_check* c, const unsigned char* p, int64_t n);
// Gives the noted records their q, in increasing q; c fed whole and sound.
void finish_seeks(const packed_check& c);
// Whether the bytes fed were whole packed records, all sound.
bool packed_whole(const packed_check& c);

#endif
