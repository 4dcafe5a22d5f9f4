// The run driver: checks what a run needs before anything is created, then
// runs the pipeline over the init file's databases, mapping and unmapping
// the arrays of the two records around every stage.
#include "app/driver.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "ranges/correction_terms.h"
#include "output/frequencies.h"
#include "base/accounting.h"
#include "base/memory_budget.h"
#include "base/mapping.h"
#include "base/scratch_file.h"
#include "base/run_end.h"
#include "base/progress_log.h"
#include "index/text.h"
#include "base/scratch_names.h"
#include "crossdb/match.h"
#include "crossdb/merge.h"
#include "output/output_modes.h"
#include "output/part_sums.h"
#include "index/database_part.h"
#include "index/preprocess.h"
#include "index/read_database.h"
#include "index/stored_index.h"
#include "ranges/relevant_intervals.h"
#include "crossdb/rewrite.h"
#include "app/match_file.h"
#include "app/memory_plan.h"
#include "app/status_line.h"
#include "app/scratch_space.h"

// The second database, read and sorted on a thread of its own while the
// first database is read, sorted and given its LCP array: the two suffix
// sorts, the longest steps of a run, overlap. Its line then starts from the
// text and suffix array in rec (the text mapped, the suffix array in its file).
struct sort_beside {
  std::thread worker;
  database rec;
  long long read_us = 0;  // processor time of its reading and of its sort
  long long sort_us = 0;
  bool started = false;  // the worker was started and its record not yet taken
};

// What the phases of a run share besides the two records.
struct run_state {
  const run_settings& s;
  const init_file& ini;
  int line;              // index of the current database line
  bool matching_needed;  // a later database will be matched against the result
  status_line* status;
  sort_beside beside;
  long long shift_us;  // processor time the next stage line gains, from work beside
  progress_log* log;
};

// Runs one stage and marks it in the progress log under its name.
template <class Work>
static void stage(run_state* r, const char* name, Work work) {
  set_status(r->status, name, r->ini.lines[r->line].name, r->line + 1, r->ini.count);
  work();
  print_progress_shifted(r->log, name, r->shift_us);
  r->shift_us = 0;
}

// The arrays of the first database that the matcher reads: its suffix
// array, LCP array and text.
static std::array<mapped_file*, 3> matched_files(database* res) { return {&res->SA, &res->lcp, &res->T}; }

static void map_unless_mapped(mapped_file* f, int mode) {
  if (f->at == nullptr) map_backing(f, mode);
}

// ---- phases ----
// Every scratch file is read back through the page cache (a mapping or a
// stream), which sees the writes of a shared mapping: an unmap needs no
// flush before it.

// The matcher reads the first database's text at random places: a private
// copy on huge pages costs one sequential read and saves most of its TLB
// misses. A run that works from its scratch files maps the file instead.
// The suffix array and the LCP array it reads mostly front to back: mapped.
static void map_matched_files(const run_state* r, database* res) {
  if (r->s.work_from_files) map_backing(&res->T, MAP_PRIVATE);
  else load_backing(&res->T);
  map_backing(&res->SA, MAP_PRIVATE);
  map_backing(&res->lcp, MAP_PRIVATE);
}

// The later database is indexed: its suffix array, LCP array and text are
// merged with the first database's; its ranks wait in their file.
static void matching_phase(run_state* r, database* res, database* cur) {
  unmap_if_mapped(&res->a);
  unmap_if_mapped(&res->b);
  unmap_if_mapped(&res->SA);
  unmap_if_mapped(&res->T);
  unmap_backing(&res->lcp);
  unmap_backing(&cur->a);
  assert(res->c == NULL);
  stage(r, "do_match", [&] {
    map_matched_files(r, res);
    do_match(res, cur, r->s);
  });
  for (mapped_file* f : matched_files(res)) unmap_backing(f);
}

static void rewrite_phase(run_state* r, database* res, database* cur) {
  map_for_scattered_writes(&res->c, r->s);
  stage(r, "rewrite", [&] { rewrite(cur, res->n, res->c, r->s); });
  // The correction terms write every entry of a before they read one.
  map_for_scattered_writes(&cur->a, r->s);
  unmap_backing(&res->c);
}

