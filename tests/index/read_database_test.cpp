// Text ingestion: a database file becomes the mapped text of its record, and
// every input it cannot represent ends the run with its report.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "index/database.h"
#include "index/ds_ssort.h"
#include "base/accounting.h"
#include "base/mapped_file.h"
#include "base/mapping.h"
#include "base/scratch_file.h"
#include "index/text.h"
#include "index/read_database.h"
#include "test_support.h"

// Reads small database files and compares the record, its scratch files and the memory count with
// literal expectations; inputs that must be refused run in a child process whose messages are
// checked. The first tests use default settings on plain lines and probe the size limit, the later
// ones vary formats, gzip, sample lists, strands and break bytes. The helpers reset the record,
// set the database name, derive the scratch names and then read, in that order. Many cases reuse a
// file name, so the directory is emptied between them.
typedef std::vector<unsigned char> bytes;

static const char* const DB = "db.txt";

// Reads the database file name into D as the driver does: db_name and the
// scratch-file names first.
static void read_as_driver(const char* name, database* D) {
  *D = database{};
  D->db_name = name;
  // The scratch names are built from db_name, db.txt giving t_db.txt, so the name must be set
  // before this call and both before the read.
  name_scratch_files(run_settings{}, D);
  read_database(name, D, run_settings{}, false);
}

// Listing the directory may itself hold a descriptor open, but it does so in each call, so the
// difference between two counts is still right.
static int open_descriptors() { return (int)list_dir("/proc/self/fd").size(); }

struct text_case {
  const char* label;
  std::string content;
  // A newline becomes the byte 1 and a 0 closes the text. "ab\ncd\n" has 6 bytes and gives n = 7;
  // "ab" gets no separator for its missing newline and gives n = 3.
  bytes text;  // T[0..n)
};

TEST_F(TempDirTest, TurnsTheFileIntoTheText) {
  const text_case cases[] = {
      {"two lines", "ab\ncd\n", {97, 98, 1, 99, 100, 1, 0}},
      {"no final newline", "ab", {97, 98, 0}},
      {"a single newline", "\n", {1, 0}},
      {"carriage returns kept", "a\r\nb\r\n", {'a', 13, 1, 'b', 13, 1, 0}},
      {"extreme bytes and an empty line", "\x02\x7f\x80\xff\n\n", {2, 0x7f, 0x80, 0xff, 1, 1, 0}},
      {"a single byte", "x", {'x', 0}},
  };
  for (const text_case& c : cases) {
    SCOPED_TRACE(c.label);
    write_file(DB, c.content);
    int fds = open_descriptors();
    database D;
    read_as_driver(DB, &D);
    const int n = (int)c.text.size();
    ASSERT_EQ(D.n, n);
    ASSERT_EQ(overshoot, 575);
    ASSERT_NE(D.T, nullptr);
    EXPECT_EQ(open_descriptors(), fds + 1) << "only the t_ file stays open";
    // The mapping of text and room is all that is counted at this point, so any other memory still
    // held after the read would show here.
    EXPECT_EQ(curmem, (long long)n + overshoot);
    EXPECT_STREQ(D.T.name.c_str(), "t_db.txt");

    bytes want(c.text);
    want.resize(n + overshoot, 0);  // the sorter's room reads 0
    EXPECT_EQ(bytes(D.T.data(), D.T.data() + n + overshoot), want);
    // The file is read while the text is still mapped, so this sees what was stored through the
    // mapping without any unmapping first.
    std::string file = read_file(D.T.name.c_str());
    EXPECT_EQ(bytes(file.begin(), file.end()), want) << "the shared mapping reaches the t_ file";

    // The length must be the one that was mapped, n plus the room, for the count to return to 0.
    my_munmap(D.T, D.n + overshoot);
    close_unlink(D.T.fd, D.T.name.c_str());
    EXPECT_EQ(curmem, 0);
    EXPECT_EQ(list_dir("."), std::vector<std::string>{DB});
  }
}

// In a child process: the two output streams go to files, then the database
// is read. Only a report ends it.
static void read_reporting_to_files(const char* name) {
  // abort ends the child by a signal, so a failed redirection can't be taken for the expected exit
  // with code 1.
  if (freopen("stdout.txt", "w", stdout) == NULL || freopen("stderr.txt", "w", stderr) == NULL) abort();
  database D;
  read_as_driver(name, &D);
}

struct failure_case {
  const char* label;
  // A plain function pointer, so the lambdas in the table can't capture anything; they work on the
  // fixed name DB.
  void (*make_database)();  // creates db.txt, or not
  const char* out;          // standard output, exactly
  const char* err;          // standard error, exactly
  // True only permits the file: a bad byte is found in the content, when the t_ file may already
  // have been made. False demands that it is absent.
  bool text_file_created;   // whether a t_ file may exist afterwards
};

