// The peak of a run's scratch files, from the order in which the stages
// make and remove them, and the check of it against the free space of the
// scratch directory.
#include "app/scratch_space.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>

#include "base/run_end.h"
#include "index/read_database.h"
#include "output/closed.h"
#include "output/output_modes.h"

// The files of one database, each in whole blocks; n is its file size plus
// the terminator.
struct database_files {
  int64_t text;     // t_: n + room bytes
  int64_t ints;     // an array of n ints: sa_, lcp_, a_, b_, cs_
  int64_t ints_1;   // an array of n + 1 ints: c_
  int64_t samples;  // so_, one int per string (at most n of them), and sn_
};

static int64_t in_blocks(int64_t bytes, int64_t block) { return (bytes + block - 1) / block * block; }

static database_files files_of(const database_space& d, int room, int64_t block) {
  const int64_t n = d.bytes + 1;
  const int64_t samples = (d.grouped ? in_blocks(4 * n, block) : 0) + in_blocks(d.name_bytes, block);
  return {in_blocks(n + room, block), in_blocks(4 * n, block), in_blocks(4 * (n + 1), block), samples};
}

// The text, the four arrays of its index and ranges (sa_, lcp_, a_, b_)
// and its samples, which stay as long as the database.
static int64_t indexed(const database_files& d) { return d.text + 4 * d.ints + d.samples; }

// The correction sums cs_ that the frequencies need, from a database's
// correction terms to its frequency steps.
static int64_t sums(const database_files& d, const run_settings& s) { return needs_frequencies(s) ? d.ints : 0; }

// The first database's files kept while later databases are matched: its
// text, index, ranges and correction sums, and when later databases follow
// c_.
static int64_t first_kept(const database_files& d, const run_settings& s, bool later) {
  return indexed(d) + sums(d, s) + (later ? d.ints_1 : 0);
}

// A later database's most: its text and index, merge.tmp with one code per
// suffix after the rewrite, its correction sums until the merge.
// note: while it is matched and rewritten merge.tmp holds 8 bytes per
// suffix beside the text, sa_, a_ and lcp_: no more than b_ and the codes
// together, and b_ is not made yet; the rewrite removes the file before it
// writes the codes.
// The second database's text and suffix array, made beside the first
// database's stages on more than one thread, are counted here, with all of
// the first database's files: the threads do not change the peak.
static int64_t later_line(const database_files& d, const run_settings& s) {
  return indexed(d) + d.ints + sums(d, s);
}

// The output: c_ is gone; the correction sums until the frequency steps
// are found, then with --closed the offers, at most as many as the text
// allows.
static int64_t output(const database_files& d, const run_settings& s, const std::vector<database_space>& databases,
                      int64_t block) {
  if (!s.closed) return indexed(d) + sums(d, s);
  int64_t later_n = 0;
  for (size_t k = 1; k < databases.size(); k++) later_n += databases[k].bytes + 1;
  return indexed(d) + std::max(sums(d, s), in_blocks(most_closure_bytes(databases[0].bytes + 1, later_n), block));
}

int64_t scratch_space_needed(const std::vector<database_space>& databases, const run_settings& s, int room,
                             int64_t block) {
  const database_files first = files_of(databases[0], room, block);
  const int64_t kept = first_kept(first, s, databases.size() > 1);
  int64_t peak = std::max(kept, output(first, s, databases, block));
  int64_t largest_ints = first.ints;
  for (size_t k = 1; k < databases.size(); k++) {
    const database_files later = files_of(databases[k], room, block);
    peak = std::max(peak, kept + later_line(later, s));
    largest_ints = std::max(largest_ints, later.ints);
  }
  // A run that works from its scratch files holds one stage's work array
  // of n ints in a file too, at most one at a time.
  return peak + (s.work_from_files ? largest_ints : 0);
}

std::string gigabytes(int64_t bytes, bool round_up) {
  int decimals = 1;
  int64_t unit = 100000000;  // the last digit shown, in bytes
  while (bytes > 0 && bytes < 10 * unit && unit > 1) {
    unit /= 10;
    decimals++;
  }
  const int64_t units = round_up ? (bytes + unit - 1) / unit : bytes / unit;
  const int64_t per_gb = 1000000000 / unit;
  std::string fraction = std::to_string(units % per_gb);
  fraction.insert(0, decimals - fraction.size(), '0');
  return std::to_string(units / per_gb) + "." + fraction;
}

void check_scratch_space(const run_settings& s, const std::vector<database_space>& databases) {
  const std::string dir = s.scratch_dir.empty() ? "." : s.scratch_dir;
  struct statvfs fs;
  if (statvfs(dir.c_str(), &fs) != 0) fatal_file_error("statvfs", dir.c_str());
  const int64_t block = std::max<int64_t>(fs.f_frsize, 1);
  const int64_t free_bytes = (int64_t)fs.f_bavail * block;
  const int64_t needed = scratch_space_needed(databases, s, sorter_room(), block);
  if (needed <= free_bytes) return;
  fatal_error(("not enough space in " + dir + ": the run needs about " + gigabytes(needed, true) + " GB, " +
               gigabytes(free_bytes, false) + " GB are free")
                  .c_str());
}