// Scratch files of the current database line for the output's frequencies.
static std::string sums_file(const run_state* r, int line) {
  return output_file_name(r->s, "cs_", r->ini.lines[line].name);
}
static std::string steps_file(const run_state* r, int line) {
  return output_file_name(r->s, "fs_", r->ini.lines[line].name);
}

// The frequencies of a later database need neither of its ranges: their
// pages leave while the steps are found.
static void frequency_steps_phase(run_state* r, database* res, database* cur) {
  unmap_backing(&cur->a);
  unmap_backing(&cur->b);
  later_database_steps(res, cur, sums_file(r, r->line).c_str(), steps_file(r, r->line).c_str());
  map_backing(&cur->a, MAP_SHARED);
  map_backing(&cur->b, MAP_SHARED);
}

static void merge_phase(run_state* r, database* res, database* cur) {
  unmap_backing(&cur->SA);
  unmap_backing(&cur->lcp);
  assert(cur->T == NULL);
  map_backing(&res->a, MAP_SHARED);
  map_backing(&res->b, MAP_SHARED);
  map_backing(&res->lcp, MAP_SHARED);
  stage(r, "merge", [&] {
    if (needs_frequencies(r->s)) frequency_steps_phase(r, res, cur);
    merge(res, cur, r->s);
  });
  unmap_backing(&res->a);
  unmap_backing(&res->b);
  delete_database(cur);
}

// The counts per gap serve the matching of later databases only: a run of
// one database makes no file for them.
static void make_counts_file(database* res) {
  create_backing(&res->c, idx_bytes((int64_t)res->n + 1));  // one count per gap: n + 1 of them
}

static void first_database_phase(run_state* r, database* res, database* cur) {
  *res = *cur;
  map_backing(&res->T, MAP_PRIVATE);
  unmap_backing(&res->a);
  unmap_backing(&res->b);
  assert(res->T != NULL && res->lcp != NULL && res->SA != NULL);
  if (r->matching_needed) make_counts_file(res);
  // Every substring of the first database lies in at least one of its
  // lines, so minf 0 selects what minf 1 does; the merge relies on >= 1.
  if (res->minf == 0) res->minf = 1;
}

// The result as the run settings select it; the frequencies of the first
// database are found here, for the final ranges only. The progress line
// shows the work before the first byte of the result and is cleared then:
// the result may go to the same terminal.
static void print_output(run_state* r, database* res) {
  set_status(r->status, "print results", r->ini.lines[0].name, 1, r->ini.count);
  if (plain_output(r->s)) {
    stop_status_line(r->status);
    print_results(res, r->s);
    return;
  }
  std::vector<std::string> steps;
  if (needs_frequencies(r->s)) {
    first_database_steps(res, sums_file(r, 0).c_str(), steps_file(r, 0).c_str());
    for (int k = 0; k < r->ini.count; k++) steps.push_back(steps_file(r, k));
  }
  closure c;
  if (r->s.closed) find_closure(res, r->s, steps, r->ini.lines[0].name, &c);
  stop_status_line(r->status);
  print_selected(res, r->s, steps, r->s.closed ? &c : NULL);
  if (r->s.closed) release_closure(&c);
}

static void end_of_run_phase(run_state* r, database* res) {
  if (r->matching_needed) {
    assert(res->c == NULL);
    remove_backing(&res->c);
  }
  map_unless_mapped(&res->T, MAP_PRIVATE);
  map_unless_mapped(&res->b, MAP_SHARED);
  map_unless_mapped(&res->SA, MAP_PRIVATE);
  map_unless_mapped(&res->a, MAP_PRIVATE);
  if (strings_grouped(res) && per_sample_output(r->s)) map_backing(&res->sample_of, MAP_PRIVATE);
  print_output(r, res);
  print_progress(r->log, "print results");
  if (r->s.command == COMMAND_COMBINE) close_index_arrays(res);  // they are the index's own files
  delete_database(res);
}

// cur gets the bounds and scratch-file names of init-file line k.
static void new_line_record(const run_state* r, int k, database* cur) {
  const init_line& line = r->ini.lines[k];
  *cur = database();
  cur->minf = line.minf;
  cur->maxf = line.maxf;
  cur->db_name = line.name;
  name_scratch_files(r->s, cur);
}

