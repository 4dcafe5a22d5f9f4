// strmine index and strmine combine: a run of one database from its stored
// index prints byte for byte what the whole run prints, for every output
// option; an index of another or a changed database, of other options, or a
// damaged one is refused with its report and status 1.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// Random lines over a small alphabet, some empty, sometimes no final newline.
std::string random_content(std::mt19937& rng, const std::string& alphabet) {
  // The seed fixes the content for one standard library only: the numbers of mt19937 are set by
  // the standard, but how a distribution turns them into a range is not. A failing seed may pass
  // elsewhere.
  const int lines = std::uniform_int_distribution<int>(1, 12)(rng);
  std::string s;
  for (int k = 0; k < lines; k++) {
    // A length of 0 gives an empty line, so empty strings are indexed too.
    const int len = std::uniform_int_distribution<int>(0, 10)(rng);
    for (int j = 0; j < len; j++) s += alphabet[rng() % alphabet.size()];
    s += '\n';
  }
  // There is at least one line, so s ends in a newline here and pop_back has a byte to take.
  if (rng() % 2) s.pop_back();
  // s is empty only when a single empty line lost its newline; it then becomes "\n" again, so a
  // database never has zero bytes.
  return s.empty() ? "\n" : s;
}

// The options that the index is built with: they change what it holds.
std::vector<std::string> index_arguments(const output_options& o) {
  // Counts, closed, count-only, the length limits and the table are left out on purpose: they are
  // given to combine, and the same index serves them all.
  std::vector<std::string> args;
  if (o.both_strands) args.push_back("--both-strands");
  if (!o.break_at.empty()) args.insert(args.end(), {"--break-at", o.break_at});
  if (o.samples) args.push_back("--samples");
  return args;
}

// The first vector is taken by value, so the caller's stays as it was. The order is kept, which
// lets calls nest with the subcommand in front.
std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The unnamed namespace keeps this type apart from the option_case of options_test.cpp, which has
// other fields.
struct option_case {
  const char* label;
  output_options o;
};

// The arguments of options_of are counts, closed, count-only, and the shortest and longest length;
// 1 and INT_MAX set no limit. The last three cases also change what the index holds, so
// index_arguments passes their options to the index command as well.
std::vector<option_case> option_cases() {
  std::vector<option_case> cases = {{"plain", {}}};
  cases.push_back({"counts", options_of(true, false, false, 1, INT_MAX)});
  cases.push_back({"closed counts", options_of(true, true, false, 1, INT_MAX)});
  cases.push_back({"count-only", options_of(false, false, true, 1, INT_MAX)});
  cases.push_back({"lengths 2 to 4", options_of(false, false, false, 2, 4)});
  output_options strands;
  strands.both_strands = true;
  strands.counts = true;
  cases.push_back({"both strands", strands});
  output_options breaks;
  breaks.break_at = "c";
  cases.push_back({"break at c", breaks});
  output_options samples;
  samples.samples = true;
  samples.rtab = true;
  cases.push_back({"samples and table", samples});
  return cases;
}

class StoredIndex : public TempDirTest {
 protected:
  // The database d1 with the range lo..hi in "ini", its index in "idx".
  void make_index(const std::string& content, int lo, int hi, const std::vector<std::string>& options = {}) {
    // All names are relative, so the files go to the current directory; tests that need several
    // indexes change into a new folder first. "ini" is not read by the index command: it is there
    // for the runs that follow.
    write_file("d1", content);
    write_file("ini", "d1 " + std::to_string(lo) + " " + std::to_string(hi) + "\n");
    // The folder must not exist yet, so this can be called once per directory. A failed ASSERT
    // only returns from this function, and the calling test goes on.
    ASSERT_EQ(mkdir("idx", 0700), 0);
    run_result r = run_strmine(with(with({"index"}, options), {"-o", "idx", "d1"}));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }

  // The message may stand on either channel and need only be a part of the output, so callers can
  // leave off an ending that they do not want to fix.
  void expect_refused(const std::vector<std::string>& args, const std::string& message) {
    run_result r = run_strmine(args);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find(message), std::string::npos) << "got: " << r.out << r.err;
    EXPECT_EQ(r.out.find("\t"), std::string::npos) << "no result is printed";
    // Only the current directory is looked at, not the inside of "idx". The log is allowed but not
    // required, since some lines are refused before a run opens it.
    for (const std::string& f : list_dir("."))
      EXPECT_TRUE(f == "d1" || f == "d2" || f == "ini" || f == "idx" || f == "progress.txt" || f == "ini2")
          << "left behind: " << f;
  }
};

