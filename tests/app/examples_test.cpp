// The worked example of genome collections in README.md: the command it
// shows, run on a copy of the files of examples/, prints exactly the lines
// shown after it.
#include <string>

#include "test_support.h"

namespace {

using ExamplesTest = TempDirTest;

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

TEST_F(ExamplesTest, GenomeCollectionPrintsWhatReadmeShows) {
  const std::string source = STRMINE_SOURCE_DIR;
  const std::string shown = shown_after(read_file(source + "/README.md"), GENOMES_COMMAND);
  ASSERT_NE(shown, "") << "README.md shows no output after: " << GENOMES_COMMAND;
  const std::string examples = source + "/examples";
  ASSERT_EQ(run_shell("cp -R " + examples + "/genomes " + examples + "/genomes.txt " + examples + "/genomes.ini .")
                .status,
            0);
  run_result r = run_strmine({"--both-strands", "--closed", "--min-length", "20", "--samples", "genomes.ini"}, dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, shown);
}

}  // namespace