TEST_F(TempDirTest, ReportsWhatCannotBecomeAText) {
  const failure_case cases[] = {
      {"empty file", [] { write_file(DB, ""); }, "", "Input file empty: db.txt\n", false},
      {"missing file", [] {}, "", "preprocess: db.txt: No such file or directory\n", false},
      {"directory", [] { ASSERT_EQ(mkdir(DB, 0700), 0); }, "", "preprocess: db.txt: Is a directory\n", false},
      {"byte 0", [] { write_file(DB, std::string("ab\ncd\0e\n", 8)); }, "",
       "database holds a byte 0 or 1: db.txt at offset 5\n", true},
      {"byte 1 first", [] { write_file(DB, "\x01" "ab\n"); }, "",
       "database holds a byte 0 or 1: db.txt at offset 0\n", true},
      {"byte 1 last", [] { write_file(DB, "ab\nc\x01"); }, "",
       "database holds a byte 0 or 1: db.txt at offset 4\n", true},
  };
  for (const failure_case& c : cases) {
    SCOPED_TRACE(c.label);
    c.make_database();
    // The child's streams go to files, so the pattern is left empty and matches anything. The
    // exact text is compared below, from the files the child leaves in the shared directory.
    EXPECT_EXIT(read_reporting_to_files(DB), testing::ExitedWithCode(1), "");
    EXPECT_EQ(read_file("stdout.txt"), c.out);
    EXPECT_EQ(read_file("stderr.txt"), c.err);
    if (!c.text_file_created) {
      EXPECT_FALSE(file_exists("t_db.txt"));
    }
    // Needed between cases: one of them makes db.txt a directory, and the next writes a file of
    // that name.
    ASSERT_EQ(system("rm -rf ./*"), 0);
  }
}

// The largest database passes the checks; n + 2, the mark of an empty range,
// then just fits the index type, and the text's file with the sorter's room
// behind it takes its size in 64 bits.
TEST_F(TempDirTest, AcceptsTheLargestDatabaseAndSizesItsText) {
  const char* big = "big.txt";
  write_file(big, "");
  ASSERT_EQ(truncate(big, MAX_DATABASE_BYTES), 0);  // sparse, so cheap
  // Returning at all is the check here, since a refused file would end the whole test program.
  check_database_file(big);
  EXPECT_EQ(MAX_DATABASE_BYTES, 2147483644);
  const int64_t n = MAX_DATABASE_BYTES + 1;  // with the terminator
  EXPECT_EQ(n + 2, IDX_MAX);
  // No database is read in this test, so the room that text_file_bytes adds has to be set by hand.
  overshoot = init_ds_ssort(500, 2000);
  // The third size plus 575 is 2147483647, the last sum that fits 32 signed bits. The fourth,
  // 2147483645, goes past it and would overflow if the sum were taken in the index type.
  const int64_t texts[] = {1, 1LL << 29, (1LL << 31) - 1 - overshoot, n};
  for (int64_t t : texts) EXPECT_EQ(text_file_bytes(t), t + 575) << "text of " << t << " bytes";
  EXPECT_GT(text_file_bytes(n), (int64_t)IDX_MAX);
}

TEST_F(TempDirTest, RejectsAFileTooLargeBeforeCreatingItsText) {
  const char* big = "big.txt";
  write_file(big, "");
  ASSERT_EQ(truncate(big, 2147483645), 0);  // one byte over the limit; sparse, so cheap
  EXPECT_EXIT(read_reporting_to_files(big), testing::ExitedWithCode(1), "");
  std::string err = read_file("stderr.txt");
  // Only the file name, the limit and the closing newline are pinned down, so the rest of the
  // message may change freely.
  EXPECT_NE(err.find("big.txt"), std::string::npos) << err;
  EXPECT_NE(err.find("2147483644"), std::string::npos) << err;
  ASSERT_FALSE(err.empty());
  EXPECT_EQ(err.back(), '\n');
  EXPECT_EQ(read_file("stdout.txt"), "");
  // With no t_big.txt in the list, the refusal came before the text's file was created.
  EXPECT_EQ(list_dir("."), (std::vector<std::string>{big, "stderr.txt", "stdout.txt"}));
}

// ---- formats, samples, strands ----

// Reads the database with the settings s, as the driver does.
static void read_with(const char* name, const run_settings& s, bool keep_names, database* D) {
  *D = database{};
  D->db_name = name;
  name_scratch_files(s, D);
  read_database(name, D, s, keep_names);
}