// Subcommands take their arguments after them; the positional argument of
// index is the database. Placed first so that "index" is the subcommand.
std::vector<std::string> combine_args(const std::vector<std::string>& options) {
  return with({"combine"}, with(options, {"-i", "idx", "ini"}));
}

// Eight option cases with twelve seeds make 96 rounds. The stored run is compared with the whole
// run and with brute force; the latter also catches a mistake that both runs of the binary share.
TEST_F(StoredIndex, CombineOfOneLinePrintsWhatTheRunPrints) {
  for (const option_case& c : option_cases()) {
    for (unsigned seed = 1; seed <= 12; seed++) {
      SCOPED_TRACE(std::string(c.label) + ", seed " + std::to_string(seed));
      // The generator starts anew for each seed, so every option case sees the same twelve
      // databases and ranges, and a failure under one label alone points to its options.
      std::mt19937 rng(seed);
      // Two letters make many repeated strings. Only the even seeds have a "c" in their alphabet,
      // so only they can show an effect of the case that breaks at c.
      const std::string content = random_content(rng, seed % 2 ? "ab" : "acgt");
      const int lo = std::uniform_int_distribution<int>(0, 3)(rng);
      // The upper bound can reach 7 while a database may have a single line, so ranges that no
      // string can meet are tried too.
      const int hi = lo + std::uniform_int_distribution<int>(0, 4)(rng);
      // Each round needs its own folder because make_index creates "idx". The path starts from
      // dir, so it holds although the process still stands in the folder of the round before.
      const std::string sub = dir + "/" + std::to_string(seed) + c.label;
      ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
      ASSERT_EQ(chdir(sub.c_str()), 0);
      make_index(content, lo, hi, index_arguments(c.o));
      const std::vector<std::string> out = output_arguments(c.o);
      run_result whole = run_strmine(with(out, {"ini"}));
      ASSERT_EQ(whole.status, 0) << whole.err;
      // Read before combine runs, since that writes its own table under the same name.
      const std::string whole_table = c.o.rtab ? read_file("rtab.tsv") : "";
      run_result stored = run_strmine(combine_args(out));
      ASSERT_EQ(stored.status, 0) << stored.err;
      EXPECT_EQ(stored.out, whole.out);
      EXPECT_EQ(stored.out, brute_force({{content, lo, hi}}, c.o));
      if (c.o.rtab) {
        EXPECT_EQ(read_file("rtab.tsv"), whole_table);
      }
      // the index stays for the next range; the run's scratch files go
      EXPECT_FALSE(list_dir("idx").empty());
      for (const std::string& f : list_dir("."))
        EXPECT_TRUE(f == "d1" || f == "ini" || f == "idx" || f == "progress.txt" || f == "rtab.tsv") << f;
    }
  }
}

// The stored files and their contents, by name.
std::map<std::string, std::string> index_files() {
  // rfind with position 0 tests for a prefix. Match files, such as "d2.match", do not have it and
  // are left out, so the map can be compared before and after a match job.
  std::map<std::string, std::string> files;
  for (const std::string& f : list_dir("idx"))
    if (f.rfind("index.", 0) == 0) files[f] = read_file("idx/" + f);
  return files;
}

// combine reads the text, the suffix array and the LCP array in place, with
// every output mode, and a match job too: each leaves them as they were.
TEST_F(StoredIndex, IndexStaysAsItWas) {
  make_index("abab\nbab\naab\nb\nabba\n", 1, 1);
  const std::map<std::string, std::string> before = index_files();
  // The header, the text, the suffix array, the LCP array and the correction terms. The count also
  // keeps the comparison at the end from passing on two empty maps.
  ASSERT_EQ(before.size(), 5u);
  write_file("d2", "ab\nbba\n");
  // The job must come before combine, which looks for "idx/d2.match" once "ini" names d2. One
  // match file then serves the three output modes.
  ASSERT_EQ(run_strmine({"match", "-i", "idx", "d2"}).status, 0);
  write_file("ini", "d1 1 3\nd2 0 1\n");
  for (const std::vector<std::string>& o : std::vector<std::vector<std::string>>{{}, {"--counts"}, {"--closed"}}) {
    run_result r = run_strmine(combine_args(o));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, run_strmine(with(o, {"ini"})).out);
  }
  EXPECT_EQ(index_files(), before);
}

