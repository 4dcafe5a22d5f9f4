// The binary under valgrind's memcheck: complete runs read no undefined or
// freed memory, touch nothing outside their blocks and leave no heap block
// behind, and still give the brute-force result.
#include <string>
#include <vector>

#include "test_support.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
const bool SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
const bool SANITIZED = true;
#else
const bool SANITIZED = false;
#endif
#else
const bool SANITIZED = false;
#endif

class Valgrind : public TempDirTest {};

TEST_F(Valgrind, CompleteRunsHaveNoMemoryErrorAndNoLeak) {
  if (SANITIZED) GTEST_SKIP() << "valgrind cannot run a binary built with AddressSanitizer";
  if (run_shell("command -v valgrind").status != 0) GTEST_SKIP() << "valgrind is not installed";
  const std::vector<std::vector<db_spec>> runs = {
      {{"abab\nba\nbab\nab\naab\n", 2, 4}, {"ab\nbb\nba\n", 0, 1}},
      {{"acgtac\ngtta\ncagt\nacga\n", 1, 3}, {"ttt\nacg\n", 0, 0}, {"gta\ncag\nac\n", 1, 3}},
  };
  for (size_t k = 0; k < runs.size(); k++) {
    SCOPED_TRACE("run " + std::to_string(k));
    write_run(runs[k]);
    run_result r = run_shell(std::string("exec valgrind -q --error-exitcode=99 --leak-check=full "
                                         "--show-leak-kinds=all --errors-for-leak-kinds=all ") +
                             STRMINE_BIN + " init.txt");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "") << "valgrind's report";
    EXPECT_EQ(r.out, brute_force(runs[k]));
  }
}

}  // namespace
