// strmine match and strmine combine of several lines: the index of the
// first database, a match job per later database and the combine step
// print byte for byte what the whole run prints, for every output option;
// a missing, foreign or damaged match file is refused with its name.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <utility>
#include <random>
#include <string>
#include <vector>

#include "base/chunked_hash.h"
#include "output/packed_steps.h"
#include "test_support.h"

namespace {

// Up to 60 random bytes over a small alphabet, one in five a line end,
// closed by a line end.
std::string random_lines(std::mt19937& rng, const std::string& alphabet) {
  std::string s(std::uniform_int_distribution<int>(0, 60)(rng), '\n');
  for (char& ch : s)
    if (rng() % 5 != 0) ch = alphabet[rng() % alphabet.size()];
  return s + "\n";
}

// The options the index and the match jobs are made with.
std::vector<std::string> reading_arguments(const output_options& o) {
  std::vector<std::string> args;
  if (o.both_strands) args.push_back("--both-strands");
  if (!o.break_at.empty()) args.insert(args.end(), {"--break-at", o.break_at});
  return args;
}

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Counts with the given options of reading.
output_options counts_reading(bool both_strands, const std::string& break_at) {
  output_options o = options_of(true, false, false, 1, INT_MAX);
  o.both_strands = both_strands;
  o.break_at = break_at;
  return o;
}

const std::pair<const char*, output_options> OPTION_CASES[] = {
    {"plain", {}},
    {"counts", options_of(true, false, false, 1, INT_MAX)},
    {"closed", options_of(false, true, false, 1, INT_MAX)},
    {"closed counts", options_of(true, true, false, 1, INT_MAX)},
    {"count-only", options_of(false, false, true, 1, INT_MAX)},
    {"lengths 2 to 4", options_of(true, false, false, 2, 4)},
    {"both strands", counts_reading(true, "")},
    {"break at c", counts_reading(false, "c")},
};

class MatchJobs : public TempDirTest {
 protected:
  // Databases d1..dk with random ranges in "ini"; returns them with their ranges.
  std::vector<db_spec> make_databases(std::mt19937& rng, int k) {
    std::vector<db_spec> dbs;
    std::string ini;
    for (int j = 1; j <= k; j++) {
      const std::string content = random_lines(rng, "abc");
      const int lo = std::uniform_int_distribution<int>(j == 1 ? 1 : 0, 2)(rng);
      const int hi = lo + std::uniform_int_distribution<int>(0, 3)(rng);
      const std::string name = "d" + std::to_string(j);
      write_file(name, content);
      ini += name + " " + std::to_string(lo) + " " + std::to_string(hi) + "\n";
      dbs.push_back({content, lo, hi});
    }
    write_file("ini", ini);
    return dbs;
  }

  // The match jobs of database name cut into parts (0: no --part).
  void match_parts(const std::string& name, int parts, const output_options& o) {
    for (int p = parts == 0 ? 0 : 1; p <= parts; p++) {
      std::vector<std::string> args = with({"match"}, reading_arguments(o));
      if (parts > 0) args = with(args, {"--part", std::to_string(p) + "/" + std::to_string(parts)});
      run_result r = run_strmine(with(args, {"-i", "idx", name}));
      EXPECT_EQ(r.status, 0) << r.err;
    }
  }

