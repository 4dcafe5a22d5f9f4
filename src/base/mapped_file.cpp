/*
 * Takes a backing file through its life: created or opened, then mapped, loaded or staged,
 * unmapped, and at last closed or removed. The descriptor stays open between mappings, so a file
 * can be mapped again in another mode. The flag staged decides what unmapping does: staged memory
 * must be written to the file, whereas a shared mapping already writes to it.
 */
#include "base/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>

#include <unistd.h>

#include <algorithm>
#include <cassert>

#include "base/mapping.h"
#include "base/parallel.h"
#include "base/scratch_file.h"

void create_backing(mapped_file* f, int64_t bytes) {
  assert(f->at == nullptr && !f->name.empty());
  f->fd = open_truncate(f->name.c_str(), bytes);
  f->bytes = bytes;
}

void resize_backing(mapped_file* f, int64_t bytes) {
  assert(f->at == nullptr && f->fd >= 0);
  // Done only while unmapped, because bytes is also the length that unmap_backing later passes to
  // my_munmap.
  resize_scratch_file(f->fd, f->name.c_str(), bytes);
  f->bytes = bytes;
}

void open_backing(mapped_file* f, int64_t bytes) {
  assert(f->at == nullptr && !f->name.empty());
  // Read-only suffices for a private mapping; a shared one would be refused, as my_mmap asks for
  // write access.
  f->fd = my_open(f->name.c_str(), O_RDONLY, 0);
  f->bytes = bytes;
}

void map_backing(mapped_file* f, int mode) {
  assert(f->at == nullptr && f->fd >= 0);
  f->at = my_mmap(f->fd, f->name.c_str(), f->bytes, mode);
  f->file_pages = true;
}

void load_backing(mapped_file* f) {
  assert(f->at == nullptr && f->fd >= 0);
  // Neither flag is set, so unmap_backing drops this copy without writing it back.
  f->at = my_load(f->fd, f->name.c_str(), f->bytes);
}

void stage_backing(mapped_file* f) {
  assert(f->at == nullptr && f->fd >= 0);
  f->at = my_private(f->name.c_str(), f->bytes);
  f->staged = true;
}

void map_for_scattered_writes(mapped_file* f, const run_settings& s) {
  if (!s.work_from_files) {
    stage_backing(f);
    return;
  }
  map_backing(f, MAP_SHARED);
  madvise(f->at, (size_t)f->bytes, MADV_POPULATE_WRITE);
}

void map_for_writes(mapped_file* f, const run_settings& s) {
  map_backing(f, MAP_SHARED);
  char* array = (char*)f->at;
  const int64_t bytes = f->bytes, page = sysconf(_SC_PAGESIZE);
  // The page count is rounded up: 10000 bytes in pages of 4096 make 3 pages, and the last stretch
  // is cut at byte 10000. Splitting by pages keeps each start page-aligned, as madvise requires; a
  // stretch is empty when there are more parts than pages.
  split_range(s, 0, (idx_t)((bytes + page - 1) / page), [=](idx_t begin, idx_t end) {
    if (end > begin) madvise(array + begin * page, std::min(end * page, bytes) - begin * page, MADV_POPULATE_WRITE);
  });
}

void unmap_backing(mapped_file* f) {
  assert(f->at != nullptr);
  if (f->staged) my_write_back(f->fd, f->name.c_str(), f->at, f->bytes);
  my_munmap(f->at, f->bytes);
  f->at = nullptr;
  f->staged = false;
  f->file_pages = false;
}

void pass_on_staging(mapped_file* from, mapped_file* to) {
  assert(from->staged && to->at == nullptr && to->fd >= 0 && to->bytes == from->bytes);
  // The content must reach its file before the memory changes hands, since the new owner
  // overwrites it.
  my_write_back(from->fd, from->name.c_str(), from->at, from->bytes);
  to->at = from->at;
  to->staged = true;
  // map_backing asserts that from is unmapped, so its fields are cleared first; the memory itself
  // lives on in to.
  from->at = nullptr;
  from->staged = false;
  from->file_pages = false;
  map_backing(from, MAP_SHARED);
}

void unmap_if_mapped(mapped_file* f) {
  if (f->at != nullptr) unmap_backing(f);
}

void remove_backing(mapped_file* f) {
  f->staged = false;  // its content goes with the file
  unmap_if_mapped(f);
  close_unlink(f->fd, f->name.c_str());
  f->fd = -1;
}

void close_backing(mapped_file* f) {
  if (f->at != nullptr) {
    // Staged memory has no file pages to flush; unmap_backing writes it out instead.
    if (!f->staged) my_msync(f->at, f->bytes);
    unmap_backing(f);
  }
  my_close(f->fd);
  f->fd = -1;
}
