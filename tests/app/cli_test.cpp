// The command line and the init file, run through the binary: one table of
// bad inputs, each with its exact report, channel and exit status 1, and one
// table of accepted init files checked against the brute-force reference.
// No run may change a file of the user's.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cctype>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "test_support.h"

namespace {

using CliTest = TempDirTest;

const char* const FIRST_LINE_STAGES[] = {"preprocess", "calculate correction terms",
                                         "extract relevant substrings"};
const char* const LATER_LINE_STAGES[] = {"preprocess", "do_match", "rewrite", "calculate correction terms",
                                         "extract relevant substrings", "merge"};

const std::string USAGE = STRMINE_USAGE;
const std::string BIN = STRMINE_BIN;
const std::string LINE = "expected a line <filename> <minf> <maxf>";
const std::string OVERWRITE = "database would be overwritten by a scratch file: ";
const std::string DB = "abc\nabd\nxbc\n";
const std::string NAME95 = std::string(91, 'e') + ".txt";  // "NAME95 1 5" has 99 characters
// Longest name whose scratch files fit in a name of 255 bytes ("lcp_" + 251),
// and one byte more.
const std::string NAME251 = std::string(247, 'n') + ".txt";
const std::string NAME252 = std::string(248, 'n') + ".txt";

// The report of a fault on a line of init.txt.
std::string at_line(const std::string& message, int line) {
  return message + " (line " + std::to_string(line) + " of init.txt)\n";
}

struct user_file {
  std::string path;
  std::string content;
};

// Directories of the user's files and the files themselves, sorted.
std::vector<std::string> user_tree(const std::vector<user_file>& files, const std::string& folder) {
  std::vector<std::string> tree;
  for (const user_file& f : files) {
    for (size_t slash = f.path.find('/'); slash != std::string::npos; slash = f.path.find('/', slash + 1))
      tree.push_back(f.path.substr(0, slash));
    tree.push_back(f.path);
  }
  if (!folder.empty()) tree.push_back(folder);
  std::sort(tree.begin(), tree.end());
  tree.erase(std::unique(tree.begin(), tree.end()), tree.end());
  return tree;
}

bool is_folder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Every entry below root, as paths relative to it, sorted.
std::vector<std::string> tree_of(const std::string& root, const std::string& prefix = "") {
  std::vector<std::string> tree;
  for (const std::string& name : list_dir(root)) {
    tree.push_back(prefix + name);
    if (is_folder(root + "/" + name))
      for (const std::string& sub : tree_of(root + "/" + name, prefix + name + "/")) tree.push_back(sub);
  }
  std::sort(tree.begin(), tree.end());
  return tree;
}

// Size and hash of a file, read in blocks (one database is 512 MiB).
std::string fingerprint(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return "unreadable";
  size_t hash = 0, size = 0;
  std::vector<char> block(1 << 20);
  while (f.read(block.data(), block.size()) || f.gcount() > 0) {
    hash = hash * 1000003 ^ std::hash<std::string_view>()(std::string_view(block.data(), f.gcount()));
    size += f.gcount();
  }
  return std::to_string(size) + ":" + std::to_string(hash);
}

bool has_file(const std::vector<user_file>& files, const std::string& path) {
  return std::any_of(files.begin(), files.end(), [&](const user_file& f) { return f.path == path; });
}

void write_user_files(const std::string& root, const std::vector<user_file>& files) {
  for (const std::string& entry : user_tree(files, ""))  // folders before what they hold
    if (!has_file(files, entry)) mkdir((root + "/" + entry).c_str(), 0700);
  for (const user_file& f : files) write_file(root + "/" + f.path, f.content);
}

std::map<std::string, std::string> fingerprints(const std::string& root, const std::vector<user_file>& files) {
  std::map<std::string, std::string> prints;
  for (const user_file& f : files) prints[f.path] = fingerprint(root + "/" + f.path);
  return prints;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', start)) {
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start) + " (no newline)");
  return lines;
}

