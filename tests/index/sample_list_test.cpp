// List files of samples: grouping, paths relative to the list, comments,
// and every bad list reported with the list and the line.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "index/sample_list.h"
#include "test_support.h"

// Each sample as "name=path,path".
static std::vector<std::string> shown(const sample_list& list) {
  std::vector<std::string> out;
  for (const list_sample& s : list.samples) {
    std::string line = s.name + "=";
    // The comma goes before every path but the first, so a sample with one file shows as
    // "g1=lists/a.fa.gz".
    for (size_t k = 0; k < s.files.size(); k++) line += (k ? "," : "") + s.files[k].path;
    out.push_back(line);
  }
  return out;
}

TEST(SampleList, GroupsFilesByNameInListOrder) {
  const std::string text =
      "# samples of the study\n"
      "g1 a.fa.gz\n"
      "\n"
      "  g2\tb_1.fq   # a trailing word is not a comment\n";
  sample_list list;
  // A '#' opens a comment only as the first character after leading blanks. Later in a line it
  // counts as further words, so the last line of this text is refused.
  EXPECT_NE(parse_sample_list(text, "lists/s.txt", 10, &list), "");
  const std::string good =
      "# samples of the study\n"
      "g1 a.fa.gz\n"
      "\n"
      "  g2\tb_1.fq\r\n"
      "g3 /abs/c.fa\n"
      "g2 b_2.fq\n"
      "   # indented comment\n";
  ASSERT_EQ(parse_sample_list(good, "lists/s.txt", 10, &list), "");
  // Samples stand in the order of their first line, so g2 comes before g3 although its second file
  // is listed after it. Relative paths get the list's directory in front, absolute ones stay as
  // they are, and the carriage return after b_1.fq is gone. The exact comparison also shows that
  // nothing of the refused text remains in the reused list.
  EXPECT_EQ(shown(list), (std::vector<std::string>{"g1=lists/a.fa.gz", "g2=lists/b_1.fq,lists/b_2.fq",
                                                    "g3=/abs/c.fa"}));
  EXPECT_EQ(list.samples[1].files[1].line, 6);
  ASSERT_EQ(parse_sample_list("x y.fa\n", "s.txt", 10, &list), "");
  EXPECT_EQ(shown(list), std::vector<std::string>{"x=y.fa"}) << "a list in the working directory";
}

// The limit counts distinct names: with a maximum of 2, the third name is refused on its own line.
// A repeated path is an error even within one sample, and the message gives both lines. A list
// without samples has no line to blame, so its message carries none.
TEST(SampleList, ReportsEveryBadLineWithItsNumber) {
  const struct {
    const char* label;
    const char* text;
    int64_t max_samples;
    const char* fault;
  } cases[] = {
      {"a name alone", "a x.fa\nb\n", 10, "line 2: expected <name> <path>"},
      {"a name with a blank", "my sample x.fa\n", 10,
       "line 1: expected <name> <path>, found more (names and paths hold no whitespace)"},
      {"a colon in a name", "a x.fa\nb:1 y.fa\n", 10, "line 2: sample name holds ':' or '|': b:1"},
      {"a bar in a name", "a|b x.fa\n", 10, "line 1: sample name holds ':' or '|': a|b"},
      {"a file under two names", "a x.fa\nb y.fa\nc x.fa\n", 10, "line 3: file listed twice: x.fa (first on line 1)"},
      {"a file twice in one sample", "a x.fa\na x.fa\n", 10, "line 2: file listed twice: x.fa (first on line 1)"},
      {"too many samples", "a x\nb y\nc z\n", 2, "line 3: more samples than the index type holds (2)"},
      {"no samples", "# nothing\n\n", 10, "the list names no sample"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    sample_list list;
    EXPECT_EQ(parse_sample_list(c.text, "s.txt", c.max_samples, &list), c.fault);
  }
  sample_list list;
  EXPECT_EQ(parse_sample_list("a x\na y\nb z\n", "s.txt", 2, &list), "") << "a repeated name is no new sample";
}

// In a child process: the list is checked; only a report ends it.
static void check_reporting(const char* list) {
  // The report goes to a file so that the parent can compare it exactly after the child has ended.
  // Mode "w" empties the file, so no report of an earlier case is left in it.
  if (freopen("stderr.txt", "w", stderr) == NULL) abort();
  check_sample_list(list);
  // Reached only when the check returns, so exit code 0 stands for a sound list.
  exit(0);
}

class SampleListFiles : public TempDirTest {};

// The listed paths are relative to d, where the list lies, so reports show them as d/gone.fa. An
// empty file is accepted as long as another file of its sample has sequence. The paths d/a.fa and
// d/./a.fa differ as text, so comparing strings alone would not find that they are one file.
TEST_F(SampleListFiles, ChecksTheListedFilesBeforeTheRun) {
  ASSERT_EQ(mkdir("d", 0700), 0);
  write_file("d/a.fa", ">a\nAC\n");
  write_file("d/empty.fa", "");
  write_file("d/b.fa", ">b\nGT\n");
  const struct {
    const char* label;
    const char* list;
    const char* report;  // "" when sound
  } cases[] = {
      {"sound, an empty file beside a full one", "s1 a.fa\ns2 b.fa\ns2 empty.fa\n", ""},
      {"missing file", "s1 a.fa\ns2 gone.fa\n",
       "bad sample list d/l.txt: line 2: preprocess: d/gone.fa: No such file or directory\n"},
      {"a directory", "s1 .\n", "bad sample list d/l.txt: line 1: preprocess: d/.: Is a directory\n"},
      {"a sample with no sequence", "s1 a.fa\ns2 empty.fa\n",
       "bad sample list d/l.txt: line 2: sample s2 has no sequence\n"},
      {"one file under two paths", "s1 a.fa\ns2 ./a.fa\n",
       "bad sample list d/l.txt: line 2: file listed twice: d/./a.fa (first on line 1)\n"},
      {"a bad name", "s:1 a.fa\n", "bad sample list d/l.txt: line 1: sample name holds ':' or '|': s:1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    write_file("d/l.txt", c.list);
    // An empty report has a zero as its first character and expects exit code 0; any other expects
    // 1. The empty pattern accepts whatever the child prints, as the text is compared through the
    // file below.
    EXPECT_EXIT(check_reporting("d/l.txt"), testing::ExitedWithCode(c.report[0] ? 1 : 0), "");
    EXPECT_EQ(read_file("stderr.txt"), c.report);
  }
  // When the list itself cannot be opened, the report names it directly, without the "bad sample
  // list" prefix or a line number.
  EXPECT_EXIT(check_reporting("d/none.txt"), testing::ExitedWithCode(1), "");
  EXPECT_EQ(read_file("stderr.txt"), "preprocess: d/none.txt: No such file or directory\n");
}