  // index, the match jobs of every later database in `parts` parts, and
  // combine; returns combine's result.
  run_result run_jobs(int k, int parts, const output_options& o) {
    EXPECT_EQ(mkdir("idx", 0700), 0);
    run_result r = run_strmine(with(with({"index"}, reading_arguments(o)), {"-o", "idx", "d1"}));
    EXPECT_EQ(r.status, 0) << r.err;
    for (int j = 2; j <= k; j++) match_parts("d" + std::to_string(j), parts, o);
    return run_strmine(with(with({"combine"}, output_arguments(o)), {"-i", "idx", "ini"}));
  }
};

TEST_F(MatchJobs, CombineOfMatchFilesPrintsWhatTheRunPrints) {
  for (const auto& c : OPTION_CASES) {
    for (unsigned seed = 1; seed <= 10; seed++) {
      const int k = 2 + (int)(seed % 2);
      // no --part, one part, two, three, and more parts than lines
      const int parts = (int)(seed % 5 == 4 ? 14 : seed % 5);
      SCOPED_TRACE(std::string(c.first) + ", seed " + std::to_string(seed) + ", databases " + std::to_string(k) +
                   ", parts " + std::to_string(parts));
      std::mt19937 rng(seed);
      const std::string sub = dir + "/" + std::to_string(seed) + c.first;
      ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
      ASSERT_EQ(chdir(sub.c_str()), 0);
      const std::vector<db_spec> dbs = make_databases(rng, k);
      run_result whole = run_strmine(with(output_arguments(c.second), {"ini"}));
      ASSERT_EQ(whole.status, 0) << whole.err;
      run_result jobs = run_jobs(k, parts, c.second);
      ASSERT_EQ(jobs.status, 0) << jobs.err;
      EXPECT_EQ(jobs.out, whole.out);
      EXPECT_EQ(jobs.out, brute_force(dbs, c.second));
      for (const std::string& f : list_dir("."))
        EXPECT_TRUE(f[0] == 'd' || f == "ini" || f == "idx" || f == "progress.txt") << "left behind: " << f;
    }
  }
}

// The parts of every cut add up to the whole run's output: N = 1, 2, 3, 5
// and 8, and more parts than the later database has lines, so that some
// parts hold none.
TEST_F(MatchJobs, PartsOfEveryCutAddUp) {
  for (unsigned seed : {77u, 78u, 79u}) {
    std::mt19937 rng(seed);
    const std::vector<db_spec> dbs = make_databases(rng, 2);
    const int lines = (int)std::count(dbs[1].content.begin(), dbs[1].content.end(), '\n');
    const std::string want = run_strmine({"--counts", "ini"}).out;
    for (int parts : {1, 2, 3, 5, 8, lines + 1, 2 * lines + 3}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", parts " + std::to_string(parts) + " of " +
                   std::to_string(lines) + " lines");
      system("rm -rf idx");
      run_result r = run_jobs(2, parts, options_of(true, false, false, 1, INT_MAX));
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, want);
    }
  }
}

// Lines of 40 random bases, `bytes` bytes or a little more.
std::string dna_lines(std::mt19937& rng, size_t bytes) {
  std::string s;
  while (s.size() < bytes) {
    for (int k = 0; k < 40; k++) s += "acgt"[rng() % 4];
    s += '\n';
  }
  return s;
}