// The progress log holds one timed line per stage, in order, and then, for
// a complete run, the peak memory line with a positive figure.
void expect_progress(const std::string& path, const std::vector<std::string>& stages, bool complete) {
  ASSERT_TRUE(file_exists(path)) << "no progress log";
  std::vector<std::string> lines = lines_of(read_file(path));
  ASSERT_EQ(lines.size(), stages.size() + (complete ? 1 : 0)) << read_file(path);
  for (size_t k = 0; k < stages.size(); k++)
    EXPECT_TRUE(is_stage_line(lines[k], stages[k])) << "line " << k << ": " << lines[k];
  if (!complete) return;
  const std::string head = "maximum memory usage: ";
  std::string figure = lines.back().substr(std::min(head.size(), lines.back().size()));
  EXPECT_EQ(lines.back(), head + figure);
  EXPECT_TRUE(!figure.empty() && std::all_of(figure.begin(), figure.end(), isdigit)) << lines.back();
  EXPECT_NE(figure.find_first_not_of('0'), std::string::npos) << "peak is 0";
}

std::vector<std::string> stages_of_run(int database_lines) {
  std::vector<std::string> stages(std::begin(FIRST_LINE_STAGES), std::end(FIRST_LINE_STAGES));
  for (int k = 1; k < database_lines; k++)
    stages.insert(stages.end(), std::begin(LATER_LINE_STAGES), std::end(LATER_LINE_STAGES));
  stages.push_back("print results");
  return stages;
}

// ---- bad input ----

enum channel { STDOUT, STDERR };
enum preparation {
  PLAIN,
  UNREADABLE,  // chmod 000 on `target`; for root, the run goes as the user nobody
  FOLDER,      // `target` is a folder
  SPARSE,      // `target` is a sparse file one byte over the database limit
};

struct bad_case {
  const char* label;
  std::vector<user_file> files;
  std::vector<std::string> args;
  channel where;
  std::string report;  // the whole text on that channel; the other stays empty
  int progress_lines;  // stage lines in progress.txt afterwards; -1: no progress.txt is created
  std::vector<std::string> created;  // entries that appear besides progress.txt; UNCHECKED: left open
  preparation prep = PLAIN;
  std::string target = "";
};

const std::vector<std::string> INIT = {"init.txt"};
const std::vector<std::string> NOTHING = {};
const std::vector<std::string> UNCHECKED = {"*"};

// The database db.txt and the init file init.txt holding `init`.
std::vector<user_file> with_db(const std::string& init) { return {{"db.txt", DB}, {"init.txt", init}}; }