// The range 1 1 given here only goes to "ini"; the index never sees it. With five lines the loops
// reach both ends: "b" is in all five, and an upper bound of 6 is more than there are lines.
TEST_F(StoredIndex, OneIndexServesManyRanges) {
  make_index("abab\nbab\naab\nb\nabba\n", 1, 1);
  for (int lo = 0; lo <= 5; lo++)
    for (int hi = lo; hi <= 6; hi++) {
      SCOPED_TRACE(std::to_string(lo) + " " + std::to_string(hi));
      write_file("ini", "d1 " + std::to_string(lo) + " " + std::to_string(hi) + "\n");
      run_result r = run_strmine(combine_args({"--counts"}));
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, run_strmine({"--counts", "ini"}).out);
    }
}

// A database that is no longer the indexed one, or other index options.
TEST_F(StoredIndex, IndexOfAnotherDatabaseOrOtherOptionsIsRefused) {
  make_index("abcab\nbca\n", 1, 2);
  // UTIME_OMIT leaves a time as it is. The access time stays omitted throughout; the modification
  // time is filled in before each use.
  struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
  // The index was built without options, and each of these four must be refused by name. That
  // holds for --format lines too, although the database is plain lines: the option as given has to
  // agree.
  expect_refused(combine_args({"--both-strands"}), "index does not match d1: --both-strands");
  expect_refused(combine_args({"--break-at", "b"}), "index does not match d1: --break-at");
  expect_refused(combine_args({"--format", "lines"}), "index does not match d1: --format");
  expect_refused(combine_args({"--samples"}), "index does not match d1: --samples");
  struct stat st;
  ASSERT_EQ(stat("d1", &st), 0);
  // Both contents are 10 bytes long, and the old time is put back below, so neither size nor time
  // tells them apart and the contents have to be compared.
  write_file("d1", "abcab\nbcb\n");  // as long, other bytes, the old time
  times[1] = st.st_mtim;
  ASSERT_EQ(utimensat(AT_FDCWD, "d1", times, 0), 0);
  expect_refused(combine_args({}), "index does not match d1: contents");
  // The indexed bytes are back, so only the time can differ. Moving it by ten seconds makes that
  // certain, however coarse the clock of the file system is.
  write_file("d1", "abcab\nbca\n");
  times[1].tv_sec += 10;
  ASSERT_EQ(utimensat(AT_FDCWD, "d1", times, 0), 0);
  expect_refused(combine_args({}), "index does not match d1: modification time");
  // Now 12 bytes instead of 10. The contents differ as well, but the report names the size.
  write_file("d1", "abcab\nbca\nc\n");
  expect_refused(combine_args({}), "index does not match d1: size");
  // The same bytes as the indexed database under another name. The expected text stops after the
  // colon, so the test does not fix which difference is reported.
  write_file("d2", "abcab\nbca\n");
  write_file("ini", "d2 1 2\n");
  expect_refused(combine_args({}), "index does not match d2: ");
}

// The helpers that use ASSERT return void, because a failed ASSERT leaves the function with a
// plain return.
void truncate_file(const std::string& path, off_t size) { ASSERT_EQ(truncate(path.c_str(), size), 0); }

void flip_byte(const std::string& path, size_t at) {
  std::string bytes = read_file(path);
  ASSERT_LT(at, bytes.size());
  // Flipping one bit always changes the byte and keeps the size, so a size check cannot catch it
  // and the checksum has to.
  bytes[at] ^= 0x40;
  write_file(path, bytes);
}

// The header's lines with their checksum line (FNV-1a of the bytes before it).
std::string sealed(const std::string& lines) {
  uint64_t h = 14695981039346656037ULL;
  // The bytes must be unsigned: a signed char of 0xff would be widened with ones and change the
  // upper bits of h as well. The product wraps modulo 2^64, as the hash needs.
  for (unsigned char c : lines) h = (h ^ c) * 1099511628211ULL;
  char line[64];
  snprintf(line, sizeof line, "checksum %016llx\n", (unsigned long long)h);
  return lines + line;
}