// cur gets the bounds and scratch-file names of init-file line k, and its text.
static void read_line_database(const run_state* r, int k, database* cur) {
  new_line_record(r, k, cur);
  // the per-sample output names the first database's samples
  read_database(r->ini.lines[k].name, cur, r->s, k == 0 && per_sample_output(r->s));
}

// Starts reading and sorting the second database beside the first one's
// stages, when there is one and more than one thread. A thread that cannot
// start leaves it to its own line.
static void start_sort_beside(run_state* r) {
  sort_beside* b = &r->beside;
  if (r->ini.count < 2 || r->s.threads <= 1) return;
  try {
    b->worker = std::thread([r, b] {
      run_settings alone = r->s;  // beside the first database, on this thread only
      alone.threads = 1;
      read_line_database(r, 1, &b->rec);
      b->read_us = thread_cpu_us();
      sort_suffixes(&b->rec, alone);
      // Their files keep both until its line: the text's copy goes.
      unmap_backing(&b->rec.SA);
      unmap_backing(&b->rec.T);
      map_backing(&b->rec.T, MAP_SHARED);
      b->sort_us = thread_cpu_us() - b->read_us;
    });
  } catch (const std::system_error&) {
    return;
  }
  b->started = true;
}

// Waits for the sort beside, if one runs; its time leaves the current line.
static void join_sort_beside(run_state* r) {
  sort_beside* b = &r->beside;
  if (!b->worker.joinable()) return;
  b->worker.join();
  r->shift_us -= b->read_us + b->sort_us;
}

// The sort beside, if it ran for this line, becomes cur: its reading counts in
// this line's first stage.
static bool take_sort_beside(run_state* r, database* cur) {
  sort_beside* b = &r->beside;
  if (!b->started || r->line != 1) return false;
  *cur = b->rec;
  b->started = false;
  r->shift_us += b->read_us;
  return true;
}

// The suffix, rank and LCP arrays of cur; the suffix array may have been
// sorted beside already.
// The first database's next stages hold more arrays: the sort beside ends
// with its preprocess, so that the two databases' peaks do not meet.
static void preprocess_phase(run_state* r, database* cur, bool sorted) {
  stage(r, "preprocess", [&] {
    if (!sorted) {
      preprocess(cur, r->s);
      join_sort_beside(r);
      return;
    }
    map_backing(&cur->SA, MAP_SHARED);
    rank_and_lcp(cur, r->s);
    r->shift_us += r->beside.sort_us;
  });
}

// The correction terms of cur, and for the output's frequencies their sums
// when keep_sums.
static idx_t* correction_terms_stage(run_state* r, database* cur, bool keep_sums) {
  idx_t* C = NULL;
  stage(r, "calculate correction terms", [&] {
    // mapped, the samples of the strings make the terms count samples
    if (strings_grouped(cur)) map_backing(&cur->sample_of, MAP_PRIVATE);
    C = calculate_c(cur, r->s);
    unmap_if_mapped(&cur->sample_of);
    if (keep_sums && needs_frequencies(r->s)) save_correction_sums(C, cur->n, sums_file(r, r->line).c_str());
  });
  return C;
}

// The stages of a database line from its text (read, and sorted when
// `sorted`) up to its correction terms: its index, and for a later database
// its match against the result.
static idx_t* indexed_text(run_state* r, database* res, database* cur, bool sorted) {
  const bool later = r->line > 0;
  preprocess_phase(r, cur, sorted);
  if (later) matching_phase(r, res, cur);
  if (later) rewrite_phase(r, res, cur);
  return correction_terms_stage(r, cur, true);
}

// The progress line while the current line's database is read: its reading
// counts in its first stage.
static void show_reading(run_state* r) {
  set_status(r->status, "preprocess", r->ini.lines[r->line].name, r->line + 1, r->ini.count);
}

// The stages of a database line up to its correction terms, from its file.
static idx_t* indexed_line(run_state* r, database* res, database* cur) {
  const bool later = r->line > 0;
  show_reading(r);
  const bool sorted = later && take_sort_beside(r, cur);
  if (!sorted) read_line_database(r, r->line, cur);
  if (!later) start_sort_beside(r);
  return indexed_text(r, res, cur, sorted);
}