// Every report goes to standard error; a fault found before the first stage
// creates nothing, not even the log; a fault found later leaves the log and
// no scratch file.
const bad_case BAD_CASES[] = {
    // command line
    {"no argument", with_db("db.txt 1 5\n"), {}, STDERR, USAGE, -1, NOTHING},
    {"two arguments", with_db("db.txt 1 5\n"), {"init.txt", "init.txt"},
     STDERR, BIN + ": unexpected argument 'init.txt'\n" + USAGE, -1, NOTHING},
    {"missing init file", {{"db.txt", DB}}, {"nope.ini"},
     STDERR, "parse_inifile: nope.ini: No such file or directory\n", -1, NOTHING},
    {"unreadable init file", with_db("db.txt 1 5\n"), INIT,
     STDERR, "parse_inifile: init.txt: Permission denied\n", -1, NOTHING, UNREADABLE, "init.txt"},
    {"init file is a folder", {{"db.txt", DB}}, {"ini"},
     STDERR, "parse_inifile: ini: Is a directory\n", -1, NOTHING, FOLDER, "ini"},
    // init-file lines
    {"blank line", with_db("\n"), INIT, STDERR, at_line(LINE, 1), -1, NOTHING},
    {"whitespace-only line", with_db(" \t  \n"), INIT, STDERR, at_line(LINE, 1), -1, NOTHING},
    {"blank line after the last valid line", with_db("db.txt 1 5\n\n"), INIT, STDERR, at_line(LINE, 2), -1, NOTHING},
    {"blank line after a database in a folder", {{"sub/a.txt", DB}, {"init.txt", "sub/a.txt 1 5\n \n"}}, INIT,
     STDERR, at_line(LINE, 2), -1, NOTHING},
    {"name and one number", with_db("db.txt 1\n"), INIT, STDERR, at_line(LINE, 1), -1, NOTHING},
    {"name only", with_db("db.txt"), INIT, STDERR, at_line(LINE, 1), -1, NOTHING},
    {"non-numeric bounds", with_db("db.txt one two\n"), INIT, STDERR, at_line(LINE, 1), -1, NOTHING},
    {"non-numeric maxf", with_db("db.txt 1 x\n"), INIT, STDERR, at_line(LINE, 1), -1, NOTHING},
    {"a byte 0 cuts the fields", with_db(std::string("db.txt 1\0 5\n", 12)), INIT,
     STDERR, at_line(LINE, 1), -1, NOTHING},
    {"minf -1 with smaller maxf", with_db("db.txt -1 -5\n"), INIT,
     STDERR, at_line("minf should be >= 0", 1), -1, NOTHING},
    {"minf 5 maxf 3", with_db("db.txt 5 3\n"), INIT, STDERR, at_line("maxf should be >= minf", 1), -1, NOTHING},
    // -4294967295 is 1 in the low 32 bits
    {"minf below the range of int", with_db("db.txt -4294967295 3\n"), INIT,
     STDERR, at_line("minf should be >= 0", 1), -1, NOTHING},
    // Reported at once, before the first database is indexed.
    {"invalid second line", {{"db.txt", DB}, {"o.txt", DB}, {"init.txt", "db.txt 1 5\no.txt -1 2\n"}}, INIT,
     STDERR, at_line("minf should be >= 0", 2), -1, NOTHING},
    {"bad line after many good ones",
     {{"db.txt", DB}, {"o.txt", DB}, {"init.txt", "db.txt 1 5\no.txt 0 0\no.txt 0 0\nx\n"}}, INIT,
     STDERR, at_line(LINE, 4), -1, NOTHING},
    {"empty init file", with_db(""), INIT, STDERR, "init file holds no database line: init.txt\n", -1, NOTHING},
    // database files, all checked before the first stage
    {"missing database", {{"init.txt", "nope.txt 1 5\n"}}, INIT,
     STDERR, "preprocess: nope.txt: No such file or directory\n", -1, NOTHING},
    {"missing second database", with_db("db.txt 1 5\nsub/nope.txt 0 0\n"), INIT,
     STDERR, "preprocess: sub/nope.txt: No such file or directory\n", -1, NOTHING},
    {"empty database", {{"e.txt", ""}, {"init.txt", "e.txt 1 5\n"}}, INIT,
     STDERR, "Input file empty: e.txt\n", -1, NOTHING},
    {"empty second database", {{"db.txt", DB}, {"e.txt", ""}, {"init.txt", "db.txt 1 5\ne.txt 0 0\n"}}, INIT,
     STDERR, "Input file empty: e.txt\n", -1, NOTHING},
    {"unreadable database", with_db("db.txt 1 5\n"), INIT,
     STDERR, "preprocess: db.txt: Permission denied\n", -1, NOTHING, UNREADABLE, "db.txt"},
    {"database is a folder", {{"init.txt", "dir.txt 1 5\n"}}, INIT,
     STDERR, "preprocess: dir.txt: Is a directory\n", -1, NOTHING, FOLDER, "dir.txt"},
    {"database is not a regular file", {{"init.txt", "/dev/null 1 5\n"}}, INIT,
     STDERR, "preprocess: /dev/null: not a regular file\n", -1, NOTHING},
    {"database over the size limit", {{"init.txt", "big.txt 1 5\n"}}, INIT,
     STDERR, "database too large: big.txt holds more than 2147483644 bytes\n", -1, NOTHING, SPARSE, "big.txt"},
    {"scratch-file name over NAME_MAX", {{NAME252, DB}, {"init.txt", NAME252 + " 1 5\n"}}, INIT,
     STDERR, at_line("database name too long for its scratch files: " + NAME252, 1), -1, NOTHING},
    {"database name over NAME_MAX", {{"init.txt", std::string(256, 'q') + " 1 5\n"}}, INIT,
     STDERR, "preprocess: " + std::string(256, 'q') + ": File name too long\n", -1, NOTHING},
    // Found while the text is read: the run has begun, its files go again.
    {"database with a byte 0", {{"z.txt", std::string("ab\0c\n", 5)}, {"init.txt", "z.txt 1 5\n"}}, INIT,
     STDERR, "database holds a byte 0 or 1: z.txt at offset 2\n", 0, NOTHING},
    // On one thread the second database is read after the first one's
    // stages; on more it is read beside them, and the report comes before
    // the first stage line.
    {"second database with a byte 1",
     {{"db.txt", DB}, {"o.txt", "abc\nd\x01\n"}, {"init.txt", "db.txt 1 5\no.txt 0 0\n"}},
     {"--threads", "1", "init.txt"}, STDERR, "database holds a byte 0 or 1: o.txt at offset 5\n", 3, NOTHING},
    {"second database with a byte 1, read beside the first",
     {{"db.txt", DB}, {"o.txt", "abc\nd\x01\n"}, {"init.txt", "db.txt 1 5\no.txt 0 0\n"}},
     {"--threads", "2", "init.txt"}, STDERR, "database holds a byte 0 or 1: o.txt at offset 5\n", 0, NOTHING},
    // names that would make the run damage a file
    {"one file on two lines", with_db("db.txt 1 5\ndb.txt 0 0\n"), INIT,
     STDERR, "database named twice: db.txt\n", -1, NOTHING},
    {"./a.txt and a.txt", {{"a.txt", DB}, {"init.txt", "a.txt 1 5\n./a.txt 0 0\n"}}, INIT,
     STDERR, "database named twice: ./a.txt\n", -1, NOTHING},
    {"two names with the same backing files",
     {{"sub/a.txt", DB}, {"sub_a.txt", DB}, {"init.txt", "sub/a.txt 1 5\nsub_a.txt 0 0\n"}}, INIT,
     STDERR, "databases would share their scratch files: sub/a.txt and sub_a.txt\n", -1, NOTHING},
    {"database named progress.txt", {{"progress.txt", DB}, {"init.txt", "progress.txt 1 5\n"}}, INIT,
     STDERR, OVERWRITE + "progress.txt\n", -1, NOTHING},
    {"database named merge.tmp", {{"db.txt", DB}, {"merge.tmp", DB}, {"init.txt", "db.txt 1 5\nmerge.tmp 0 0\n"}},
     INIT, STDERR, OVERWRITE + "merge.tmp\n", -1, NOTHING},
    {"database named like a backing file of another",
     {{"db.txt", DB}, {"t_db.txt", DB}, {"init.txt", "db.txt 1 5\nt_db.txt 0 0\n"}}, INIT,
     STDERR, OVERWRITE + "t_db.txt\n", -1, NOTHING},
    {"backing file of a database in a folder",
     {{"sub/a.txt", DB}, {"sa_sub_a.txt", DB}, {"init.txt", "sub/a.txt 1 5\nsa_sub_a.txt 0 0\n"}}, INIT,
     STDERR, OVERWRITE + "sa_sub_a.txt\n", -1, NOTHING},
    {"init file named like a backing file", {{"db.txt", DB}, {"c_db.txt", "db.txt 1 5\n"}}, {"c_db.txt"},
     STDERR, OVERWRITE + "c_db.txt\n", -1, NOTHING},
    {"init file named progress.txt", {{"db.txt", DB}, {"progress.txt", "db.txt 1 5\n"}}, {"progress.txt"},
     STDERR, OVERWRITE + "progress.txt\n", -1, NOTHING},
    {"database is the log of --log", with_db("db.txt 1 5\n"), {"--log", "db.txt", "init.txt"},
     STDERR, OVERWRITE + "db.txt\n", -1, NOTHING},
    {"log named merge.tmp", with_db("db.txt 1 5\n"), {"--log", "merge.tmp", "init.txt"},
     STDERR, "log would be overwritten by a scratch file: merge.tmp\n", -1, NOTHING},
    {"log at a scratch name in the scratch directory",
     {{"db.txt", DB}, {"s/t_db.txt", "an old log\n"}, {"init.txt", "db.txt 1 5\n"}},
     {"-T", "s", "--log", "s/t_db.txt", "init.txt"}, STDERR,
     "log would be overwritten by a scratch file: s/t_db.txt\n", -1, NOTHING},
    {"database in the scratch directory", {{"s/t_db.txt", DB}, {"db.txt", DB}, {"init.txt", "db.txt 1 5\ns/t_db.txt 0 0\n"}},
     {"-T", "s", "init.txt"}, STDERR, OVERWRITE + "s/t_db.txt\n", -1, NOTHING},
};

