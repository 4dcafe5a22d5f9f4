// The command line, parsed with getopt_long into the run settings.
#include "app/options.h"

#include <getopt.h>
#include <sched.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "app/match_file.h"

#ifndef STRMINE_VERSION
#error "the build defines STRMINE_VERSION"
#endif

// The cap on the default thread count and the upper end of --threads; the help text spells out
// 256, so the two change together.
const int MAX_THREADS = 256;

// usage_of picks one of these four texts by command, and OPTIONS_TEXT is printed right after it,
// so each ends with a newline.
static const char* const RUN_USAGE =
    "Usage: strmine [OPTIONS] INITFILE\n"
    "initfile should contain one line for each database\n"
    "lines are formatted as follows: <filename> <minf> <maxf>\n";
static const char* const INDEX_USAGE =
    "Usage: strmine index [OPTIONS] -o DIR DATABASE\n"
    "stores the index of DATABASE, the first database of later runs, in DIR\n"
    "  -o DIR                 the directory of the index (it must exist)\n";
static const char* const COMBINE_USAGE =
    "Usage: strmine combine [OPTIONS] -i DIR INITFILE\n"
    "runs INITFILE with its first database's index and the match files of\n"
    "its later databases from DIR\n"
    "  -i DIR                 the directory of the index\n";
static const char* const MATCH_USAGE =
    "Usage: strmine match [OPTIONS] -i DIR [--part K/N] DATABASE\n"
    "matches DATABASE, a later database, against the index in DIR and writes\n"
    "its match file there\n"
    "  -i DIR                 the directory of the index\n"
    "      --part K/N         match only the K-th of N stretches of its samples\n";
// Printed for every command. What only some commands take (-o, -i, --part) stands in their own
// usage texts instead.
static const char* const OPTIONS_TEXT =
    "  -h, --help             print this text and exit\n"
    "  -V, --version          print the version and exit\n"
    "  -j, --threads N        number of threads the stages may use, 1 to 256\n"
    "                         (default: the CPUs this process may run on)\n"
    "  -T, --scratch-dir DIR  put every scratch file in DIR (default: the working directory)\n"
    "      --log FILE         write the progress log to FILE (default: progress.txt)\n"
    "      --progress         show a live progress line on standard error\n"
    "      --no-progress      do not show it (default: shown when standard error is a terminal)\n"
    "      --counts           after each substring, a TAB and its frequency in every database\n"
    "      --min-length N     print only substrings of at least N bytes\n"
    "      --max-length N     print only substrings of at most N bytes\n"
    "      --closed           print only substrings that no selected one-byte extension\n"
    "                         matches in the frequency of every database\n"
    "      --count-only       print only the number of substrings and their total bytes\n"
    "      --format F         read every database file as lines, fasta or fastq\n"
    "                         (default: told by each file's first bytes)\n"
    "      --both-strands     add the reverse complement of every record to its sample\n"
    "      --break-at BYTES   the given bytes end a string like the end of a record\n"
    "      --samples          after each substring (and its frequencies), ' | ' and\n"
    "                         name:occurrences of every sample of the first database\n"
    "                         that holds it\n"
    "      --rtab FILE        write the 0/1 table of the first database's samples that\n"
    "                         hold each printed substring to FILE\n";

// The run's --help ends with the other commands.
static const char* const COMMANDS_TEXT =
    "The first database's index stored, and later databases matched as jobs\n"
    "(strmine COMMAND --help tells of each):\n"
    "  strmine index [OPTIONS] -o DIR DATABASE\n"
    "  strmine match [OPTIONS] -i DIR [--part K/N] DATABASE\n"
    "  strmine combine [OPTIONS] -i DIR INITFILE\n";

// Values of the long options without a short form.
enum { OPT_LOG = 256, OPT_PROGRESS, OPT_NO_PROGRESS, OPT_COUNTS, OPT_MIN_LENGTH, OPT_MAX_LENGTH,
       OPT_CLOSED, OPT_COUNT_ONLY, OPT_FORMAT, OPT_BOTH_STRANDS, OPT_BREAK_AT, OPT_SAMPLES, OPT_RTAB,
       OPT_PART };

// With a NULL flag getopt_long returns the last member. A long name with a short form returns that
// letter, so one case of the switch serves both; the other codes start at 256, above any
// character. The zero entry ends the table.
static const struct option LONG_OPTIONS[] = {
    {"help", no_argument, NULL, 'h'},
    {"version", no_argument, NULL, 'V'},
    {"threads", required_argument, NULL, 'j'},
    {"scratch-dir", required_argument, NULL, 'T'},
    {"log", required_argument, NULL, OPT_LOG},
    {"progress", no_argument, NULL, OPT_PROGRESS},
    {"no-progress", no_argument, NULL, OPT_NO_PROGRESS},
    {"counts", no_argument, NULL, OPT_COUNTS},
    {"min-length", required_argument, NULL, OPT_MIN_LENGTH},
    {"max-length", required_argument, NULL, OPT_MAX_LENGTH},
    {"closed", no_argument, NULL, OPT_CLOSED},
    {"count-only", no_argument, NULL, OPT_COUNT_ONLY},
    {"format", required_argument, NULL, OPT_FORMAT},
    {"both-strands", no_argument, NULL, OPT_BOTH_STRANDS},
    {"break-at", required_argument, NULL, OPT_BREAK_AT},
    {"samples", no_argument, NULL, OPT_SAMPLES},
    {"rtab", required_argument, NULL, OPT_RTAB},
    {"part", required_argument, NULL, OPT_PART},
    {NULL, 0, NULL, 0},
};