// The first database as a stored index holds it, at the same point: its
// arrays and correction terms as calculate_c leaves them. The index must
// have the given origin.
static idx_t* stored_first_line(run_state* r, database* cur, const index_origin& origin) {
  idx_t* C = NULL;
  stage(r, "load index", [&] {
    const char* dir = r->s.index_dir.c_str();
    new_line_record(r, 0, cur);
    load_index(cur, origin, r->s, dir);
    map_backing(&cur->lcp, MAP_PRIVATE);
    // new files: the extraction writes every page of them
    map_for_writes(&cur->a, r->s);
    map_for_writes(&cur->b, r->s);
    C = allocate_c(cur, r->s);
    load_correction_terms(cur, dir, C, r->s.threads);
    if (needs_frequencies(r->s) && r->s.command == COMMAND_COMBINE)
      save_correction_sums(C, cur->n, sums_file(r, 0).c_str());
  });
  return C;
}

// A later database as its match file gives it: the result's ranges
// narrowed to the lengths whose frequency there lies in the line's range.
static void combined_line(run_state* r, database* res) {
  const init_line& line = r->ini.lines[r->line];
  stage(r, "merge", [&] {
    const std::vector<part_steps> parts = match_files_of(r->s, line.name);
    map_backing(&res->a, MAP_SHARED);
    map_backing(&res->b, MAP_SHARED);
    const std::string steps = needs_frequencies(r->s) ? steps_file(r, r->line) : "";
    narrow_by_parts(res, parts, line.minf, line.maxf, steps, r->s);
    unmap_backing(&res->a);
    unmap_backing(&res->b);
  });
}

// The stages of one database line: its index, its ranges, and for a later
// database its match against the result and the merge into it.
static void database_line(run_state* r, database* res, database* cur) {
  const bool later = r->line > 0;
  const bool stored = r->s.command == COMMAND_COMBINE;
  if (later && stored) return combined_line(r, res);
  idx_t* C = stored ? stored_first_line(r, cur, origin_of(r->ini.lines[0].name, r->s)) : indexed_line(r, res, cur);
  stage(r, "extract relevant substrings", [&] { extract_relevant_substrings(cur, C, r->s); });
  release_c(cur, C, r->s);
  if (later) merge_phase(r, res, cur);
  else first_database_phase(r, res, cur);
}

static void parse_inifile(const run_settings& s, const init_file& ini, status_line* status, progress_log* log) {
  database res, cur;
  const bool matching = ini.count > 1 && s.command != COMMAND_COMBINE;
  run_state r = {s, ini, 0, matching, status, sort_beside(), 0, log};
  for (; r.line < ini.count; r.line++) database_line(&r, &res, &cur);
  end_of_run_phase(&r, &res);
}

// ---- claims of a run ----

// The scratch directory and the log, held for the whole run: a second run
// that would share either stops at once.
struct run_claim {
  int dir_fd;
  int log_fd;
};

static const char* scratch_dir_of(const run_settings& s) {
  return s.scratch_dir.empty() ? "." : s.scratch_dir.c_str();
}

// Ends the run with "<word>: <dir>: <reason>" unless dir is a directory the
// run may create files in.
static void check_writable_dir(const char* dir, const char* word) {
  struct stat st;
  if (stat(dir, &st) == 0 && !S_ISDIR(st.st_mode)) errno = ENOTDIR;
  else if (stat(dir, &st) == 0 && access(dir, W_OK | X_OK) == 0) return;
  fatal_file_error(word, dir);
}

static void check_scratch_dir(const run_settings& s) {
  if (s.scratch_dir.empty()) return;  // the working directory, as ever
  check_writable_dir(s.scratch_dir.c_str(), "scratch directory not usable");
}

static std::string folder_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A lock on fd, exclusive or (how LOCK_SH) shared, or the report that
// another run holds it.
static void lock_or_stop(int fd, const std::string& dir, int how = LOCK_EX) {
  if (flock(fd, how | LOCK_NB) == 0) return;
  if (errno == EWOULDBLOCK) fatal_error(("directory in use by another strmine run: " + dir).c_str());
  fatal_file_error("flock", dir.c_str());
}