// Makes the folder or sparse file of a row; the chmod comes after the
// contents have been taken.
void prepare(const bad_case& c, const std::string& root) {
  std::string target = root + "/" + c.target;
  if (c.prep == FOLDER) {
    ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
  }
  if (c.prep == SPARSE) {
    ASSERT_EQ(truncate(target.c_str(), 2147483645), 0);
  }
}

const std::string NOBODY = "exec setpriv --reuid=65534 --regid=65534 --clear-groups ";

// Lets the user nobody into the row's folder and at its files, all but
// `unreadable`.
void open_to_nobody(const std::string& root, const std::vector<user_file>& files, const std::string& unreadable) {
  for (std::string d = root; d.size() > 1; d = d.substr(0, d.rfind('/'))) {
    if (d.compare(0, 5, "/tmp/") != 0) break;  // the test's own folders only
    ASSERT_EQ(chmod(d.c_str(), 0777), 0) << d;
  }
  for (const user_file& f : files) {
    if (f.path == unreadable) continue;
    ASSERT_EQ(chmod((root + "/" + f.path).c_str(), 0666), 0) << f.path;
  }
}

TEST_F(CliTest, BadInputEndsRunWithItsReport) {
  int row = 0;
  for (const bad_case& c : BAD_CASES) {
    SCOPED_TRACE(c.label);
    // Root reads files of mode 000: as root, such a row runs as nobody.
    bool as_nobody = c.prep == UNREADABLE && geteuid() == 0;
    if (as_nobody && run_shell("command -v setpriv").status != 0) {
      printf("skipped for root without setpriv: %s\n", c.label);
      continue;
    }
    std::string root = dir + "/row" + std::to_string(row++);
    ASSERT_EQ(mkdir(root.c_str(), 0700), 0);
    std::vector<user_file> all_files = c.files;
    if (c.prep == SPARSE) all_files.push_back({c.target, ""});
    write_user_files(root, all_files);
    prepare(c, root);
    std::map<std::string, std::string> before = fingerprints(root, all_files);
    std::string target = root + "/" + c.target;
    if (c.prep == UNREADABLE) {
      ASSERT_EQ(chmod(target.c_str(), 0), 0);
    }
    if (as_nobody) open_to_nobody(root, all_files, c.target);

    std::string command = NOBODY + STRMINE_BIN;
    for (const std::string& a : c.args) command += " " + a;
    run_result r = as_nobody ? run_shell(command, root) : run_strmine(c.args, root);

    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(c.where == STDOUT ? r.out : r.err, c.report);
    EXPECT_EQ(c.where == STDOUT ? r.err : r.out, "");
    if (c.prep == UNREADABLE) chmod(target.c_str(), 0600);
    EXPECT_EQ(fingerprints(root, all_files), before) << "a user's file changed";
    std::string log = root + "/progress.txt";
    if (!has_file(all_files, "progress.txt")) {
      if (c.progress_lines < 0) {
        EXPECT_FALSE(file_exists(log)) << "progress.txt was created";
      } else {
        std::vector<std::string> stages(FIRST_LINE_STAGES, FIRST_LINE_STAGES + c.progress_lines);
        expect_progress(log, stages, false);
      }
    }
    if (c.created != UNCHECKED) {
      std::vector<std::string> expected = user_tree(all_files, c.prep == FOLDER ? c.target : "");
      if (c.progress_lines >= 0 && !has_file(all_files, "progress.txt")) expected.push_back("progress.txt");
      expected.insert(expected.end(), c.created.begin(), c.created.end());
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(tree_of(root), expected);
    }
    if (c.prep == SPARSE) unlink(target.c_str());
  }
}