// Removes what reading made: the text, and the sample files if any.
static void remove_read_files(database* D) {
  // The text is still mapped here; the callers that check curmem afterwards expect 0, so its
  // mapping has to be released along with its file.
  remove_backing(&D->T);
  // The file of sample numbers exists only for grouped strings, and the names file only if names
  // were kept, so both are removed on condition.
  if (strings_grouped(D)) remove_backing(&D->sample_of);
  if (!D->sample_names.empty()) remove_scratch_file(D->sample_names.c_str());
}

static std::string gzip_of(const std::string& content) {
  // Both helper files are gone again on return, so this can be called while a table of cases is
  // being built without leaving anything beside the database.
  write_file("gz.in", content);
  EXPECT_EQ(run_shell("gzip -c gz.in > gz.out && rm gz.in").status, 0);
  std::string gz = read_file("gz.out");
  unlink("gz.out");
  return gz;
}

typedef std::vector<std::pair<std::string, std::string>> named_files;  // name, content

// Writes the files; a name with the list mark is written without it.
static void write_files(const named_files& files) {
  // The files table carries the name as the reader gets it, "@l.txt", while the file on disk is
  // l.txt.
  for (const auto& f : files) write_file(f.first[0] == LIST_MARK ? f.first.substr(1) : f.first, f.second);
}

struct sample_case {
  const char* label;
  named_files files;  // the first is the database
  run_settings s;
  const char* text;  // T[0..n-1), SEPARATOR as '|'
  idx_t samples;
  // One entry per string, giving its sample counted from 0. It is empty when each string is a
  // sample of its own, and strings and samples must then be equal.
  std::vector<int> sample_of;  // empty: strings not grouped
  const char* names;           // the names file with keep_names; NULL: none
};

static run_settings with(record_format f, bool both, const char* break_at) {
  run_settings s;
  s.format = f;
  s.both_strands = both;
  s.break_at = break_at;
  return s;
}

static void expect_database(const sample_case& c, const database& D) {
  // The n - 1 leaves the terminator out, which is checked separately below.
  std::string text((const char*)D.T.data(), (size_t)D.n - 1);
  for (char& ch : text)
    if (ch == '\1') ch = '|';
  EXPECT_EQ(text, c.text);
  EXPECT_EQ(D.T[D.n - 1], 0);
  EXPECT_EQ(D.T.bytes, text_file_bytes(D.n)) << "the text's file is cut to its size";
  for (int k = 0; k < overshoot; k++) ASSERT_EQ(D.T[D.n + k], 0) << "the sorter's room at " << k;
  EXPECT_EQ(D.samples, c.samples);
  // The last string may lack a separator: "ab|cd" has one '|' and still holds 2 strings.
  EXPECT_EQ(D.strings, (idx_t)std::count(text.begin(), text.end(), '|') + (text.empty() || text.back() != '|'));
  if (c.sample_of.empty()) {
    EXPECT_FALSE(strings_grouped(&D));
    EXPECT_EQ(D.strings, D.samples);
  } else {
    ASSERT_TRUE(strings_grouped(&D));
    EXPECT_EQ(D.sample_of, nullptr) << "left unmapped";
    // The array is read from its file because the reader leaves it unmapped.
    EXPECT_EQ(ints_of(read_file(D.sample_of.name)), c.sample_of);
  }
  if (c.names == NULL) {
    EXPECT_EQ(D.sample_names, "");
  } else {
    EXPECT_EQ(read_file(D.sample_names), c.names);
  }
}