// A match job's scratch files are its own: it leaves the directory to others.
static run_claim claim_run(const run_settings& s) {
  run_claim c;
  c.dir_fd = open(scratch_dir_of(s), O_RDONLY | O_DIRECTORY);
  if (c.dir_fd < 0) fatal_file_error("scratch directory not usable", scratch_dir_of(s));
  if (s.command != COMMAND_MATCH) lock_or_stop(c.dir_fd, scratch_dir_of(s));
  // Opened without emptying it: the log of a run still going stays whole.
  c.log_fd = open(s.log.c_str(), O_WRONLY | O_CREAT, 0666);
  if (c.log_fd < 0) fatal_system_error(("could not open " + s.log).c_str());
  lock_or_stop(c.log_fd, folder_of(s.log));
  return c;
}

static bool same_file(int fd1, int fd2) {
  struct stat a, b;
  return fstat(fd1, &a) == 0 && fstat(fd2, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The index directory, held shared while a match job or combine reads the
// stored files in place (combine's claim of it as its scratch directory
// holds it already): strmine index, which rewrites those files and holds the
// directory exclusively, cannot run meanwhile, nor they while it runs.
// Closing the descriptor lets it go.
static int hold_index_dir(const run_settings& s, const run_claim& claim) {
  int fd = open(s.index_dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) fatal_file_error("index directory not usable", s.index_dir.c_str());
  if (s.command == COMMAND_MATCH || !same_file(fd, claim.dir_fd)) lock_or_stop(fd, s.index_dir, LOCK_SH);
  return fd;
}

// The result must not go into a file that the run replaces or removes.
static void check_standard_output(const run_settings& s, const init_file& ini) {
  struct stat out;
  if (fstat(1, &out) != 0 || !S_ISREG(out.st_mode)) return;
  for (const std::string& f : run_files(s, ini)) {
    struct stat st;
    if (stat(f.c_str(), &st) == 0 && st.st_dev == out.st_dev && st.st_ino == out.st_ino)
      fatal_error(("standard output is a file of the run: " + f).c_str());
  }
}

// The presence table is written at the end of the run: a file that could
// not be written there stops it before the first stage (read_init_file
// has checked that it is no file of the run).
static void check_presence_table(const run_settings& s) {
  if (s.rtab.empty()) return;
  const char* path = s.rtab.c_str();
  struct stat st;
  if (stat(path, &st) != 0) {
    if (errno != ENOENT || access(folder_of(s.rtab).c_str(), W_OK | X_OK) != 0)
      fatal_file_error("could not open the presence table", path);
    return;
  }
  if (S_ISDIR(st.st_mode)) errno = EISDIR;
  if (S_ISDIR(st.st_mode) || access(path, W_OK) != 0) fatal_file_error("could not open the presence table", path);
}

// ---- memory ----

static std::vector<int64_t> database_sizes(const init_file& ini, const run_settings& s) {
  std::vector<int64_t> sizes;
  for (int k = 0; k < ini.count; k++) sizes.push_back(estimated_text_bytes(ini.lines[k].name, s));
  return sizes;
}

// The size of the file at path; 0 when it cannot be told (then its reading
// reports it).
static int64_t file_bytes(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 ? (int64_t)st.st_size : 0;
}

// What the space check knows of the databases of ini of these sizes: which
// group their strings into samples, and for the first, when an output names
// its samples, the most bytes of their names: a list's names are words of
// its lines, a file's record names words of its headers.
static std::vector<database_space> database_spaces(const init_file& ini, const run_settings& s,
                                                   const std::vector<int64_t>& sizes) {
  std::vector<database_space> spaces;
  for (int k = 0; k < ini.count; k++) {
    const char* name = ini.lines[k].name;
    int64_t names = 0;
    if (k == 0 && per_sample_output(s)) names = name[0] == LIST_MARK ? file_bytes(name + 1) : sizes[k];
    spaces.push_back({sizes[k], strings_in_samples(name, s), names});
  }
  return spaces;
}

// What the run may have in anonymous memory: what the system has, or what
// STRMINE_MEMORY_AVAILABLE says, read once here.
static int64_t run_memory_budget() {
  const char* given = getenv("STRMINE_MEMORY_AVAILABLE");
  if (given == NULL) return system_memory_budget();
  int64_t bytes;
  if (!parse_memory_budget(given, &bytes))
    fatal_error(("invalid value for STRMINE_MEMORY_AVAILABLE: " + std::string(given)).c_str());
  return bytes;
}

// The progress log of a job that holds claim, and its live progress line.
static void start_progress(const run_claim& claim, const memory_plan& memory, run_settings* live,
                           progress_log* log, status_line* status) {
  use_progress_log(log, claim.log_fd, live->log.c_str());  // the log's stream closes it at the end
  print_progress(log, "");
  if (live->work_from_files) fprintf(stderr, "%s\n", memory_note(memory).c_str());
  start_status_line(status, status_line_wanted(*live));
  if (status->shown) live->meter = &status->meter;
}

// The memory plan of a run over databases of these sizes, and whether it
// works from its scratch files; stops the run when they will not fit the
// scratch directory.
static memory_plan plan_run(const std::vector<int64_t>& sizes, const std::vector<database_space>& spaces,
                            run_settings* live) {
  const memory_plan memory = {memory_need(sizes, *live), run_memory_budget()};
  live->work_from_files = works_from_files(memory);
  check_scratch_space(*live, spaces);
  return memory;
}

// The same for the databases of ini.
static memory_plan plan_init_file(const init_file& ini, const run_settings& s, run_settings* live) {
  const std::vector<int64_t> sizes = database_sizes(ini, s);
  return plan_run(sizes, database_spaces(ini, s, sizes), live);
}

void run_init_file(const run_settings& s, const char* filename) {
  init_file ini;
  check_scratch_dir(s);
  read_init_file(s, filename, &ini);
  check_standard_output(s, ini);
  check_presence_table(s);
  run_settings live = s;
  const memory_plan memory = plan_init_file(ini, s, &live);
  run_claim claim = claim_run(s);
  const int index_fd = s.command == COMMAND_COMBINE ? hold_index_dir(s, claim) : -1;
  progress_log log;
  status_line status;
  start_progress(claim, memory, &live, &log, &status);
  parse_inifile(live, ini, &status, &log);
  finish_progress(&log);
  release_init_file(&ini);
  assert(curmem == 0);
  if (index_fd >= 0) my_close(index_fd);
  my_close(claim.dir_fd);
}

// ---- the stored index ----

void build_index(const run_settings& s, const char* name) {
  check_scratch_dir(s);
  check_writable_dir(s.index_dir.c_str(), "index directory not usable");
  check_database_file(name);
  // Taken before the database is read: a change while it is read shows as a mismatch later.
  const index_origin origin = origin_of(name, s);
  init_line line = {name, 1, 1};
  const init_file ini = {name, NULL, 0, &line, 1};
  run_settings live = s;
  const memory_plan memory = plan_init_file(ini, s, &live);
  run_claim claim = claim_run(s);
  int index_fd = open(s.index_dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (index_fd < 0) fatal_file_error("index directory not usable", s.index_dir.c_str());
  if (!same_file(index_fd, claim.dir_fd)) lock_or_stop(index_fd, s.index_dir);
  progress_log log;
  status_line status;
  start_progress(claim, memory, &live, &log, &status);
  run_state r = {live, ini, 0, false, &status, sort_beside(), 0, &log};
  database cur;
  read_line_database(&r, 0, &cur);
  preprocess_phase(&r, &cur, false);
  idx_t* C = correction_terms_stage(&r, &cur, false);
  stage(&r, "store index", [&] {
    for (mapped_file* f : per_database_files(&cur)) unmap_if_mapped(f);
    save_index(&cur, C, origin, s.index_dir.c_str(), s.threads);
  });
  stop_status_line(&status);
  release_c(&cur, C, live);
  delete_database(&cur);
  finish_progress(&log);
  assert(curmem == 0);
  my_close(index_fd);
  my_close(claim.dir_fd);
}

// ---- a later database matched against the stored index ----

// A match job's part, sorted and matched against the index's arrays in
// res: "merge.tmp" left as rewrite_with_gaps writes it, and the part's
// correction sums in their file.
static void matched_part(run_state* r, database* res, database* cur) {
  preprocess_phase(r, cur, false);
  unmap_backing(&cur->a);
  stage(r, "do_match", [&] {
    map_matched_files(r, res);
    do_match(res, cur, r->s);
  });
  for (mapped_file* f : matched_files(res)) unmap_backing(f);
  stage(r, "rewrite", [&] { rewrite_with_gaps(cur, res->n, r->s); });
  // The correction terms write every entry of a before they read one.
  map_for_scattered_writes(&cur->a, r->s);
  release_c(cur, correction_terms_stage(r, cur, true), r->s);
}

// The frequency steps of the part at the index's positions, from what
// matched_part has left; returns their number.
static int64_t match_steps_phase(run_state* r, database* res, database* cur) {
  int64_t records = 0;
  stage(r, "frequency steps", [&] {
    for (mapped_file* f : per_database_files(cur)) unmap_if_mapped(f);
    map_backing(&res->lcp, MAP_PRIVATE);
    records = match_steps_at_index(res, cur, sums_file(r, 1).c_str(), steps_file(r, 1).c_str());
    unmap_backing(&res->lcp);
    if (unlink(cur->merge_filename.c_str()) != 0) fatal_file_error("remove", cur->merge_filename.c_str());
  });
  return records;
}

// The later database of a match job, of its part when it has one: the
// whole database is read as a run reads it, in every format, and cut at
// sample boundaries. False when the part holds no sample.
static bool read_match_database(run_state* r, database* cur) {
  show_reading(r);
  read_line_database(r, r->line, cur);
  if (r->s.part_n > 0) keep_database_part(cur, r->s.part_k, r->s.part_n);
  return cur->samples > 0;
}

// The match job's steps, from the line of its later database on; returns
// their number, none for a part without samples (every frequency 0).
static int64_t later_database_steps_of_job(run_state* r, database* res, database* cur) {
  r->line = 1;
  if (!read_match_database(r, cur)) {
    remove_backing(&cur->T);  // the only files of a database just read
    if (strings_grouped(cur)) remove_backing(&cur->sample_of);
    int fd = open_truncate(steps_file(r, 1).c_str(), 0);
    my_close(fd);
    return 0;
  }
  matched_part(r, res, cur);
  const int64_t records = match_steps_phase(r, res, cur);
  delete_database(cur);
  return records;
}

// A match file of other options than the index's could serve no combine
// (which reads with the index's): the job stops before it starts.
static void check_job_options(const run_settings& s, const index_origin& stored) {
  index_origin job = stored;
  job.format = s.format;
  job.both_strands = s.both_strands;
  job.break_at = s.break_at;
  const std::string differs = origin_difference(stored, job);
  if (!differs.empty()) fatal_error(("index " + s.index_dir + " was made with other options: " + differs).c_str());
}

void match_database(const run_settings& s, const char* name) {
  check_scratch_dir(s);
  check_database_file(name);
  index_origin stored = stored_index_origin(s.index_dir.c_str());
  stored.names = false;  // the result's sample names are not needed here
  check_job_options(s, stored);
  run_settings live = s;
  live.job_tag = "." + match_file_base(s, name) + "." + std::to_string(getpid());
  // The job's two lines, the index and the database, name the progress
  // line's databases and the scratch files; their ranges are not read.
  init_line lines[2] = {{s.index_dir.c_str(), 1, IDX_MAX}, {name, 0, 0}};
  const init_file ini = {name, NULL, 0, lines, 2};
  // Planned as a run of both, of the whole database (a part's text is not
  // known before it is read): the matching of suffixes that share many
  // bytes with the index holds an inverse of the index's suffix array.
  const std::vector<int64_t> sizes = {stored.bytes, estimated_text_bytes(name, s)};
  live.counts = true;  // the later database's correction sums are kept for its steps
  live.closed = false;
  // The index's strings may be grouped: its so_ is counted.
  const memory_plan memory = plan_run(sizes, {{sizes[0], true}, {sizes[1], strings_in_samples(name, s)}}, &live);
  run_claim claim = claim_run(live);
  const int index_fd = hold_index_dir(live, claim);
  progress_log log;
  status_line status;
  start_progress(claim, memory, &live, &log, &status);
  run_state r = {live, ini, 0, false, &status, sort_beside(), 0, &log};
  database res, cur;
  stage(&r, "load index", [&] {
    new_line_record(&r, 0, &res);
    open_index_arrays(&res, stored, s.index_dir.c_str(), live.threads);
  });
  const int64_t records = later_database_steps_of_job(&r, &res, &cur);
  stop_status_line(&status);
  close_index_arrays(&res);
  write_match_file(s, match_path(s, name), name, steps_file(&r, 1), records);
  finish_progress(&log);
  assert(curmem == 0);
  my_close(index_fd);
  my_close(claim.dir_fd);
}
