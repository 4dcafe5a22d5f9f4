// Run settings: what the command line sets, passed to the stages that need
// them, and the share of the running stage done, for the progress line.
#ifndef STRMINE_BASE_RUN_SETTINGS_H
#define STRMINE_BASE_RUN_SETTINGS_H

#include <atomic>
#include <cstdint>
#include <string>

#include "base/index_type.h"

// Whether the live progress line is shown on standard error.
enum progress_display { PROGRESS_AUTO, PROGRESS_ON, PROGRESS_OFF };  // AUTO: on a terminal

// How the records of a database file are told apart: detected from its
// first bytes, or as --format says.
enum record_format { FORMAT_AUTO, FORMAT_LINES, FORMAT_FASTA, FORMAT_FASTQ };

// How far the running stage has come, for the live progress line: a stage
// that knows its amount of work sets total and adds to done as it goes.
struct stage_meter {
  std::atomic<int64_t> done{0};
  std::atomic<int64_t> total{0};  // 0: the stage tells nothing
};

// What the command line asks for: a whole run over an init file, the stored
// index of a first database, or a run whose first database comes from one.
enum run_command { COMMAND_RUN, COMMAND_INDEX, COMMAND_COMBINE, COMMAND_MATCH };

// Run settings: filled from the command line, passed to the stages that
// need them.
struct run_settings {
  run_command command = COMMAND_RUN;
  std::string index_dir;  // the stored index: written by index (-o), read by combine and match (-i)
  int threads = 1;                  // threads a stage may use; 1 starts none
  std::string scratch_dir;          // folder of every scratch file; empty: the working directory
  // Ends every scratch file name of a match job: its part and process id,
  // so that many jobs share a scratch directory. Empty for the other commands.
  std::string job_tag;
  int part_k = 0;  // strmine match --part K/N; 0 and 0: the whole database
  int part_n = 0;
  std::string log = "progress.txt";  // the progress log
  progress_display progress = PROGRESS_AUTO;
  stage_meter* meter = nullptr;  // the live progress line's, when it is shown
  // What the output holds: every substring selected, or only those of its
  // length window, each with its frequencies or only the closed ones, or the
  // number and total length of what would be printed.
  bool counts = false;      // a TAB and the frequency in every database after each substring
  bool closed = false;      // only substrings without a selected one-byte extension of equal frequencies
  bool count_only = false;  // one line: substrings and their bytes
  idx_t min_length = 1;
  idx_t max_length = IDX_MAX;
  // What the strings of a database are: its records in this format, each
  // followed by its reverse complement when both_strands, cut into several
  // strings at every byte of break_at.
  record_format format = FORMAT_AUTO;
  bool both_strands = false;
  std::string break_at;
  // The run would not fit in memory: the arrays that the stages would copy or
  // allocate are mapped from scratch files instead, so that the system can
  // write their pages back and drop them.
  bool work_from_files = false;
  // Per-sample output of the first database's samples: after each substring
  // (and its frequencies), " | " and name:occurrences of every sample that
  // holds it; and the 0/1 presence table of every printed substring in the
  // file rtab (empty: none).
  bool samples = false;
  std::string rtab;
};

// The running stage has total units of work before it; units of them done.
inline void meter_start(const run_settings& s, int64_t total) {
  if (s.meter == nullptr) return;
  s.meter->done = 0;
  s.meter->total = total;
}
// Positions between two reports of a stage that walks them one by one.
const int METER_STEP = 1 << 16;
inline void meter_advance(const run_settings& s, int64_t units) {
  if (s.meter != nullptr) s.meter->done += units;
}

#endif