// Replaces the first line of the header that starts with key, the checksum
// made to fit: a header written so, not damaged by chance.
void set_header_line(const std::string& key, const std::string& line) {
  // The newline put in front lets the search for "\n" + key find the first line too; substr(1)
  // takes it off again before the header is sealed.
  std::string h = "\n" + read_file("idx/index.header");
  // The last match is the header's own checksum line. A search from the front could stop inside
  // "database_checksum".
  h.erase(h.rfind("checksum "));
  size_t at = h.find("\n" + key);
  ASSERT_NE(at, std::string::npos);
  // Replaces the text between two newlines and keeps both. For "\nstrmine index 1\n" at is 0 and
  // the next newline is at 16, so 16 - 0 - 1 = 15 characters go, the length of the line. A key may
  // need its final space: "file sa" would also fit "file sample_names".
  h.replace(at + 1, h.find('\n', at + 1) - at - 1, line);
  write_file("idx/index.header", sealed(h.substr(1)));
}

// The first line of the header that starts with key.
std::string header_line(const std::string& key) {
  const std::string h = "\n" + read_file("idx/index.header");
  const size_t at = h.find("\n" + key);
  // ASSERT cannot be used in a function that returns a string. With a missing key, at + 1 wraps to
  // 0 and the result is an empty string.
  EXPECT_NE(at, std::string::npos);
  return h.substr(at + 1, h.find('\n', at + 1) - at - 1);
}

// The lambdas capture nothing, so they convert to plain function pointers. They name files
// relative to the current directory and may run only after make_index has filled "idx" there.
struct damage_case {
  const char* label;
  void (*damage)();
  const char* message;
};

TEST_F(StoredIndex, DamagedIndexIsRefusedWithItsFile) {
  // Damage comes in two kinds. Header bytes changed as they are must fail at the header's
  // checksum; headers sealed again pass it and have to be caught by the check of the field itself.
  // In the case of n with a byte 0, the literal is split as "\0" "7" because "\07" would be a
  // single octal escape, and the length 2 is given because the string would otherwise end at the
  // 0.
  const damage_case cases[] = {
      {"no header", [] { ASSERT_EQ(unlink("idx/index.header"), 0); }, "not an index (no header): idx/index.header"},
      {"empty header", [] { write_file("idx/index.header", ""); },
       "corrupt index: idx/index.header: header checksum differs"},
      {"header cut", [] { truncate_file("idx/index.header", 40); },
       "corrupt index: idx/index.header: header checksum differs"},
      {"header byte changed", [] { flip_byte("idx/index.header", 20); },
       "corrupt index: idx/index.header: header checksum differs"},
      {"header garbage", [] { write_file("idx/index.header", std::string(300, '\xff') + "\n"); },
       "corrupt index: idx/index.header: header checksum differs"},
      {"sealed garbage", [] { write_file("idx/index.header", sealed(std::string(300, '\xff') + "\n")); },
       "corrupt index: idx/index.header: malformed header line"},
      {"checksum not on a line of its own", [] { write_file("idx/index.header", sealed("strmine index 1\nn 3")); },
       "corrupt index: idx/index.header: header checksum differs"},
      {"sealed empty header", [] { write_file("idx/index.header", sealed("")); },
       "corrupt index: idx/index.header: no strmine"},
      {"other version", [] { set_header_line("strmine", "strmine index 2"); },
       "index not usable: idx/index.header: made by another version of strmine index (layout 2): build it again "
       "with strmine index"},
      {"no version", [] { set_header_line("strmine", "strmine index x"); },
       "corrupt index: idx/index.header: not an index"},
      {"n too large", [] { set_header_line("n ", "n 99999"); },
       "corrupt index: idx/index.text: size does not fit the index"},
      {"n not a number", [] { set_header_line("n ", "n 1x"); }, "corrupt index: idx/index.header: bad value of n"},
      {"n with a byte 0 inside", [] { set_header_line("n ", header_line("n ") + std::string("\0" "7", 2)); },
       "corrupt index: idx/index.header: bad value of n"},
      {"a checksum with a byte 0 inside",
       [] {
         // The last digit is swapped for a byte 0, so the line keeps its length: a check of the
         // length alone would not notice.
         const std::string line = header_line("database_checksum");
         set_header_line("database_checksum", line.substr(0, line.size() - 1) + std::string("\0", 1));
       },
       "corrupt index: idx/index.header: bad checksum"},
      {"break_at with a sign", [] { set_header_line("break_at", "break_at -1"); },
       "corrupt index: idx/index.header: bad value of break_at"},
      {"negative size", [] { set_header_line("file lcp", "file lcp -4 0000000000000000"); },
       "corrupt index: idx/index.lcp: size does not fit the index"},
      {"bad checksum", [] { set_header_line("file sa ", "file sa 60 zz"); },
       "corrupt index: idx/index.header: bad checksum"},
      {"no file line", [] { set_header_line("file corr", "other 1"); },
       "corrupt index: idx/index.header: no file corr in the header"},
      {"sa cut short", [] { truncate_file("idx/index.sa", 8); },
       "corrupt index: idx/index.sa: not of the recorded size"},
      {"lcp missing", [] { ASSERT_EQ(unlink("idx/index.lcp"), 0); }, "open file: idx/index.lcp"},
      {"text byte changed", [] { flip_byte("idx/index.text", 3); },
       "corrupt index: idx/index.text: checksum differs"},
      {"sa byte changed", [] { flip_byte("idx/index.sa", 5); }, "corrupt index: idx/index.sa: checksum differs"},
      {"terms byte changed", [] { flip_byte("idx/index.corr", 0); },
       "corrupt index: idx/index.corr: checksum differs"},
      {"terms cut short", [] { truncate_file("idx/index.corr", 4); },
       "corrupt index: idx/index.corr: not of the recorded size"},
  };
  for (const damage_case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string sub = dir + "/" + c.label;
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    ASSERT_EQ(chdir(sub.c_str()), 0);
    // Every case starts from a whole index in a folder of its own, so damage does not add up and
    // the message belongs to this case alone.
    make_index("abcab\nbcab\nca\nab\nbbc\n", 1, 3);
    c.damage();
    expect_refused(combine_args({}), c.message);
  }
}