// Databases large enough that the index's files and the match files span
// several chunks of their hash: combine prints what the run prints on one
// thread and on several, and refuses at every thread count an index whose
// suffix array has a byte changed in a chunk past the first.
TEST_F(MatchJobs, CombineOnThreadsPrintsWhatTheRunPrints) {
  std::mt19937 rng(5);
  write_file("d1", dna_lines(rng, 600000));
  write_file("d2", dna_lines(rng, 300000));
  write_file("ini", "d1 3 100000\nd2 0 0\n");
  const output_options counts = options_of(true, false, false, 1, INT_MAX);
  const run_result whole = run_strmine({"--counts", "--threads", "1", "ini"});
  ASSERT_EQ(whole.status, 0) << whole.err;
  const std::string& want = whole.out;
  ASSERT_FALSE(want.empty());
  ASSERT_EQ(mkdir("idx", 0700), 0);
  ASSERT_EQ(run_strmine({"index", "--threads", "3", "-o", "idx", "d1"}).status, 0);
  match_parts("d2", 3, counts);
  for (const char* threads : {"1", "2", "4"}) {
    run_result r = run_strmine({"combine", "--counts", "--threads", threads, "-i", "idx", "ini"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, want) << threads << " threads";
  }
  std::string sa = read_file("idx/index.sa");
  ASSERT_GT(sa.size(), (size_t)HASH_CHUNK_BYTES + 100);
  sa[HASH_CHUNK_BYTES + 99] ^= 1;
  write_file("idx/index.sa", sa);
  for (const char* threads : {"1", "4"}) {
    run_result r = run_strmine({"combine", "--threads", threads, "-i", "idx", "ini"});
    EXPECT_EQ(r.status, 1) << threads << " threads";
    EXPECT_NE(r.err.find("corrupt index: idx/index.sa: checksum differs"), std::string::npos) << r.err;
  }
}

// A first database of records with its sample names, a later one of
// records and a later list of samples.
TEST_F(MatchJobs, SequenceFilesAndSampleListsAsLaterDatabases) {
  ASSERT_EQ(mkdir("s", 0700), 0);
  ASSERT_EQ(mkdir("idx", 0700), 0);
  const std::pair<const char*, const char*> files[] = {
      {"d1.fa", ">s1\nabcab\n>s2\nbcabc\n>s3\naab\n"}, {"d2.fa", ">x\ncab\n>y\nabb\nbca\n"},
      {"s/a", "cab\n"}, {"s/b", "abb\nbc\n"}, {"list", "a s/a\nb s/b\n"},
      {"ini", "d1.fa 1 3\nd2.fa 0 1\n@list 1 1\n"}};
  for (const auto& f : files) write_file(f.first, f.second);
  ASSERT_EQ(run_strmine({"index", "--samples", "-o", "idx", "d1.fa"}).status, 0);
  ASSERT_EQ(run_strmine({"match", "-i", "idx", "d2.fa"}).status, 0);
  ASSERT_EQ(run_strmine({"match", "-i", "idx", "@list"}).status, 0);
  for (const std::vector<std::string>& o :
       std::vector<std::vector<std::string>>{{}, {"--samples"}, {"--counts", "--samples"}, {"--closed"}}) {
    SCOPED_TRACE(o.empty() ? "plain" : o.back());
    run_result whole = run_strmine(with(o, {"ini"}));
    ASSERT_EQ(whole.status, 0) << whole.err;
    run_result jobs = run_strmine(with(with({"combine"}, o), {"-i", "idx", "ini"}));
    ASSERT_EQ(jobs.status, 0) << jobs.err;
    EXPECT_EQ(jobs.out, whole.out);
  }
}

// Records of DNA over a few bases, some with an N, as FASTA, FASTQ or
// plain lines.
std::vector<std::string> random_records(std::mt19937& rng, int count) {
  std::vector<std::string> records;
  for (int k = 0; k < count; k++) {
    std::string r(1 + rng() % 12, 'A');
    for (char& c : r) c = "ACGTN"[rng() % (rng() % 4 == 0 ? 5 : 4)];
    records.push_back(r);
  }
  return records;
}

std::string as_fasta(const std::vector<std::string>& records) { return records_file(records, false, "f"); }
std::string as_fastq(const std::vector<std::string>& records) { return records_file(records, true, "q"); }

std::string as_lines(const std::vector<std::string>& records) {
  std::string out;
  for (const std::string& r : records) out += r + "\n";
  return out;
}

// A later database of one format, written into the working directory; its
// name in the init file.
struct format_case {
  const char* label;
  std::string (*write)(std::mt19937& rng);
};

void gzip_file(const std::string& path) {
  ASSERT_EQ(run_shell("gzip -n -f " + path + " && mv " + path + ".gz " + path).status, 0);
}

const format_case FORMAT_CASES[] = {
    {"lines",
     [](std::mt19937& rng) {
       std::string lines = as_lines(random_records(rng, 7));
       lines.pop_back();  // a last line without its newline
       write_file("d2", "\n" + lines);  // a first line that is empty
       return std::string("d2");
     }},
    {"fasta",
     [](std::mt19937& rng) {
       write_file("d2.fa", as_fasta(random_records(rng, 6)));
       return std::string("d2.fa");
     }},
    {"fastq",
     [](std::mt19937& rng) {
       write_file("d2.fq", as_fastq(random_records(rng, 5)));
       return std::string("d2.fq");
     }},
    {"gzip",
     [](std::mt19937& rng) {
       write_file("d2.gz", as_fasta(random_records(rng, 6)));
       gzip_file("d2.gz");
       return std::string("d2.gz");
     }},
    {"list of samples of several files",
     [](std::mt19937& rng) {
       EXPECT_EQ(mkdir("s", 0700), 0);
       write_file("s/a.fa", as_fasta(random_records(rng, 3)));
       write_file("s/b1.fq", as_fastq(random_records(rng, 2)));
       write_file("s/b2.fq", as_fastq(random_records(rng, 2)));
       write_file("s/c.txt", as_lines(random_records(rng, 2)));
       write_file("s/d.fa", as_fasta(random_records(rng, 1)));
       gzip_file("s/d.fa");
       write_file("s/e.fa", as_fasta(random_records(rng, 4)));
       write_file("s/list", "a a.fa\nb b1.fq\nc c.txt\nb b2.fq\nd d.fa\ne e.fa\n");
       return std::string("@s/list");
     }},
};

// Parts of every number, of a later database of every format, and with
// the options of reading that make samples of records: the parts' match
// files add up to what the run of the whole database prints.
TEST_F(MatchJobs, PartsOfEveryFormatAddUp) {
  const std::pair<const char*, output_options> readings[] = {
      {"plain", options_of(true, false, false, 1, INT_MAX)},
      {"both strands, break at N", counts_reading(true, "N")},
  };
  unsigned seed = 0;
  for (const format_case& f : FORMAT_CASES) {
    for (const auto& reading : readings) {
      seed++;
      std::mt19937 rng(seed);
      const std::string sub = dir + "/" + std::to_string(seed);
      ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
      ASSERT_EQ(chdir(sub.c_str()), 0);
      write_file("d1", as_lines(random_records(rng, 6)));
      const std::string later = f.write(rng);
      write_file("ini", "d1 1 6\n" + later + " 0 2\n");
      ASSERT_EQ(mkdir("idx", 0700), 0);
      ASSERT_EQ(run_strmine(with(with({"index"}, reading_arguments(reading.second)), {"-o", "idx", "d1"})).status, 0);
      const run_result whole = run_strmine(with(output_arguments(reading.second), {"ini"}));
      ASSERT_EQ(whole.status, 0) << whole.err;
      ASSERT_NE(whole.out, "");
      for (int parts : {1, 2, 3, 8, 20}) {
        SCOPED_TRACE(std::string(f.label) + ", " + reading.first + ", parts " + std::to_string(parts));
        ASSERT_EQ(system("rm -f idx/*.match"), 0);
        match_parts(later, parts, reading.second);
        const run_result r =
            run_strmine(with(with({"combine"}, output_arguments(reading.second)), {"-i", "idx", "ini"}));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, whole.out);
      }
    }
  }
}

