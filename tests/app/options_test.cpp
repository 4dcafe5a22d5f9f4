// The command line through the binary: every option and bad value with its
// exact output, channel and status. A refused command line creates nothing.
#include <algorithm>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using OptionsTest = TempDirTest;

// getopt puts the program's name, argv[0], before each of its reports, so the expected texts for
// its errors begin with BIN. The program's own reports on bad values carry no such prefix.
const std::string BIN = STRMINE_BIN;
const std::string USAGE = STRMINE_USAGE;
// HELP starts with USAGE itself, so a change of the usage text reaches both. With --help the text
// is expected on stdout with status 0; a refused line gets the bare USAGE on stderr with status 1.
const std::string HELP = USAGE +
                         "The first database's index stored, and later databases matched as jobs\n"
                         "(strmine COMMAND --help tells of each):\n"
                         "  strmine index [OPTIONS] -o DIR DATABASE\n"
                         "  strmine match [OPTIONS] -i DIR [--part K/N] DATABASE\n"
                         "  strmine combine [OPTIONS] -i DIR INITFILE\n";
const std::string VERSION = std::string("strmine ") + STRMINE_VERSION + "\n";
// It is compared by value in the test, where it also decides whether a progress log is expected. A
// case for a run that succeeds must therefore use this mark and not spell out the result.
const std::string RESULT = "RESULT";  // stands for the run's result, by brute force

// Each entry is a content and its range. The first range asks for strings in 2 to 4 lines, the
// second for strings in none: "ab" is in three lines of the first and in no line of the second, so
// it is printed; "b" is in all four lines but also in "bd", so it is not.
const std::vector<db_spec> DBS = {{"abc\nabd\nxbc\nabc\n", 2, 4}, {"bd\nzz\n", 0, 0}};

// Both channels are compared whole, not searched for a part: one more line on stderr, even in a
// run that succeeds, fails the case.
struct option_case {
  const char* label;
  std::vector<std::string> args;
  int status;
  std::string out;
  std::string err;
};

// The option is given by its long name even where the short one was typed: "-j 0" expects "invalid
// value for --threads: 0". No usage follows, unlike after getopt's reports.
std::string invalid(const std::string& option, const std::string& value) {
  return "invalid value for " + option + ": " + value + "\n";
}