// COMMAND_RUN has no test of its own: it gets the text left over when the other three do not
// match.
static const char* usage_of(run_command c) {
  if (c == COMMAND_MATCH) return MATCH_USAGE;
  return c == COMMAND_INDEX ? INDEX_USAGE : c == COMMAND_COMBINE ? COMBINE_USAGE : RUN_USAGE;
}

// For a command line whose shape is wrong: the usage goes to standard error, where it cannot mix
// with results. A bad value ends in invalid_value instead, with one line and no usage.
[[noreturn]] static void usage_error(run_command c) {
  fputs(usage_of(c), stderr);
  fputs(OPTIONS_TEXT, stderr);
  exit(1);
}

// The subcommand named by the first argument, if any.
static run_command command_named(int argc, char** argv) {
  // Without arguments argv[1] is NULL, from which no std::string may be made. The run command then
  // ends in the usage text for want of an init file.
  if (argc < 2) return COMMAND_RUN;
  // Only the first argument is looked at, and only a whole-word match counts. An init file that is
  // itself called index has to be given as ./index.
  const std::string word = argv[1];
  if (word == "index") return COMMAND_INDEX;
  if (word == "combine") return COMMAND_COMBINE;
  if (word == "match") return COMMAND_MATCH;
  return COMMAND_RUN;
}

// -o belongs to index, -i to combine and match; each needs its own.
static void check_index_dir(const run_settings& s, int opt) {
  // Both options fill the same index_dir, so the letter is checked against the command before the
  // value is stored.
  if (opt == 'o' && s.command == COMMAND_INDEX) return;
  if (opt == 'i' && (s.command == COMMAND_COMBINE || s.command == COMMAND_MATCH)) return;
  fprintf(stderr, "-%c is an option of strmine %s only\n", opt, opt == 'o' ? "index" : "combine and match");
  exit(1);
}

// It must not return: format_named has no return statement after its call, and parse_part goes on
// to use the position of a slash it has just found missing.
[[noreturn]] static void invalid_value(const char* option, const char* value) {
  fprintf(stderr, "invalid value for %s: %s\n", option, value);
  exit(1);
}

// A decimal number from lo to hi, nothing else.
static int bounded_number(const char* option, const char* text, int lo, int hi) {
  char* end;
  // strtol sets errno on overflow but does not clear it on success, so a value left by an earlier
  // call would reject a good number.
  errno = 0;
  long v = strtol(text, &end, 10);
  // end == text means no digits at all, as in an empty string; a character left at end means
  // trailing text, as in "8x". The range check also makes the cast to int below lossless.
  if (end == text || *end != '\0' || errno != 0 || v < lo || v > hi) invalid_value(option, text);
  return (int)v;
}

// --part K/N, of strmine match only: 1 <= K <= N.
static void parse_part(const char* text, run_settings* s) {
  // s->command is set before the option loop starts, so it can be relied on here.
  if (s->command != COMMAND_MATCH) {
    fputs("--part is an option of strmine match only\n", stderr);
    exit(1);
  }
  const std::string t = text;
  const size_t slash = t.find('/');
  if (slash == std::string::npos) invalid_value("--part", text);
  // N is read first because it is the upper bound of K: "3/8" stores part_n 8, then accepts 3 from
  // 1 to 8, while "9/8" is refused. "3/" fails on the empty number and "1/2/3" on the second
  // slash, which stays in the text of N.
  s->part_n = bounded_number("--part", t.substr(slash + 1).c_str(), 1, IDX_MAX);
  s->part_k = bounded_number("--part", t.substr(0, slash).c_str(), 1, s->part_n);
}

// Refusing an empty value here lets an empty setting stand for an option that was not given, as
// the index_dir check in parse_options does.
static std::string nonempty(const char* option, const char* text) {
  if (*text == '\0') invalid_value(option, text);
  return text;
}

// The names are matched exactly, in lower case.
static record_format format_named(const char* text) {
  const std::string name = text;
  if (name == "lines") return FORMAT_LINES;
  if (name == "fasta") return FORMAT_FASTA;
  if (name == "fastq") return FORMAT_FASTQ;
  invalid_value("--format", text);
}

// Bytes that end a string; a newline ends one anyway, and the byte 1 cannot
// be in a database.
static std::string break_bytes(const char* text) {
  const std::string bytes = nonempty("--break-at", text);
  if (bytes.find('\1') != std::string::npos) invalid_value("--break-at", text);
  return bytes;
}

// Falls back to one thread when the affinity cannot be read, which happens where the kernel's CPU
// mask is larger than cpu_set_t.
int available_cpus() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  int n = CPU_COUNT(&set);
  return n < 1 ? 1 : n;
}