// ---- accepted init files ----

struct db_line {
  std::string path;
  std::string content;
  int minf;
  int maxf;
  std::string line;  // the init-file line, newline excluded; empty: "<path> <minf> <maxf>"
};

struct valid_case {
  const char* label;
  std::vector<db_line> lines;
  bool final_newline;
};

const std::string MANY = "abc\nabd\nxbc\nabc\nbca\n";

const valid_case VALID_CASES[] = {
    {"one database", {{"db.txt", MANY, 2, 3, ""}}, true},
    {"fourth field ignored", {{"db.txt", MANY, 2, 3, "db.txt 2 3 1 extra"}}, true},
    {"whitespace around the fields", {{"db.txt", MANY, 1, 4, "  \tdb.txt \t 1   +4  "}}, true},
    {"minf = maxf = 3", {{"db.txt", MANY, 3, 3, ""}}, true},
    // Bounds beyond the range of int mean "no bound": 4294967298 is 2 in the
    // low 32 bits, 4294967297 is 1.
    {"maxf beyond the range of int", {{"db.txt", MANY, 1, INT_MAX, "db.txt 1 4294967298"}}, true},
    {"minf beyond the range of int",
     {{"db.txt", MANY, INT_MAX, INT_MAX, "db.txt 4294967297 99999999999999999999999"}}, true},
    {"minf = maxf = 0 alone", {{"db.txt", MANY, 0, 0, ""}}, true},
    {"minf = maxf = 0 on a later line", {{"db.txt", MANY, 1, 5, ""}, {"neg.txt", "bc\nzz\n", 0, 0, ""}}, true},
    {"first minf 0 with later databases",
     {{"db.txt", MANY, 0, 5, ""}, {"b.txt", "ab\nbc\n", 1, 1, ""}, {"c.txt", "a\n", 0, 0, ""}}, true},
    {"databases in folders", {{"sub/words.txt", MANY, 1, 5, ""}, {"sub/deep/neg.txt", "ab\n", 0, 0, ""}}, true},
    // Lines and names of any length up to what the file system allows.
    {"line of 100 characters", {{"db.txt", MANY, 1, 5, "db.txt 1 5" + std::string(90, ' ')}}, true},
    {"99 characters before the newline", {{NAME95, MANY, 1, 5, ""}}, true},
    {"long line after a valid line",
     {{"db.txt", MANY, 1, 5, ""}, {"o.txt", "abc\n", 0, 0, "o.txt 0 0" + std::string(95, ' ')}}, true},
    {"scratch-file names of NAME_MAX bytes", {{NAME251, MANY, 1, 5, ""}, {"o.txt", "bc\n", 0, 0, ""}}, true},
    {"99 characters on a last line without newline",
     {{"db.txt", MANY, 1, 5, ""}, {NAME95, "abc\n", 1, 1, ""}}, false},
    {"last line without newline", {{"db.txt", MANY, 2, 5, ""}}, false},
};