TEST_F(StoredIndex, BadCommandLinesAreRefused) {
  write_file("d1", "ab\n");
  write_file("ini", "d1 1 1\n");
  write_file("ini2", "d1 1 1\nd2 0 0\n");
  write_file("d2", "b\n");
  // The folder exists but is empty, so the lines below get past the check of the directory and
  // fail for the reason under test.
  ASSERT_EQ(mkdir("idx", 0700), 0);
  expect_refused({"index", "d1"}, "strmine index needs -o DIR");
  expect_refused({"combine", "ini"}, "strmine combine needs -i DIR");
  expect_refused({"-o", "idx", "ini"}, "-o is an option of strmine index only");
  expect_refused({"index", "-i", "idx", "d1"}, "-i is an option of strmine combine and match only");
  expect_refused({"index", "-o", "nowhere", "d1"}, "index directory not usable: nowhere");
  expect_refused({"index", "-o", "idx", "missing"}, "missing");
  // This comes after a failed index command into the same folder, so it also shows that the
  // failure left no header there.
  expect_refused({"combine", "-i", "idx", "ini"}, "not an index (no header): idx/index.header");
  // With a whole index in place, combine gets past the header and reaches the missing match of the
  // second database.
  ASSERT_EQ(run_strmine({"index", "-o", "idx", "d1"}).status, 0);
  expect_refused({"combine", "-i", "idx", "ini2"}, "match file missing: idx/d2.match");
  run_result help = run_strmine({"index", "--help"});
  EXPECT_EQ(help.status, 0);
  // rfind from position 0 gives 0 only when the output begins with this line; a usage line further
  // down would not do.
  EXPECT_EQ(help.out.rfind("Usage: strmine index [OPTIONS] -o DIR DATABASE\n", 0), 0u) << help.out;
  help = run_strmine({"combine", "--help"});
  EXPECT_EQ(help.out.rfind("Usage: strmine combine [OPTIONS] -i DIR INITFILE\n", 0), 0u) << help.out;
}

}  // namespace

