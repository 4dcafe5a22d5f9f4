// strmine [OPTIONS] INITFILE: prints every substring of the first database
// whose line frequency lies in the range of every database of the init file.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "app/driver.h"
#include "base/run_end.h"
#include "app/options.h"

// A closed standard input or error would be taken by the first file the run
// opens: /dev/null holds their place. A closed standard output would lose
// the result, so the run does not start.
static void check_standard_descriptors() {
  for (int fd = 0; fd <= 2; fd++) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    if (fd == 1) {
      if (fcntl(2, F_GETFD) != -1) fputs("standard output is closed\n", stderr);
      _exit(1);
    }
    if (open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd) _exit(1);
  }
}

int main(int argc, char** argv) {
  check_standard_descriptors();
  run_settings settings;
  const char* initfile = parse_options(argc, argv, &settings);
  install_run_end_handlers();
  if (settings.command == COMMAND_INDEX) build_index(settings, initfile);
  else if (settings.command == COMMAND_MATCH) match_database(settings, initfile);
  else run_init_file(settings, initfile);
  return 0;
}
