// The memory a run needs at its peak, the choice to work from the scratch
// files, and the note that tells it.
#include <cstdint>
#include <vector>

#include "app/memory_plan.h"
#include "test_support.h"

namespace {

run_settings on_threads(int threads) {
  run_settings s;
  s.threads = threads;
  return s;
}

TEST(MemoryPlan, NeedOfTheLargestStage) {
  const int64_t M = 1000000;
  const struct {
    const char* label;
    std::vector<int64_t> sizes;
    int threads;
    int64_t need;
  } cases[] = {
      // one database: its correction terms, C and the string numbers, 8
      // bytes per position, the rank directory (32 bytes per 192 positions,
      // on 2 MiB pages) and with threads the tables of the parts (2 bytes per
      // position)
      {"one", {100 * M}, 1, 818763848},
      {"one_threads", {100 * M}, 8, 1018763850},
      // a later one: the correction terms of the first database; the
      // matching's copy of its text and its inverse suffix array (5 bytes
      // per position) need less
      {"two", {100 * M, 10 * M}, 1, 818763848},
      {"three", {100 * M, 10 * M, 30 * M}, 4, 1018763850},
      // a later database far larger than the first: its correction terms
      {"large_later", {M, 100 * M}, 2, 1018763850},
      // a tiny run on many threads: the output windows
      {"tiny", {10, 10}, 16, 2 * 16 * (1 << 20)},
      {"tiny_many_threads", {10}, 64, 2 * 32 * (1 << 20)},
  };
  for (const auto& c : cases) EXPECT_EQ(memory_need(c.sizes, on_threads(c.threads)), c.need) << c.label;
}

TEST(MemoryPlan, WorksFromFilesOnlyWhenTheNeedIsAboveTheBudget) {
  const struct {
    memory_plan p;
    bool from_files;
  } cases[] = {
      {{1000, 1001}, false}, {{1000, 1000}, false}, {{1001, 1000}, true},
      {{1, 0}, true},        {{INT64_MAX - 1, INT64_MAX}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(works_from_files(c.p), c.from_files) << c.p.need << " " << c.p.budget;
}

TEST(MemoryPlan, Note) {
  EXPECT_EQ(memory_note({21000000000, 15250000000}),
            "note: the run needs about 21.0 GB of memory, 15.2 GB are available; it will work from the scratch "
            "files and be slower");
  EXPECT_EQ(memory_note({160000000, 0}),
            "note: the run needs about 0.16 GB of memory, 0.0 GB are available; it will work from the scratch "
            "files and be slower");
}

}  // namespace