class MatchFiles : public MatchJobs {
 protected:
  void SetUp() override {
    MatchJobs::SetUp();
    write_file("d1", "abcab\nbcabc\naab\n");
    write_file("d2", "cab\nabb\nbca\nca\n");
    write_file("ini", "d1 1 3\nd2 0 1\n");
    ASSERT_EQ(mkdir("idx", 0700), 0);
    ASSERT_EQ(run_strmine({"index", "-o", "idx", "d1"}).status, 0);
  }

  void expect_refused(const std::string& message) {
    run_result r = run_strmine({"combine", "-i", "idx", "ini"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find(message), std::string::npos) << "got: " << r.err;
    EXPECT_EQ(r.out, "") << "no result is printed";
  }
};

TEST_F(MatchFiles, MissingPartIsRefused) {
  expect_refused("match file missing: idx/d2.match");
  match_parts("d2", 3, {});
  EXPECT_FALSE(read_file("d2.2-of-3.match.log").empty()) << "each job has its own log";
  ASSERT_EQ(unlink("idx/d2.2-of-3.match"), 0);
  expect_refused("match file missing: idx/d2.2-of-3.match");
}

// Match jobs share a scratch directory: none claims it, and the scratch
// files of each carry its part and process id.
TEST_F(MatchFiles, MatchJobsLeaveTheScratchDirectoryToOthers) {
  const int fd = open(".", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  match_parts("d2", 2, {});
  close(fd);
  run_result r = run_strmine({"combine", "-i", "idx", "ini"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, run_strmine({"ini"}).out);
}

TEST_F(MatchFiles, PartsOfDifferentCutsAreRefused) {
  match_parts("d2", 2, {});
  ASSERT_EQ(run_strmine({"match", "--part", "2/3", "-i", "idx", "d2"}).status, 0);
  expect_refused("the parts of one database differ in N");
  ASSERT_EQ(unlink("idx/d2.2-of-3.match"), 0);
  match_parts("d2", 0, {});
  expect_refused("the parts of one database differ in N");
}

TEST_F(MatchFiles, ExtraPartIsRefused) {
  match_parts("d2", 2, {});
  write_file("idx/d2.3-of-2.match", read_file("idx/d2.1-of-2.match"));
  expect_refused("match file not usable: idx/d2.3-of-2.match: no part of its N");
}

TEST_F(MatchFiles, TruncatedOrForeignFileIsRefused) {
  match_parts("d2", 0, {});
  const std::string good = read_file("idx/d2.match");
  for (size_t cut : {(size_t)0, (size_t)10, good.size() / 2, good.size() - 1}) {
    SCOPED_TRACE("cut to " + std::to_string(cut));
    write_file("idx/d2.match", good.substr(0, cut));
    expect_refused("match file not usable: idx/d2.match");
  }
  write_file("idx/d2.match", good + "x");
  expect_refused("match file not usable: idx/d2.match");
  // a part's file under the name of the whole, and the file of another database
  ASSERT_EQ(run_strmine({"match", "--part", "1/1", "-i", "idx", "d2"}).status, 0);
  ASSERT_EQ(rename("idx/d2.1-of-1.match", "idx/d2.match"), 0);
  expect_refused("match file not usable: idx/d2.match: not a match file of this index and database");
  write_file("d2", "cab\nabb\n");
  match_parts("d2", 0, {});
  write_file("d2", "cab\nabb\nbca\nca\n");
  expect_refused("match file not usable: idx/d2.match: not a match file of this index and database");
}

// The index header records the options of reading; a match job with
// others stops at once, writing nothing, since no combine could use its
// file.
TEST_F(MatchFiles, MatchJobOfOtherOptionsThanTheIndexIsRefused) {
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"--both-strands"}, "--both-strands"},
      {{"--break-at", "b"}, "--break-at"},
      {{"--format", "lines"}, "--format"},
      {{"--format", "fasta"}, "--format"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second);
    run_result r = run_strmine(with(with({"match"}, c.first), {"-i", "idx", "d2"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("index idx was made with other options: ") + c.second + "\n");
    EXPECT_FALSE(file_exists("idx/d2.match"));
    EXPECT_FALSE(file_exists("d2.match.log"));
  }
  match_parts("d2", 0, {});
  const run_result r = run_strmine({"combine", "-i", "idx", "ini"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, run_strmine({"ini"}).out);
}

TEST_F(MatchFiles, DamagedStepsAreRefused) {
  match_parts("d2", 0, {});
  std::string bad = read_file("idx/d2.match");
  bad[bad.size() - 2] ^= 0x40;
  write_file("idx/d2.match", bad);
  expect_refused("match file not usable: idx/d2.match");
}

// good with its steps replaced by `steps`, of `records` records, under a
// checksum that fits them.
std::string with_steps(const std::string& good, const std::string& steps, long long records) {
  // the header ends with "records <count> <checksum of the steps>"
  const size_t count_at = good.find("\nrecords ") + strlen("\nrecords ");
  EXPECT_NE(count_at, std::string::npos + strlen("\nrecords "));
  const uint64_t h = chunked_hash_of(steps.data(), (int64_t)steps.size(), 1);
  char line[64];
  snprintf(line, sizeof line, "%lld %016llx\n", records, (unsigned long long)h);
  return good.substr(0, count_at) + line + steps;
}

// A file made by hand with a checksum of its own: a step given twice is not
// a file that a match job writes, and it is refused, never read. Packed,
// each record is f, L or its rise, and the rise of q over the record after
// it: (q 5, L 2, f 1) twice.
TEST_F(MatchFiles, StepsOutOfOrderAreRefused) {
  match_parts("d2", 0, {});
  const std::string good = read_file("idx/d2.match");
  write_file("idx/d2.match", with_steps(good, std::string("\x01\x02\x05", 3), 1));
  EXPECT_EQ(run_strmine({"combine", "-i", "idx", "ini"}).status, 0);  // one such record is readable
  write_file("idx/d2.match", with_steps(good, std::string("\x01\x00\x00\x01\x02\x05", 6), 2));
  expect_refused("match file not usable: idx/d2.match: steps out of order");
  // a number cut off, or fewer records than the header counts
  write_file("idx/d2.match", with_steps(good, std::string("\x01\x82\x05", 3), 1));
  expect_refused("match file not usable: idx/d2.match: steps out of order");
  write_file("idx/d2.match", with_steps(good, std::string("\x01\x02\x05\x01\x02\x05", 6), 3));
  expect_refused("match file not usable: idx/d2.match");
}

// The steps of a packed match file's body as records (q, L, f) in file
// order, and packed again.
std::vector<std::array<idx_t, 3>> unpacked(const std::string& body) {
  std::vector<uint32_t> numbers;
  uint64_t value = 0;
  int shift = 0;
  for (unsigned char c : body) {
    value |= (uint64_t)(c & 0x7f) << shift;
    shift += 7;
    if (c >= 0x80) continue;
    numbers.push_back((uint32_t)value);
    value = 0;
    shift = 0;
  }
  std::vector<std::array<idx_t, 3>> steps(numbers.size() / 3);
  idx_t after[3] = {0, 0, 0};
  for (size_t k = steps.size(); k-- > 0;) {
    const uint32_t read[3] = {numbers[3 * k + 2], numbers[3 * k + 1], numbers[3 * k]};
    unpack_step(read, after, steps[k].data());
    std::copy(steps[k].begin(), steps[k].end(), after);
  }
  return steps;
}

std::string packed(const std::vector<std::array<idx_t, 3>>& steps) {
  std::vector<unsigned char> out;
  const idx_t none[3] = {0, 0, 0};
  for (size_t k = 0; k < steps.size(); k++) pack_step(&out, steps[k].data(), k + 1 < steps.size() ? steps[k + 1].data() : none);
  return std::string(out.begin(), out.end());
}

std::string steps_body(const std::string& file) { return file.substr(file.find('\n', file.find("\nrecords ") + 1) + 1); }

// The first record of the file's first position with two records or more.
size_t first_of_two(const std::vector<std::array<idx_t, 3>>& steps) {
  for (size_t k = 0; k + 1 < steps.size(); k++)
    if (steps[k][0] == steps[k + 1][0]) return k;
  ADD_FAILURE() << "no position with two steps";
  return 0;
}

// Steps that a match job does not write, packed soundly, with a checksum
// that fits: refused, never read (they reached an assert, or sums that are
// no frequencies).
TEST_F(MatchFiles, StepsMadeByHandThatDoNotFitAreRefused) {
  match_parts("d2", 0, {});
  const std::string good = read_file("idx/d2.match");
  const std::vector<std::array<idx_t, 3>> steps = unpacked(steps_body(good));
  ASSERT_GE(steps.size(), 2u);
  ASSERT_EQ(packed(steps), steps_body(good));
  const size_t k = first_of_two(steps);
  struct hand_case {
    const char* label;
    std::vector<std::array<idx_t, 3>> steps;
    const char* message;
  };
  std::vector<hand_case> cases;
  cases.push_back({"a frequency that grows with the length", steps, "steps out of order"});
  cases.back().steps[k][2] = cases.back().steps[k + 1][2] + 1;
  for (const hand_case& c : cases) {
    SCOPED_TRACE(c.label);
    write_file("idx/d2.match", with_steps(good, packed(c.steps), (long long)c.steps.size()));
    expect_refused(std::string("match file not usable: idx/d2.match: ") + c.message);
  }
  write_file("idx/d2.match", with_steps(good, packed(steps), (long long)steps.size()));
  EXPECT_EQ(run_strmine({"combine", "-i", "idx", "ini"}).out, run_strmine({"ini"}).out) << "the file made again";
}

// A match file of the earlier layout, of 12-byte steps, is refused with
// what to do.
TEST_F(MatchFiles, FileOfAnotherVersionIsRefused) {
  match_parts("d2", 0, {});
  std::string old = read_file("idx/d2.match");
  ASSERT_EQ(old.rfind("strmine match 3\n", 0), 0u);
  old[strlen("strmine match ")] = '1';
  write_file("idx/d2.match", old);
  expect_refused("match file not usable: idx/d2.match: made by another version of strmine match (file version 1): match the database again");
}

// A match job reads the index's arrays at places its suffixes choose: a
// damaged one (here two suffix-array entries swapped, still positions of
// the text) would give a match file of other steps, which an index made
// whole again would accept. The job checks every array it reads.
TEST_F(MatchFiles, MatchJobRefusesADamagedIndex) {
  const std::string good = read_file("idx/index.sa");
  std::string sa = good;
  std::swap(sa[4], sa[8]);
  write_file("idx/index.sa", sa);
  run_result r = run_strmine({"match", "-i", "idx", "d2"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("corrupt index: idx/index.sa: checksum differs"), std::string::npos) << r.err;
  EXPECT_FALSE(file_exists("idx/d2.match"));
  write_file("idx/index.sa", good);
  // a stored file of another size
  write_file("idx/index.lcp", read_file("idx/index.lcp") + "1234");
  r = run_strmine({"match", "-i", "idx", "d2"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("corrupt index: idx/index.lcp: not of the recorded size"), std::string::npos) << r.err;
}

// Random lines of DNA.
std::string dna_lines(std::mt19937& rng, int lines, int length) {
  std::string s;
  for (int k = 0; k < lines; k++) {
    for (int j = 0; j < length; j++) s += "ACGT"[rng() % 4];
    s += "\n";
  }
  return s;
}

// A match file holds the steps of the positions its part reaches only, and
// packed: against an index two hundred times its size, a part of 1 KB has
// a match file of at most 32 bytes per byte of it. (The steps of a part
// suffix are those of the index positions that it alone reaches, which
// grow with the logarithm of the index's size over the part's.)
TEST_F(MatchJobs, MatchFileGrowsWithThePartNotWithTheIndex) {
  std::mt19937 rng(5);
  write_file("d1", dna_lines(rng, 2000, 100));
  const std::string part = dna_lines(rng, 10, 100);
  write_file("d2", part + dna_lines(rng, 30, 100));
  ASSERT_EQ(mkdir("idx", 0700), 0);
  ASSERT_EQ(run_strmine({"index", "-o", "idx", "d1"}).status, 0);
  ASSERT_EQ(run_strmine({"match", "--part", "1/4", "-i", "idx", "d2"}).status, 0);
  const std::string file = read_file("idx/d2.1-of-4.match");
  const size_t steps = file.size() - (file.find("\nrecords ") + 1);
  EXPECT_GT(steps, part.size()) << "the part reaches the index";
  EXPECT_LE(steps, 32 * part.size());
  write_file("ini", "d1 1 5\nd2 0 0\n");
  for (const char* k : {"2/4", "3/4", "4/4"}) ASSERT_EQ(run_strmine({"match", "--part", k, "-i", "idx", "d2"}).status, 0);
  EXPECT_EQ(run_strmine({"combine", "-i", "idx", "ini"}).out, run_strmine({"ini"}).out);
}

// Match jobs and combine read the index's files in place, which strmine
// index rewrites: they hold its directory shared, and index holds it
// exclusively, so neither starts while the other runs.
TEST_F(MatchFiles, IndexDirectoryIsHeldWhileItsFilesAreRead) {
  const int fd = open("idx", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_SH | LOCK_NB), 0);  // as a match job or combine holds it
  run_result r = run_strmine({"index", "-o", "idx", "d1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("directory in use by another strmine run: idx"), std::string::npos) << r.err;
  match_parts("d2", 2, {});  // jobs share it
  r = run_strmine({"combine", "-i", "idx", "ini"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, run_strmine({"ini"}).out);
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);  // as index holds it
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"match", "-i", "idx", "d2"}, {"combine", "-i", "idx", "ini"}}) {
    r = run_strmine(args);
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_NE(r.err.find("directory in use by another strmine run: idx"), std::string::npos) << r.err;
  }
  close(fd);
  EXPECT_EQ(run_strmine({"combine", "-i", "idx", "ini"}).status, 0);
}

TEST_F(MatchFiles, BadPartsAreRefused) {
  for (const char* part : {"0/2", "3/2", "1/0", "x", "1/"}) {
    run_result r = run_strmine({"match", "--part", part, "-i", "idx", "d2"});
    EXPECT_EQ(r.status, 1) << part;
    EXPECT_NE(r.err.find("invalid value for --part"), std::string::npos) << r.err;
  }
  run_result r = run_strmine({"--part", "1/2", "ini"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("--part is an option of strmine match only"), std::string::npos) << r.err;
  r = run_strmine({"match", "--help"});
  EXPECT_EQ(r.out.rfind("Usage: strmine match [OPTIONS] -i DIR [--part K/N] DATABASE\n", 0), 0u) << r.out;
}

}  // namespace
