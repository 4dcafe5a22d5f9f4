// One run in which the first and a later database each hold more than
// 536,870,907 bytes, the largest database of 32-bit byte sizes: each is k
// shuffled copies of a generated database of a few megabytes, run with its
// frequency range multiplied by k, so that its output must be that of the
// run over the originals with every frequency k times (--counts). Each is
// 540 MB, just past that size, which keeps the run within minutes on two
// cores. Needs about 31 GB of scratch space and is skipped when the
// temporary directory has less; it runs alone (label large, not in the
// sanitizer builds).
#include <sys/statvfs.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "database_copies.h"
#include "test_support.h"

namespace {

const uint64_t PREVIOUS_LIMIT = 536870907;  // bytes per database with 32-bit byte sizes
const uint64_t MB = 1000 * 1000;

// DNA-like lines: random bases of 50 to 150 from `bases`, each motif
// planted at a random place in its share of the lines (percent), about
// `bytes` bytes.
std::string dna_lines(size_t bytes, unsigned seed, const char* bases,
                      const std::vector<std::pair<std::string, int>>& motifs) {
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < bytes) {
    std::string line(std::uniform_int_distribution<int>(50, 150)(rng), 'A');
    for (char& c : line) c = bases[rng() % 4];
    for (const auto& m : motifs)
      if ((int)(rng() % 100) < m.second)
        line.replace(rng() % (line.size() - m.first.size()), m.first.size(), m.first);
    s += line + "\n";
  }
  return s;
}

uint64_t free_bytes(const std::string& dir) {
  struct statvfs st;
  if (statvfs(dir.c_str(), &st) != 0) return 0;
  return (uint64_t)st.f_bavail * st.f_frsize;
}

std::string gigabytes(uint64_t bytes) { return std::to_string((bytes + 500 * MB) / (1000 * MB)) + " GB"; }

// strmine with args, standard output to out; its status and standard error.
run_result run_to_file(const std::vector<std::string>& args, const std::string& out) {
  std::string cmd = "exec '" STRMINE_BIN "'";
  for (const std::string& a : args) cmd += " '" + a + "'";
  return run_shell(cmd + " >'" + out + "'");
}

class LargeDatabase : public TempDirTest {};

TEST_F(LargeDatabase, CopiesPastThePreviousLimitPrintWhatTheOriginalsPrint) {
  // STRMINE_LARGE_MB sets another size per database, to try the test by hand.
  const char* size = getenv("STRMINE_LARGE_MB");
  const uint64_t target = (size != nullptr ? strtoull(size, nullptr, 10) : 540) * MB;
  // The later lines share with the first ones only their planted motifs and
  // what they share with the motifs: the match of most later suffixes ends
  // at their first byte, which keeps the run within minutes, and the later
  // frequencies of the motifs' pieces still count.
  const std::string first = dna_lines(4 * MB, 21, "ACGT", {{"GATTACAGATTACA", 2}, {"CCGGTTAACCGGTT", 2}});
  const std::string later = dna_lines(4 * MB, 22, "acgt", {{"CCGGTTAACCGGTT", 1}, {"GATTACA", 3}});
  const int k_first = (int)(target / first.size() + 1), k_later = (int)(target / later.size() + 1);
  const uint64_t n_first = k_first * first.size() + 1, n_later = k_later * later.size() + 1;
  if (size == nullptr) {
    ASSERT_GT(n_first - 1, PREVIOUS_LIMIT);
    ASSERT_GT(n_later - 1, PREVIOUS_LIMIT);
  }

  // The index of the first database, the later one's arrays, both inputs
  // and a margin for the outputs and the file system.
  const uint64_t needed = 33 * n_first + 21 * n_later + n_first + n_later + 1000 * MB;
  const uint64_t available = free_bytes(dir);
  if (available < needed)
    GTEST_SKIP() << "not enough scratch space in " << dir << " for databases of " << gigabytes(n_first) << " and "
                 << gigabytes(n_later) << ": the run needs about " << gigabytes(needed) << ", "
                 << gigabytes(available) << " are free";

  // The originals.
  const int first_min = 200, first_max = 1500, later_min = 0, later_max = 230;
  write_file("first.txt", first);
  write_file("later.txt", later);
  write_file("original.ini", "first.txt " + std::to_string(first_min) + " " + std::to_string(first_max) +
                                 "\nlater.txt " + std::to_string(later_min) + " " + std::to_string(later_max) + "\n");
  run_result r = run_to_file({"--counts", "original.ini"}, "original.out");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.err, "");

  // The copies, with every bound k times.
  ASSERT_EQ(write_copies("first_copies.txt", first, k_first, 1), n_first - 1);
  ASSERT_EQ(write_copies("later_copies.txt", later, k_later, 2), n_later - 1);
  write_file("copies.ini", "first_copies.txt " + std::to_string(k_first * first_min) + " " +
                               std::to_string(k_first * first_max) + "\nlater_copies.txt " +
                               std::to_string(k_later * later_min) + " " + std::to_string(k_later * later_max) + "\n");
  r = run_to_file({"--counts", "copies.ini"}, "copies.out");
  if (r.status != 0 && r.err.rfind("not enough space in", 0) == 0) GTEST_SKIP() << r.err;
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.err, "");

  uint64_t lines = 0;
  EXPECT_EQ(compare_scaled_files("original.out", "copies.out", {k_first, k_later}, &lines), "");
  EXPECT_GE(lines, 1000u) << "the ranges select too little to tell";
  std::vector<std::string> left = list_dir(".");
  EXPECT_EQ(left, (std::vector<std::string>{"copies.ini", "copies.out", "first.txt", "first_copies.txt",
                                            "later.txt", "later_copies.txt", "original.ini", "original.out",
                                            "progress.txt"}))
      << "scratch files left behind";
}

}  // namespace
