// The binary on sequence files: the same records as FASTA, FASTQ or lines,
// gzipped or not, give the same output; bad list files stop the run before
// its first stage, a damaged gzip file ends it with nothing left behind.
#include <sys/stat.h>

#include <random>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// Records of up to 29 bytes; at least one when every record is a sample of
// a list, which may not be empty.
std::vector<std::string> random_records(std::mt19937& rng, bool nonempty) {
  std::vector<std::string> records(1 + rng() % 8);
  for (std::string& r : records)
    for (int k = rng() % 30; k > 0 || (nonempty && r.empty()); k--) r += "ACGT"[rng() % 4];
  return records;
}

std::string as_lines(const std::vector<std::string>& records) {
  std::string s;
  for (const std::string& r : records) s += r + "\n";
  return s;
}

// Sequence lines of a random width, line ends LF or CRLF.
std::string as_fasta(const std::vector<std::string>& records, std::mt19937& rng) {
  const size_t width = 1 + rng() % 12;
  const std::string end = rng() % 2 ? "\r\n" : "\n";
  std::string s;
  for (size_t k = 0; k < records.size(); k++) {
    s += ">r" + std::to_string(k) + " record " + std::to_string(k) + end;
    for (size_t at = 0; at < records[k].size(); at += width) s += records[k].substr(at, width) + end;
  }
  return s;
}

std::string as_fastq(const std::vector<std::string>& records) {
  std::string s;
  for (size_t k = 0; k < records.size(); k++)
    s += "@q" + std::to_string(k) + "\n" + records[k] + "\n+\n" + std::string(records[k].size(), 'I') + "\n";
  return s;
}

enum file_kind { LINES, FASTA, FASTQ, LIST };

void write_records(const std::string& path, const std::vector<std::string>& records, file_kind kind, bool gz,
                   std::mt19937& rng);

// A list of samples of one record each, one FASTA file a sample, in a
// folder of its own: as many samples as records, and their strings.
void write_list(const std::string& path, const std::vector<std::string>& records, bool gz, std::mt19937& rng) {
  const std::string folder = path + ".d";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  std::string list = "# one sample a record\n";
  for (size_t k = 0; k < records.size(); k++) {
    const std::string file = "s" + std::to_string(k) + ".fa";
    write_records(folder + "/" + file, {records[k]}, FASTA, gz && k % 2 == 0, rng);
    list += "sample" + std::to_string(k) + " " + path + ".d/" + file + "\n";
  }
  write_file(path, list);
}

// Writes the records as path in the kind asked, gzipped when asked; a list
// is named with its mark.
void write_records(const std::string& path, const std::vector<std::string>& records, file_kind kind, bool gz,
                   std::mt19937& rng) {
  if (kind == LIST) return write_list(path, records, gz, rng);
  const std::string content =
      kind == FASTA ? as_fasta(records, rng) : kind == FASTQ ? as_fastq(records) : as_lines(records);
  write_file(path, content);
  if (gz) {
    ASSERT_EQ(run_shell("gzip -f " + path + " && mv " + path + ".gz " + path).status, 0);
  }
}

class SequenceFiles : public TempDirTest {};

// A list of one-record samples too: its samples are its strings.
TEST_F(SequenceFiles, EveryFormatGivesTheOutputOfItsRecordsAsLines) {
  const unsigned seed = 1612;
  std::mt19937 rng(seed);
  for (int round = 0; round < 32; round++) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round));
    const file_kind kinds[] = {LINES, FASTA, FASTQ, LIST};
    const file_kind a = kinds[round % 4], b = kinds[(round / 4) % 4];
    const std::vector<std::string> first = random_records(rng, a == LIST), second = random_records(rng, b == LIST);
    const std::vector<db_spec> dbs = {{as_lines(first), 1, 3}, {as_lines(second), 0, 1}};
    output_options o;
    o.counts = true;
    write_records("a.seq", first, a, round % 2 == 1, rng);
    write_records("b.seq", second, b, round % 3 == 1, rng);
    write_file("init.txt", std::string(a == LIST ? "@" : "") + "a.seq 1 3\n" + (b == LIST ? "@" : "") + "b.seq 0 1\n");
    std::vector<std::string> args = output_arguments(o);
    args.insert(args.end(), {"-j", round % 2 ? "2" : "1", "init.txt"});  // two: the second read beside the first
    const run_result r = run_strmine(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, brute_force(dbs, o));
    ASSERT_EQ(system("rm -rf ./*.d"), 0);
  }
}