std::string init_text(const valid_case& c) {
  std::string init;
  for (const db_line& l : c.lines) {
    if (l.line.empty()) init += l.path + " " + std::to_string(l.minf) + " " + std::to_string(l.maxf) + "\n";
    else init += l.line + "\n";
  }
  if (!c.final_newline) init.pop_back();
  return init;
}

TEST_F(CliTest, AcceptedInitFilesGiveTheReferenceResult) {
  int row = 0;
  for (const valid_case& c : VALID_CASES) {
    SCOPED_TRACE(c.label);
    std::string root = dir + "/row" + std::to_string(row++);
    ASSERT_EQ(mkdir(root.c_str(), 0700), 0);
    std::vector<user_file> files = {{"init.txt", init_text(c)}};
    std::vector<db_spec> dbs;
    for (const db_line& l : c.lines) {
      files.push_back({l.path, l.content});
      dbs.push_back({l.content, l.minf, l.maxf});
    }
    write_user_files(root, files);
    std::map<std::string, std::string> before = fingerprints(root, files);

    run_result r = run_strmine({"init.txt"}, root);

    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, brute_force(dbs));
    EXPECT_EQ(fingerprints(root, files), before) << "a user's file changed";
    expect_progress(root + "/progress.txt", stages_of_run((int)c.lines.size()), true);
    // Only the user's files and the log remain: no backing file, no merge.tmp.
    std::vector<std::string> expected = user_tree(files, "");
    expected.push_back("progress.txt");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(tree_of(root), expected);
  }
}

}  // namespace