// The table copies BIN, USAGE, HELP, VERSION and RESULT when it is built. Objects of one file are
// built in the order of their definitions, so it has to stay below them. An option tested without
// its value comes last in its arguments, since getopt would otherwise take "init.txt" as the
// value. The numbers sit at the edges: 256 threads run and 257 are refused, 2147483648 is one
// above the largest 32-bit int, and the twenty nines do not fit a 64-bit long.
const option_case CASES[] = {
    {"-h", {"-h"}, 0, HELP, ""},
    {"--help", {"--help"}, 0, HELP, ""},
    {"--help before an init file", {"--help", "init.txt"}, 0, HELP, ""},
    {"-V", {"-V"}, 0, VERSION, ""},
    {"--version", {"--version"}, 0, VERSION, ""},
    // runs
    {"no option", {"init.txt"}, 0, RESULT, ""},
    {"-j 1", {"-j", "1", "init.txt"}, 0, RESULT, ""},
    {"--threads 256", {"--threads", "256", "init.txt"}, 0, RESULT, ""},
    {"--threads=3 after the init file", {"init.txt", "--threads=3"}, 0, RESULT, ""},
    {"-j7", {"-j7", "init.txt"}, 0, RESULT, ""},
    {"--no-progress", {"--no-progress", "init.txt"}, 0, RESULT, ""},
    {"--progress then --no-progress", {"--progress", "--no-progress", "init.txt"}, 0, RESULT, ""},
    {"-T .", {"-T", ".", "init.txt"}, 0, RESULT, ""},
    // getopt's reports, then the usage
    {"unknown long option", {"--bogus", "init.txt"}, 1, "", BIN + ": unrecognized option '--bogus'\n" + USAGE},
    {"unknown short option", {"-x", "init.txt"}, 1, "", BIN + ": invalid option -- 'x'\n" + USAGE},
    {"-T without a value", {"init.txt", "-T"}, 1, "", BIN + ": option requires an argument -- 'T'\n" + USAGE},
    {"--log without a value", {"init.txt", "--log"}, 1, "", BIN + ": option '--log' requires an argument\n" + USAGE},
    {"--threads without a value", {"init.txt", "--threads"}, 1, "",
     BIN + ": option '--threads' requires an argument\n" + USAGE},
    {"--help with a value", {"--help=yes", "init.txt"}, 1, "",
     BIN + ": option '--help' doesn't allow an argument\n" + USAGE},
    {"no init file", {"-j", "2"}, 1, "", USAGE},
    {"extra argument", {"init.txt", "more.txt"}, 1, "", BIN + ": unexpected argument 'more.txt'\n" + USAGE},
    // bad values
    {"-j 0", {"-j", "0", "init.txt"}, 1, "", invalid("--threads", "0")},
    {"--threads 257", {"--threads", "257", "init.txt"}, 1, "", invalid("--threads", "257")},
    {"--threads=-1", {"--threads=-1", "init.txt"}, 1, "", invalid("--threads", "-1")},
    {"-j x", {"-j", "x", "init.txt"}, 1, "", invalid("--threads", "x")},
    {"-j 4x", {"-j", "4x", "init.txt"}, 1, "", invalid("--threads", "4x")},
    {"-j empty", {"-j", "", "init.txt"}, 1, "", invalid("--threads", "")},
    {"-j beyond long", {"-j", "99999999999999999999", "init.txt"}, 1, "", invalid("--threads", "99999999999999999999")},
    {"-T empty", {"-T", "", "init.txt"}, 1, "", invalid("--scratch-dir", "")},
    {"--log empty", {"--log=", "init.txt"}, 1, "", invalid("--log", "")},
    {"--min-length 0", {"--min-length", "0", "init.txt"}, 1, "", invalid("--min-length", "0")},
    {"--max-length x", {"--max-length=x", "init.txt"}, 1, "", invalid("--max-length", "x")},
    {"--max-length beyond int", {"--max-length", "2147483648", "init.txt"}, 1, "",
     invalid("--max-length", "2147483648")},
    {"--min-length above --max-length", {"--max-length", "3", "--min-length", "4", "init.txt"}, 1, "",
     invalid("--min-length", "4")},
    {"--min-length without a value", {"init.txt", "--min-length"}, 1, "",
     BIN + ": option '--min-length' requires an argument\n" + USAGE},
    {"--counts with a value", {"--counts=1", "init.txt"}, 1, "",
     BIN + ": option '--counts' doesn't allow an argument\n" + USAGE},
    {"--samples with --count-only", {"--samples", "--count-only", "init.txt"}, 1, "",
     "--samples cannot be combined with --count-only\n"},
    {"--rtab empty", {"--rtab=", "init.txt"}, 1, "", invalid("--rtab", "")},
    {"--rtab without a value", {"init.txt", "--rtab"}, 1, "",
     BIN + ": option '--rtab' requires an argument\n" + USAGE},
    {"--rtab in a missing folder", {"--rtab", "nope/t.tsv", "init.txt"}, 1, "",
     "could not open the presence table: nope/t.tsv: No such file or directory\n"},
    {"--rtab a folder", {"--rtab", ".", "init.txt"}, 1, "", "could not open the presence table: .: Is a directory\n"},
    {"--rtab a scratch file", {"--rtab", "t_db0.txt", "init.txt"}, 1, "",
     "presence table would overwrite a file of the run: t_db0.txt\n"},
    {"--rtab a database", {"--rtab", "./db1.txt", "init.txt"}, 1, "",
     "presence table would overwrite a file of the run: ./db1.txt\n"},
    {"--rtab the log", {"--rtab", "progress.txt", "init.txt"}, 1, "",
     "presence table would overwrite a file of the run: progress.txt\n"},
    {"-T missing folder", {"-T", "nope", "init.txt"}, 1, "",
     "scratch directory not usable: nope: No such file or directory\n"},
    {"--format lines", {"--format", "lines", "init.txt"}, 0, RESULT, ""},
    {"--format bogus", {"--format", "FASTA", "init.txt"}, 1, "", invalid("--format", "FASTA")},
    {"--break-at empty", {"--break-at=", "init.txt"}, 1, "", invalid("--break-at", "")},
    {"--break-at byte 1", {"--break-at", "N\x01", "init.txt"}, 1, "", invalid("--break-at", "N\x01")},
    {"--both-strands with a value", {"--both-strands=1", "init.txt"}, 1, "",
     BIN + ": option '--both-strands' doesn't allow an argument\n" + USAGE},
    {"-T a file", {"-T", "db0.txt", "init.txt"}, 1, "", "scratch directory not usable: db0.txt: Not a directory\n"},
    {"--log in a missing folder", {"--log", "nope/run.log", "init.txt"}, 1, "",
     "could not open nope/run.log: No such file or directory\n"},
};

// The cases share one directory and run one after the other, so each must leave it as it found it;
// a leftover would be blamed on the next case.
TEST_F(OptionsTest, EveryOptionWithItsOutputChannelAndStatus) {
  write_run(DBS);
  // Taken after the inputs are written and before the first run, this is the listing that a
  // refused command line must leave unchanged.
  const std::vector<std::string> inputs = list_dir(".");
  // Computed once: the cases that expect a result use options that leave the output of these
  // databases as it is, such as the thread count or the scratch directory.
  const std::string result = brute_force(DBS);
  for (const option_case& c : CASES) {
    SCOPED_TRACE(c.label);
    run_result r = run_strmine(c.args);
    EXPECT_EQ(r.status, c.status);
    // The mark is swapped for the real result here; any other text stands for itself, and ""
    // demands that nothing is printed.
    EXPECT_EQ(r.out, c.out == RESULT ? result : c.out);
    EXPECT_EQ(r.err, c.err);
    std::vector<std::string> expected = inputs;
    if (c.out == RESULT) expected.push_back("progress.txt");  // a run, and nothing else
    // The log's name was appended at the end, and the vectors are compared element by element, so
    // the order must not depend on where it was added.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(list_dir("."), expected);
    // After a refused line there is no such file and the call fails, which does no harm. After a
    // run it removes the log, which would otherwise show up in the listing of a later refused
    // case.
    unlink("progress.txt");
  }
}

}  // namespace
