// Accounted mappings of backing files.
#ifndef STRMINE_BASE_MAPPING_H
#define STRMINE_BASE_MAPPING_H

#include <sys/mman.h>

#include <cstdint>
#include <string>

#include "base/run_settings.h"

// Maps size bytes of fd (the file fname, for reports) from offset 0,
// read-write; mode is MAP_SHARED or MAP_PRIVATE.
int* my_mmap(int fd, const char* fname, int64_t size, int mode);
// A private copy of the first size bytes of fd (the file fname), on huge pages where the
// system grants them: for arrays that a stage reads at random places and
// never writes. Released with my_munmap, accounted like a mapping.
int* my_load(int fd, const char* fname, int64_t size);
// size bytes of zero-filled private memory on huge pages where the system
// grants them, accounted like a mapping (fname names it in reports).
int* my_private(const char* fname, int64_t size);
// Writes the size bytes at ptr to the start of fd (the file fname).
void my_write_back(int fd, const char* fname, const void* ptr, int64_t size);
void my_munmap(void* ptr, int64_t size);
void my_msync(void* ptr, int64_t size);

// A large working array of a stage, bytes long and zero-filled: an accounted
// heap block (scattered: private memory on huge pages where granted, for
// an array read and written at random places), or, when the run works from
// its scratch files, the scratch file fname mapped shared.
int* work_array(const run_settings& s, const std::string& fname, int64_t bytes, bool scattered = false);
// Releases it, and its scratch file with it; scattered as it was made.
void free_work_array(const run_settings& s, const std::string& fname, void* array, int64_t bytes,
                     bool scattered = false);

// The pages of an array of index values that a cursor has passed, from
// position `from` to `to`, leave the process (whole pages only): they stay
// in the page cache, so the peak holds what the cursors are at, not every
// page they read. Only for mappings of files, from which a page dropped is
// read again if touched.
void release_behind(const int32_t* array, int64_t from, int64_t to);

#endif