namespace {

// An index that keeps the sample names has their file, empty for plain
// lines (their numbers name them); a header without it is refused, not
// read as an index without names.
TEST_F(StoredIndex, IndexWithTheSampleNamesHasTheirFile) {
  // The records carry names in their header lines, the plain lines have none. Both files must
  // exist, and only the second may be empty.
  const std::pair<const char*, const char*> cases[] = {{"records", ">a\nabcab\n>b x\nbca\n>c\nab\n"},
                                                       {"plain lines", "abcab\nbca\nab\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    const std::string sub = dir + "/" + c.first;
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    ASSERT_EQ(chdir(sub.c_str()), 0);
    make_index(c.second, 1, 2, {"--samples"});
    // c.first is turned into a string first: comparing two char pointers would compare addresses,
    // not text.
    EXPECT_EQ(read_file("idx/index.sample_names").empty(), std::string(c.first) == "plain lines");
    const run_result whole = run_strmine({"--samples", "--counts", "ini"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    const run_result stored = run_strmine(combine_args({"--samples", "--counts"}));
    ASSERT_EQ(stored.status, 0) << stored.err;
    EXPECT_EQ(stored.out, whole.out);
    // An index built with --samples also serves a run without it. The other way round is refused,
    // as IndexOfAnotherDatabaseOrOtherOptionsIsRefused shows.
    EXPECT_EQ(run_strmine(combine_args({})).out, run_strmine({"ini"}).out);
    std::string h = read_file("idx/index.header");
    h.erase(h.rfind("checksum "));
    const size_t at = h.find("file sample_names ");
    ASSERT_NE(at, std::string::npos);
    // The + 1 takes the newline along, so no empty line stays behind to be reported instead. The
    // header is then sealed, so that the missing line is what is found and not a wrong checksum.
    h.erase(at, h.find('\n', at) + 1 - at);
    write_file("idx/index.header", sealed(h));
    expect_refused(combine_args({"--samples"}), "corrupt index: idx/index.header: no file sample_names in the header");
    // Refused even for a run that does not ask for samples.
    expect_refused(combine_args({}), "corrupt index: idx/index.header: no file sample_names in the header");
  }
}

// A list of samples: the index covers the list and every file it names.
TEST_F(StoredIndex, IndexOfASampleListCoversItsFiles) {
  // make_index is not used here, since it writes a plain database "d1". The paths in the list are
  // relative to its own folder: "a.txt" is "s/a.txt", though the runs start one level above.
  ASSERT_EQ(mkdir("s", 0700), 0);
  write_file("s/a.txt", "ACGTAC\nGGA\n");
  write_file("s/b.txt", "ACGGA\nTAC\n");
  write_file("s/list", "x a.txt\ny b.txt\n");
  write_file("ini", "@s/list 1 2\n");
  ASSERT_EQ(mkdir("idx", 0700), 0);
  ASSERT_EQ(run_strmine({"index", "--samples", "-o", "idx", "@s/list"}).status, 0);
  for (const std::vector<std::string>& out : {std::vector<std::string>{"--samples", "--counts"},
                                              std::vector<std::string>{"--closed"}}) {
    run_result whole = run_strmine(with(out, {"ini"}));
    run_result stored = run_strmine(with(with({"combine"}, out), {"-i", "idx", "ini"}));
    ASSERT_EQ(stored.status, 0) << stored.err;
    EXPECT_EQ(stored.out, whole.out);
    // Without this, two empty outputs would count as equal and the comparison would prove nothing.
    EXPECT_NE(stored.out, "");
  }
  // The file keeps its size of 10 bytes and the list itself is untouched, so the refusal can only
  // come from a file that the list names. The report still gives the list as the database.
  write_file("s/b.txt", "ACGGA\nTAG\n");
  run_result r = run_strmine({"combine", "-i", "idx", "ini"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("index does not match @s/list: modification time"), std::string::npos) << r.out << r.err;
  write_file("s/b.txt", "ACGGA\nTAC\n");
  // the same files grouped into one sample: a list as long, of the same time
  struct stat st;
  // The old time has to be read before the list is rewritten. "x b.txt" is as long as "y b.txt",
  // and both files get this time, so the run gets past size and time and is refused for its
  // contents.
  ASSERT_EQ(stat("s/list", &st), 0);
  write_file("s/list", "x a.txt\nx b.txt\n");
  const struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, "s/list", times, 0), 0);
  ASSERT_EQ(utimensat(AT_FDCWD, "s/b.txt", times, 0), 0);
  r = run_strmine({"combine", "-i", "idx", "ini"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("index does not match @s/list: contents"), std::string::npos) << r.out << r.err;
}

}  // namespace

namespace {

// Bytes changed at random places of every stored file, the header too: the
// run ends with its report and status 1, never by a signal or with a result.
TEST_F(StoredIndex, RandomDamageNeverPassesOrCrashes) {
  // --break-at is part of the index, so each combine below repeats it; without it the run would be
  // refused for the option and not for the damage.
  make_index("abcab\nbcab\nca\nab\nbbc\n", 1, 3, {"--break-at", "c"});
  const std::string good = run_strmine({"combine", "--break-at", "c", "-i", "idx", "ini"}).out;
  ASSERT_NE(good, "");
  for (const std::string& name : list_dir("idx")) {
    const std::string path = "idx/" + name;
    const std::string bytes = read_file(path);
    for (unsigned seed = 1; seed <= 6; seed++) {
      SCOPED_TRACE(name + ", seed " + std::to_string(seed));
      std::mt19937 rng(seed);
      std::string damaged = bytes;
      // Seeds 3 and 6 cut the file; the length drawn may also be the full one, which leaves the
      // file unchanged. The other seeds change one byte by XOR with 1 to 255, never 0, so it
      // always differs. Their modulo needs a file that is not empty, which rules out --samples
      // here: the names file of plain lines is empty.
      if (seed % 3 == 0) damaged.resize(rng() % (bytes.size() + 1));  // cut, or emptied
      else damaged[rng() % bytes.size()] ^= (char)(1 + rng() % 255);
      // A cut and one byte more: if the cut took exactly one byte, the size is right again and
      // only the content can tell.
      if (seed == 6) damaged += "x";
      write_file(path, damaged);
      run_result r = run_strmine({"combine", "--break-at", "c", "-i", "idx", "ini"});
      // Status 0 is right only when the damage happened to leave the bytes as they were.
      EXPECT_EQ(r.status, damaged == bytes ? 0 : 1) << r.err;
      EXPECT_NE((r.out + r.err).find("index"), std::string::npos) << r.out << r.err;
      // Put back before the next round, so only one file is damaged at a time.
      write_file(path, bytes);
    }
  }
  // The refused runs must not have touched the index either: with every file restored it gives the
  // first result again.
  EXPECT_EQ(run_strmine({"combine", "--break-at", "c", "-i", "idx", "ini"}).out, good);
}

// A new index replaces the one there: made afresh for the changed database.
TEST_F(StoredIndex, IndexIsMadeAgainForAChangedDatabase) {
  make_index("abab\nbb\n", 1, 2);
  write_file("d1", "abc\nbca\ncab\n");
  // The old index no longer fits, 12 bytes against 8, and must be refused before it is made again
  // in the same folder, which is not emptied first.
  ASSERT_EQ(run_strmine({"combine", "-i", "idx", "ini"}).status, 1);
  ASSERT_EQ(run_strmine({"index", "-o", "idx", "d1"}).status, 0);
  run_result r = run_strmine({"combine", "-i", "idx", "ini"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, run_strmine({"ini"}).out);
}

}  // namespace

namespace {

// The working directory, which the run claims as its scratch directory, may
// hold the index beside other files.
TEST_F(StoredIndex, IndexInTheScratchDirectory) {
  write_file("d1", "abcab\nbca\n");
  write_file("a", "a file of the user's\n");
  write_file("ini", "d1 1 2\n");
  // The stored files now lie beside the database, the init file and the user's file, where the run
  // also puts its scratch files.
  run_result r = run_strmine({"index", "-o", ".", "d1"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Checked right after the index is built, before a later command can touch the file.
  EXPECT_EQ(read_file("a"), "a file of the user's\n");
  r = run_strmine({"combine", "-i", ".", "ini"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The whole run works in the same directory too, among the stored files, and must give the same
  // output.
  EXPECT_EQ(r.out, run_strmine({"ini"}).out);
}

}  // namespace