// Works in a fixed order: command, defaults, options, then the checks that need several settings
// at once, and last the single operand. The result points into argv, so it lives as long as argv
// and is not to be freed.
const char* parse_options(int argc, char** argv, run_settings* s) {
  s->command = command_named(argc, argv);
  // The program name moves over the subcommand's place, so "strmine index -o d db" with argc 5
  // becomes "strmine -o d db" with argc 4. getopt_long skips element 0 and names it in its
  // messages, which so still begin with the program.
  if (s->command != COMMAND_RUN) {  // the subcommand's own arguments follow it
    argv[1] = argv[0];
    argv++;
    argc--;
  }
  // Set before the loop so that -j can overwrite it.
  s->threads = available_cpus() < MAX_THREADS ? available_cpus() : MAX_THREADS;
  bool log_given = false;
  opterr = 1;  // getopt reports unknown options and missing values itself
  // A colon in the short list marks an option that takes a value. glibc's getopt_long moves
  // operands behind the options as it goes, so options may also follow the file name, and after
  // the loop optind is the index of the first operand.
  for (int opt; (opt = getopt_long(argc, argv, "hVj:T:o:i:", LONG_OPTIONS, NULL)) != -1;) {
    switch (opt) {
      case 'h':
        fputs(usage_of(s->command), stdout);
        fputs(OPTIONS_TEXT, stdout);
        if (s->command == COMMAND_RUN) fputs(COMMANDS_TEXT, stdout);
        // Output is buffered, so a failed write may only show at the flush; the status then
        // becomes 1.
        exit(fflush(stdout) == 0 ? 0 : 1);
      case 'V':
        printf("strmine %s\n", STRMINE_VERSION);
        exit(fflush(stdout) == 0 ? 0 : 1);
      case 'j':
        s->threads = bounded_number("--threads", optarg, 1, MAX_THREADS);
        break;
      case 'T':
        s->scratch_dir = nonempty("--scratch-dir", optarg);
        break;
      case 'o':
      case 'i':
        check_index_dir(*s, opt);
        s->index_dir = nonempty(opt == 'o' ? "-o" : "-i", optarg);
        break;
      case OPT_LOG:
        // Remembered because the log of a match job gets another default, which can be built only
        // once the operand is known.
        log_given = true;
        s->log = nonempty("--log", optarg);
        break;
      case OPT_PROGRESS:
        // --progress and --no-progress set the same field, so the later one on the command line
        // wins.
        s->progress = PROGRESS_ON;
        break;
      case OPT_NO_PROGRESS:
        s->progress = PROGRESS_OFF;
        break;
      case OPT_COUNTS:
        s->counts = true;
        break;
      case OPT_MIN_LENGTH:
        s->min_length = bounded_number("--min-length", optarg, 1, IDX_MAX);
        break;
      case OPT_MAX_LENGTH:
        s->max_length = bounded_number("--max-length", optarg, 1, IDX_MAX);
        break;
      case OPT_CLOSED:
        s->closed = true;
        break;
      case OPT_COUNT_ONLY:
        s->count_only = true;
        break;
      case OPT_FORMAT:
        s->format = format_named(optarg);
        break;
      case OPT_BOTH_STRANDS:
        s->both_strands = true;
        break;
      case OPT_BREAK_AT:
        s->break_at = break_bytes(optarg);
        break;
      case OPT_SAMPLES:
        s->samples = true;
        break;
      case OPT_PART:
        parse_part(optarg, s);
        break;
      case OPT_RTAB:
        s->rtab = nonempty("--rtab", optarg);
        break;
      default:  // getopt has written its message
        usage_error(s->command);
    }
  }
  // Checked after the loop because the two options may come in either order. Equal bounds pass and
  // select a single length; 20 with 10 is refused.
  if (s->min_length > s->max_length) {
    fprintf(stderr, "invalid value for --min-length: %d\n", s->min_length);
    exit(1);
  }
  if (s->samples && s->count_only) {
    fputs("--samples cannot be combined with --count-only\n", stderr);
    exit(1);
  }
  // Empty means that neither -o nor -i was given, since nonempty turns away an empty value.
  // check_index_dir has already seen to it that the letter fits the command.
  if (s->command != COMMAND_RUN && s->index_dir.empty()) {
    fprintf(stderr, "strmine %s needs %s DIR\n", s->command == COMMAND_INDEX     ? "index"
                                                  : s->command == COMMAND_MATCH ? "match"
                                                                                : "combine",
            s->command == COMMAND_INDEX ? "-o" : "-i");
    exit(1);
  }
  // Exactly one operand is accepted: none gives the usage alone, a second one is named before it.
  if (optind == argc) usage_error(s->command);
  if (optind + 1 < argc) {
    fprintf(stderr, "%s: unexpected argument '%s'\n", argv[0], argv[optind + 1]);
    usage_error(s->command);
  }
  // Match jobs of many parts share a working directory: each has its own log.
  if (s->command == COMMAND_MATCH && !log_given) s->log = match_file_base(*s, argv[optind]) + ".log";
  return argv[optind];
}