TEST_F(TempDirTest, ReadsFormatsSamplesAndStrands) {
  const std::string fasta = ">a one\nAC\nGT\n>b\r\nT\r\n";
  // The first record takes exactly 12 bytes, so cutting there puts one whole record into each of
  // the two gzip members.
  const std::string fastq = "@r1\nGA\n+\nII\n@r2\nC\n+\nI\n";
  const run_settings plain;
  // With N as break byte, ACNNG turns into AC, an empty string and G, and NT into an empty string
  // and T: five strings for samples 0, 0, 0, 1, 1. With both strands as well, AnC gives A and C,
  // then G and T from its reverse complement GnT. In the list, s1 is named on the first and last
  // line, yet its strings stand together ahead of those of s2, and the y without newline gets a
  // separator. A FASTA name ends at the first blank or carriage return.
  const sample_case cases[] = {
      {"fasta", {{"db.fa", fasta}}, plain, "ACGT|T|", 2, {}, "a\nb\n"},
      {"fasta gzipped", {{"db.fa", gzip_of(fasta)}}, plain, "ACGT|T|", 2, {}, "a\nb\n"},
      {"fastq of two members", {{"db.fq", gzip_of(fastq.substr(0, 12)) + gzip_of(fastq.substr(12))}}, plain,
       "GA|C|", 2, {}, "r1\nr2\n"},
      {"lines gzipped", {{"db.txt", gzip_of("ab\ncd")}}, plain, "ab|cd", 2, {}, NULL},
      {"fasta read as lines", {{"db.fa", ">a\nAC\n"}}, with(FORMAT_LINES, false, ""), ">a|AC|", 2, {}, NULL},
      {"lines, both strands", {{"db.txt", "AC\nG"}}, with(FORMAT_AUTO, true, ""), "AC|GT|G|C|", 2, {0, 0, 1, 1}, NULL},
      {"fasta, break bytes", {{"db.fa", ">a\nACNNG\n>b\nNT\n"}}, with(FORMAT_AUTO, false, "N"), "AC||G||T|", 2,
       {0, 0, 0, 1, 1}, "a\nb\n"},
      {"both strands and break bytes", {{"db.fa", ">a\nAnC\n"}}, with(FORMAT_AUTO, true, "n"), "A|C|G|T|", 1,
       {0, 0, 0, 0}, "a\n"},
      {"a list", {{"@l.txt", "s1 a.fa\n# c\ns2 b.txt\ns1 c.fq\n"}, {"a.fa", fasta}, {"b.txt", "x\ny"},
                  {"c.fq", gzip_of(fastq)}},
       plain, "ACGT|T|GA|C|x|y|", 2, {0, 0, 0, 0, 1, 1}, "s1\ns2\n"},
      {"a list, both strands", {{"@l.txt", "s1 a.txt\ns2 b.txt\n"}, {"a.txt", "AC\n"}, {"b.txt", "G"}},
       with(FORMAT_AUTO, true, ""), "AC|GT|G|C|", 2, {0, 0, 1, 1}, "s1\ns2\n"},
  };
  for (const sample_case& c : cases) {
    SCOPED_TRACE(c.label);
    write_files(c.files);
    database D;
    read_with(c.files[0].first.c_str(), c.s, true, &D);
    expect_database(c, D);
    remove_read_files(&D);
    EXPECT_EQ(curmem, 0);
    ASSERT_EQ(system("rm -rf ./*"), 0);
  }
}

TEST_F(TempDirTest, WritesNoNamesUnlessAsked) {
  write_file("db.fa", ">a\nAC\n>a\nG\n");
  database D;
  // Two records share the name a. With names kept this would end the run, as a case of the next
  // test shows; without them both simply count as samples.
  read_with("db.fa", run_settings{}, false, &D);
  EXPECT_EQ(D.sample_names, "") << "and repeated names do not matter";
  EXPECT_EQ(D.samples, 2);
  remove_read_files(&D);
  EXPECT_EQ(list_dir("."), std::vector<std::string>{"db.fa"});
}

// In a child process: standard error to a file, then the database is read.
static void read_with_reporting(const char* name, const run_settings& s, bool keep_names) {
  if (freopen("stderr.txt", "w", stderr) == NULL) abort();
  database D;
  read_with(name, s, keep_names, &D);
}