TEST_F(SequenceFiles, BadListsStopTheRunBeforeItsFirstStage) {
  write_file("a.fa", ">a\nACGT\n");
  write_file("b.fa", ">b\nAC\n");
  write_file("empty.fa", "");
  const struct {
    const char* list;
    const char* err;
  } cases[] = {
      {"s1 a.fa\ns2 missing.fa\n", "bad sample list l.txt: line 2: preprocess: missing.fa: No such file or directory\n"},
      {"s1 a.fa\ns2 b.fa\ns3 a.fa\n", "bad sample list l.txt: line 3: file listed twice: a.fa (first on line 1)\n"},
      {"s|1 a.fa\n", "bad sample list l.txt: line 1: sample name holds ':' or '|': s|1\n"},
      {"s1 a.fa\ns 2 b.fa\n",
       "bad sample list l.txt: line 2: expected <name> <path>, found more (names and paths hold no whitespace)\n"},
      {"s1 a.fa\ns2 empty.fa\n", "bad sample list l.txt: line 2: sample s2 has no sequence\n"},
  };
  write_file("init.txt", "@l.txt 1 2\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    write_file("l.txt", c.list);
    const run_result r = run_strmine({"init.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(list_dir("."), (std::vector<std::string>{"a.fa", "b.fa", "empty.fa", "init.txt", "l.txt"}));
  }
}

// Lines whose first byte is '>' are FASTA unless --format says otherwise.
TEST_F(SequenceFiles, TheFormatOptionOverridesTheFirstBytes) {
  write_file("db.txt", ">ab\n>ab\nab\n");
  write_file("init.txt", "db.txt 2 2\n");
  const run_result detected = run_strmine({"init.txt"});
  EXPECT_EQ(detected.status, 0);
  EXPECT_EQ(detected.out, "") << "two records, \"\" and \"ab\": nothing in both";
  const run_result lines = run_strmine({"--format", "lines", "init.txt"});
  EXPECT_EQ(lines.status, 0);
  EXPECT_EQ(lines.out, ">\n>a\n>ab\n") << "three lines";
  const run_result fastq = run_strmine({"--format=fastq", "init.txt"});
  EXPECT_EQ(fastq.status, 1);
  EXPECT_EQ(fastq.err, "malformed FASTQ record (no '@' at its start): db.txt line 1\n");
}

// The text of the list "@x.fa" would go to "t_@x.fa".
TEST_F(SequenceFiles, AListedFileIsGuardedLikeADatabase) {
  write_file("x.fa", "s1 t_@x.fa\n");
  write_file("t_@x.fa", ">a\nAC\n");
  write_file("init.txt", "@x.fa 1 1\n");
  const run_result r = run_strmine({"init.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "database would be overwritten by a scratch file: t_@x.fa\n");
  EXPECT_EQ(read_file("t_@x.fa"), ">a\nAC\n");
}

TEST_F(SequenceFiles, ADamagedGzipFileEndsTheRunWithNothingLeft) {
  write_file("a.fa", ">a\nACGTACGT\n>b\nACG\n");
  write_file("b.fa", ">c\nACGTTTGCA\n");
  ASSERT_EQ(run_shell("gzip b.fa && head -c 25 b.fa.gz > cut.gz && rm b.fa.gz").status, 0);
  write_file("init.txt", "a.fa 1 2\ncut.gz 0 0\n");
  for (const char* threads : {"1", "2"}) {
    const run_result r = run_strmine({"-j", threads, "init.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "truncated gzip file: cut.gz\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(list_dir("."), (std::vector<std::string>{"a.fa", "cut.gz", "init.txt", "progress.txt"}));
  }
}

}  // namespace
