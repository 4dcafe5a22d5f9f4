// The worked examples of README.md, run on a copy of the files of
// examples/: the genome collections' command prints exactly the lines shown
// after it, and the match jobs under GNU parallel give what one run prints.
#include <initializer_list>
#include <string>

#include "test_support.h"

namespace {

using ExamplesTest = TempDirTest;

const char* const PARALLEL_LINE = "thread (in `examples/`, with `demo.ini` of the Example):\n\n";
const char* const GENOMES_COMMAND =
    "    $ cd examples && ../build/strmine --both-strands --closed --min-length 20 --samples genomes.ini\n";

// The lines indented by four blanks right after the line LINE of TEXT, up to
// the first other line, without their indent; empty when TEXT lacks LINE.
std::string shown_after(const std::string& text, const std::string& line) {
  const size_t at = text.find(line);
  if (at == std::string::npos) return "";
  std::string shown;
  for (size_t k = at + line.size(); text.compare(k, 4, "    ") == 0;) {
    const size_t end = text.find('\n', k);
    if (end == std::string::npos) break;
    shown += text.substr(k + 4, end + 1 - (k + 4));
    k = end + 1;
  }
  return shown;
}

const std::string SOURCE = STRMINE_SOURCE_DIR;

std::string readme_after(const std::string& line) { return shown_after(read_file(SOURCE + "/README.md"), line); }

// Copies the named files and folders of examples/ into the working
// directory; the status of cp.
int copy_examples(std::initializer_list<const char*> names) {
  std::string command = "cp -R";
  for (const char* name : names) command += " " + shell_quote(SOURCE + "/examples/" + name);
  return run_shell(command + " .").status;
}

TEST_F(ExamplesTest, GenomeCollectionPrintsWhatReadmeShows) {
  const std::string shown = readme_after(GENOMES_COMMAND);
  ASSERT_NE(shown, "") << "README.md shows no output after: " << GENOMES_COMMAND;
  ASSERT_EQ(copy_examples({"genomes", "genomes.txt", "genomes.ini"}), 0);
  run_result r = run_strmine({"--both-strands", "--closed", "--min-length", "20", "--samples", "genomes.ini"}, dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, shown);
}

TEST_F(ExamplesTest, ParallelMatchJobsGiveWhatOneRunPrints) {
  if (run_shell("command -v parallel").status != 0)
    GTEST_SKIP() << "GNU parallel is not installed (scripts/install-deps.sh installs parallel)";
  const std::string commands = readme_after(PARALLEL_LINE);
  ASSERT_NE(commands, "") << "README.md shows no commands after: " << PARALLEL_LINE;
  ASSERT_EQ(copy_examples({"actives.txt", "inactives.txt", "demo.ini"}), 0);
  const run_result jobs = run_shell("PATH=" + shell_quote(STRMINE_BUILD_DIR) + ":\"$PATH\"\n" + commands, dir);
  ASSERT_EQ(jobs.status, 0) << jobs.err;
  const run_result one = run_strmine({"demo.ini"}, dir);
  ASSERT_EQ(one.status, 0) << one.err;
  ASSERT_NE(one.out, "");
  EXPECT_EQ(read_file("motifs.txt"), one.out);
}

}  // namespace