TEST_F(TempDirTest, ReportsBadRecordsNamingTheFileAndPlace) {
  // Serves three damaged inputs: cut by 3 bytes it loses part of the trailer, cut to 20 bytes it
  // ends within the compressed data, and with an added "x" it has garbage behind the member.
  const std::string gz = gzip_of(">a\nACGT\n");
  const struct {
    const char* label;
    named_files files;
    run_settings s;
    bool keep_names;
    // Lines, records and positions count from 1: the U of GGU is position 3 of record 2. A listed
    // file is reported under its own name, and a sample without sequence by its line in the list.
    // A byte that can't be printed appears in hexadecimal.
    const char* err;
  } cases[] = {
      {"truncated gzip", {{"db.gz", gz.substr(0, gz.size() - 3)}}, run_settings{}, false,
       "truncated gzip file: db.gz\n"},
      {"corrupt gzip", {{"db.gz", gz + "x"}}, run_settings{}, false, "corrupt gzip file: db.gz\n"},
      {"gzip of nothing", {{"db.gz", gzip_of("")}}, run_settings{}, false, "Input file empty: db.gz\n"},
      {"fasta of blank lines", {{"db.fa", "\n\n"}}, with(FORMAT_FASTA, false, ""), false,
       "Input file empty: db.fa\n"},
      {"malformed fastq", {{"db.fq", "@a\nAC\n+\nII\n@b\nAC\nII\n"}}, run_settings{}, false,
       "malformed FASTQ record (no '+' line after the sequence): db.fq line 7\n"},
      {"fastq forced on lines", {{"db.txt", "AC\n"}}, with(FORMAT_FASTQ, false, ""), false,
       "malformed FASTQ record (no '@' at its start): db.txt line 1\n"},
      {"repeated name", {{"db.fa", ">a x\nAC\n>b\nG\n>a y\nT\n"}}, run_settings{}, true,
       "sample name given twice: a at db.fa line 1 and line 5\n"},
      {"name with a colon", {{"db.fa", ">a:1\nAC\n"}}, run_settings{}, true,
       "sample name holds ':' or '|': a:1 at db.fa line 1\n"},
      {"record without a name", {{"db.fa", "> a\nAC\n"}}, run_settings{}, true, "record without a name: db.fa line 1\n"},
      {"no complement", {{"db.fa", ">a\nAC\n>b\nGGU\n"}}, with(FORMAT_AUTO, true, ""), false,
       "byte without a complement for --both-strands: 'U' in db.fa, record 2, position 3\n"},
      {"carriage return of a line has no complement", {{"db.txt", "AC\r\n"}}, with(FORMAT_AUTO, true, ""), false,
       "byte without a complement for --both-strands: 0x0d in db.txt, record 1, position 3\n"},
      {"a listed file without sequence", {{"@l.txt", "s1 a.fa\ns2 b.fa\n"}, {"a.fa", ">a\nA\n"}, {"b.fa", ">b\n\n"}},
       run_settings{}, false, "bad sample list l.txt: line 2: sample s2 has no sequence\n"},
      {"a listed file damaged", {{"@l.txt", "s1 a.fa.gz\n"}, {"a.fa.gz", gz.substr(0, 20)}}, run_settings{}, false,
       "truncated gzip file: a.fa.gz\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    write_files(c.files);
    // files[0] is the database, and any others are reached only through the list it holds.
    EXPECT_EXIT(read_with_reporting(c.files[0].first.c_str(), c.s, c.keep_names), testing::ExitedWithCode(1), "");
    EXPECT_EQ(read_file("stderr.txt"), c.err);
    ASSERT_EQ(system("rm -rf ./*"), 0);
  }
}

TEST_F(TempDirTest, EstimatesTextSizesBeforeReading) {
  // 3 bytes of header line, 5000 letters and a newline make 5004 bytes. Packed, the file is far
  // smaller, so its estimate can't come from the size on disk.
  const std::string fasta = ">a\n" + std::string(5000, 'A') + "\n";
  write_files({{"plain.fa", fasta}, {"packed.fa", gzip_of(fasta)}, {"l.txt", "s1 plain.fa\ns2 packed.fa\ns1 x.txt\n"},
               {"x.txt", "AC\n"}});
  const run_settings plain;
  run_settings both;
  both.both_strands = true;
  const struct {
    const char* name;
    // A reference, so plain and both have to outlive the table.
    const run_settings& s;
    // The list adds up to 10014 bytes. Both strands double the whole sum, separators included, to
    // 20028.
    int64_t want;
  } cases[] = {
      {"plain.fa", plain, 5004},
      {"packed.fa", plain, 5004},
      {"@l.txt", plain, 5004 + 5004 + 3 + 3},  // a separator after every file
      {"packed.fa", both, 2 * 5004},
      {"@l.txt", both, 2 * (5004 + 5004 + 3 + 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(estimated_text_bytes(c.name, c.s), c.want) << c.name;
}

// A damaged trailer that promises 2 GB: the room made for the text stays
// within what deflate can give for the file.
TEST_F(TempDirTest, RoomForAGzipFileStaysWithinWhatItCanHold) {
  std::string gz = gzip_of(">a\nACGT\n");
  // The last 4 bytes hold the inflated length, lowest byte first, so these read 2147483647. The
  // content is only 8 bytes long, and the mismatch is what gets the file reported as corrupt.
  gz.replace(gz.size() - 4, 4, "\xff\xff\xff\x7f", 4);
  write_file("db.gz", gz);
  EXPECT_EXIT(read_with_reporting("db.gz", run_settings{}, false), testing::ExitedWithCode(1), "");
  EXPECT_EQ(read_file("stderr.txt"), "corrupt gzip file: db.gz\n");
  struct stat st;
  ASSERT_EQ(stat("t_db.gz", &st), 0) << "the failed read leaves its text file here (no run-end handlers)";
  // Allows 1032 bytes of output for each byte of the file and 4096 on top, far below the promised
  // 2 GB.
  EXPECT_LE(st.st_size, (off_t)(gz.size() * 1032 + 4096));
}
