// The closed output with its frequencies, through the program: its passes
// split the result's positions over threads, so it is compared with the
// brute-force reference on one thread, a few, and so many that the
// stretches are a few dozen positions long.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

TEST_F(TempDirTest, ClosedOutputIsTheReferenceOnAnyNumberOfThreads) {
  output_options o;
  o.closed = true;
  o.counts = true;
  std::vector<db_spec> dbs = {{random_lines_of_size(15000, "acgt", 11), 3, 1000000},
                              {random_lines_of_size(10000, "acgt", 111), 0, 4}};
  write_run(dbs);
  const std::string want = brute_force(dbs, o);
  ASSERT_GT(newline_count(want), 1000) << "the case should select many substrings";
  for (int threads : {1, 3, 256}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    std::vector<std::string> args = output_arguments(o);
    args.insert(args.end(), {"--threads", std::to_string(threads), "init.txt"});
    run_result r = run_strmine(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, want);
  }
}
