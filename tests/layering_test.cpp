// The layers of src/ depend downward only: no source of a layer includes a
// header of a layer above it, so each layer's library links only those below.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>

namespace {

// Each layer's rank: a layer may include its own headers and those of lower ranks.
// ranges and crossdb stand side by side: neither includes the other.
const std::map<std::string, int> RANK = {{"base", 0},    {"index", 1},  {"ranges", 2},
                                         {"crossdb", 2}, {"output", 3}, {"app", 4}};

TEST(Layering, EveryIncludePointsToTheSameLayerOrBelow) {
  namespace fs = std::filesystem;
  const std::regex include("^#include \"([a-z]+)/[^\"]+\"");
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(STRMINE_SOURCE_DIR) / "src")) {
    if (!entry.is_regular_file()) continue;
    const std::string layer = entry.path().parent_path().filename().string();
    ASSERT_TRUE(RANK.count(layer)) << entry.path() << " lies outside every layer";
    files++;
    std::ifstream in(entry.path());
    std::string line;
    for (int number = 1; std::getline(in, line); number++) {
      std::smatch m;
      if (!std::regex_search(line, m, include)) continue;
      const std::string to = m[1];
      ASSERT_TRUE(RANK.count(to)) << entry.path() << ":" << number << " includes outside the layers: " << line;
      bool allowed = to == layer || RANK.at(to) < RANK.at(layer);
      EXPECT_TRUE(allowed) << entry.path() << ":" << number << " (" << layer << ") includes " << to << ": " << line;
    }
  }
  EXPECT_GT(files, 40);
}

}  // namespace
