// `make install` into a staging directory: the binary, the Slurm driver and
// the man page land under DESTDIR + prefix, the binary runs from there, the
// driver beside it, and man renders the page without a warning.
#include <sys/stat.h>

#include <string>

#include "test_support.h"

namespace {

using InstallTest = TempDirTest;

TEST_F(InstallTest, InstallsBinaryAndManPageUnderDestdirAndPrefix) {
  run_result install = run_shell(std::string("DESTDIR=") + dir + "/stage cmake --install " + STRMINE_BUILD_DIR +
                                 " --prefix /opt/sm");
  ASSERT_EQ(install.status, 0) << install.out << install.err;
  const std::string root = dir + "/stage/opt/sm";
  struct stat st;
  ASSERT_EQ(stat((root + "/bin/strmine").c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  run_result version = run_shell(root + "/bin/strmine --version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("strmine ") + STRMINE_VERSION + "\n");
  // The driver finds strmine beside it: without it there, it would stop at once.
  run_result driver = run_shell("PATH=/usr/bin:/bin " + root + "/bin/strmine-slurm --index i --output o nothing.ini");
  EXPECT_EQ(driver.err, "strmine-slurm: init file not readable: nothing.ini\n");
  const std::string page = root + "/share/man/man1/strmine.1";
  EXPECT_EQ(read_file(page), read_file(std::string(STRMINE_SOURCE_DIR) + "/doc/strmine.1"));

  if (run_shell("command -v man").status != 0) GTEST_SKIP() << "man is not installed (make test installs man-db)";
  run_result man = run_shell("MANWIDTH=80 man --warnings=w -l " + page);
  EXPECT_EQ(man.status, 0);
  EXPECT_EQ(man.err, "") << "man reports warnings";
  for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "OUTPUT", "FILES", "EXIT STATUS", "EXAMPLES"})
    EXPECT_NE(man.out.find(std::string("\n") + section + "\n"), std::string::npos) << section;
  for (const char* option : {"--help", "--version", "--threads", "--scratch-dir", "--log", "--progress", "--no-progress"})
    EXPECT_NE(man.out.find(option), std::string::npos) << option;
}

}  // namespace
