// Backing files and the other scratch files of a run, and the list of them
// that an abrupt end removes.
#ifndef STRMINE_BASE_SCRATCH_FILE_H
#define STRMINE_BASE_SCRATCH_FILE_H

#include <cstdint>

int my_open(const char* fname, int flags, int mode);
// Creates the scratch file fname afresh and empty, read-write, for this
// process alone: a file or link of that name is removed first, so nothing is
// written through it. The file is on the list that an abrupt end removes.
// Returns the descriptor, or -1 with errno set.
int create_scratch_file(const char* fname);
// create_scratch_file, then the file is size zero bytes, its blocks reserved.
int open_truncate(const char* fname, int64_t size);
// Makes the scratch file size bytes long, its blocks reserved.
void resize_scratch_file(int fd, const char* fname, int64_t size);
void my_close(int fd);
// Removes a scratch file and takes it off the list.
void remove_scratch_file(const char* fname);
void close_unlink(int fd, const char* fname);

// The list of scratch files that an abrupt end removes. Safe from any thread
// and, for remove_scratch_files, from a signal handler.
void register_scratch_file(const char* path);
void unregister_scratch_file(const char* path);
void remove_scratch_files();

#endif
