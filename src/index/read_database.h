#ifndef STRMINE_READ_DATABASE_H
#define STRMINE_READ_DATABASE_H
#include "index/database.h"

#include <cstdint>
#include <string>

// Largest text a database can give, before its terminator: n, its length
// with the terminator, is one more, and n + 2 (the mark of an empty range)
// must fit the index type: 2,147,483,644 bytes with 32-bit indexes. No file
// may be larger either.
const int64_t MAX_DATABASE_BYTES = (int64_t)IDX_MAX - 3;

// A database name that starts with it names a list file of samples.
const char LIST_MARK = '@';

// Bytes behind every text that the suffix sorter may use, with the settings
// the texts are sorted with; 0 when the sorter refuses them.
int sorter_room();

// Why filename cannot be a database file (a missing, unreadable or too
// large file, a directory, not a regular file), or "" with *bytes its size.
std::string database_file_fault(const char* filename, int64_t* bytes);

// Ends the run with its report unless filename is a regular, readable file
// that is not empty and within MAX_DATABASE_BYTES, or names a sound list
// file (check_sample_list).
void check_database_file(const char* filename);

// The text bytes the database named filename (a file or a list) gives, as
// far as they are known before it is read, for the plans of memory and
// space: a file's size; for a gzip file gzip_size_estimate; doubled with
// both strands.
int64_t estimated_text_bytes(const char* filename, const run_settings& s);

// Whether the strings of the database named filename are grouped into
// samples (a list, or records split by both strands or break bytes): it
// then has the sample of every string in the scratch file so_.
bool strings_in_samples(const char* filename, const run_settings& s);

// Reads the database named filename, a file or a list file (LIST_MARK),
// into D's text, mapped shared. Its scratch-file names are in D already
// (name_scratch_files). Every file may be gzip-compressed and is read in
// s.format, or the format its first bytes tell.
// Writes: T (created, text_file_bytes(n)): every record's string (a line, a
// FASTA or FASTQ sequence) followed by SEPARATOR (a plain file named
// directly keeps a last line without newline as it is), with both strands
// each followed by its reverse complement, every s.break_at byte turned
// into SEPARATOR; then the terminator 0, then the sorter's room of zeros;
// n; strings; samples. For a list, both strands or break bytes, sample_of
// (created, not mapped: its file exists) with the sample of every string.
// With keep_names the sample names of a list or of a FASTA/FASTQ file go to
// the file sample_names, the names of records checked to be unique.
void read_database(const char* filename, database* D, const run_settings& s, bool keep_names);
#endif
