// A backing file with its mapping: one object owns the descriptor, the file
// name, the byte size and the mapped address, so that a stage maps, unmaps
// and removes an array by naming it.
#ifndef STRMINE_BASE_MAPPED_FILE_H
#define STRMINE_BASE_MAPPED_FILE_H

#include <cstdint>
#include <string>

#include "base/run_settings.h"

struct mapped_file {
  std::string name;   // the scratch file's path
  int fd = -1;        // open from creation to removal
  int64_t bytes = 0;  // the file's size, and the mapping's
  void* at = nullptr;  // the mapping; null exactly when not mapped
  // at is private memory standing in for the file, which unmap_backing
  // writes back in one sequential pass (see stage_backing).
  bool staged = false;
  // at maps the file itself (map_backing): a page dropped from the process
  // is read again from the file.
  bool file_pages = false;
};

// A mapped_file read as an array of T: it converts to T*, null when not mapped.
template <class T>
struct mapped_array : mapped_file {
  operator T*() const { return data(); }
  T* data() const { return static_cast<T*>(at); }
};

// Creates the file afresh with bytes reserved; not mapped yet.
void create_backing(mapped_file* f, int64_t bytes);
// Makes the file, not mapped, bytes long: grown, its blocks reserved, or cut.
void resize_backing(mapped_file* f, int64_t bytes);
// Opens the existing file of bytes bytes for reading; map it MAP_PRIVATE.
void open_backing(mapped_file* f, int64_t bytes);
// Maps the whole file, MAP_SHARED (a stage writes it) or MAP_PRIVATE.
void map_backing(mapped_file* f, int mode);
// A private copy of the whole file, for a stage that reads it at random
// places and never writes it (see my_load).
void load_backing(mapped_file* f);
// Zero-filled private memory on huge pages in place of a shared mapping, for
// a stage that writes the array at random places: the file gets it at
// unmap_backing in one sequential write. Shared pages dirtied at random
// beyond the system's write-back threshold are written back and dirtied
// again over and over; private ones never are. Only for a file just created
// or one whose every entry the stage writes before reading it.
void stage_backing(mapped_file* f);
// For a stage that writes f at random places: staged, or, when the run
// works from its scratch files, mapped shared with its pages faulted in at
// once (advice only), much cheaper than a fault each amid the writes. The
// same precondition as stage_backing.
void map_for_scattered_writes(mapped_file* f, const run_settings& s);
// Maps f shared with every page faulted in for writing, one call per
// stretch of pages on the threads of s: for a stage that writes every page,
// much cheaper than one fault each amid its writes. The faulting is advice
// only (a kernel without it leaves the pages to fault in on first write).
void map_for_writes(mapped_file* f, const run_settings& s);
// Unmaps the file; a staged one is written to its file first.
void unmap_backing(mapped_file* f);
// Writes the staged file from back and maps it shared; the file to (created,
// as long, not mapped) takes over its private memory as its own staged
// mapping, with from's content: for a stage that writes every entry of to
// before reading it. Fresh memory would cost the system the zeroing of
// every page.
void pass_on_staging(mapped_file* from, mapped_file* to);
void unmap_if_mapped(mapped_file* f);
// Unmaps the file if mapped (a staged one is not written back), closes and
// removes it.
void remove_backing(mapped_file* f);
// Flushes and unmaps the file if mapped and closes it, keeping it.
void close_backing(mapped_file* f);

#endif
