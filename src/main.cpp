// strmine INITFILE: prints every substring of the first database whose line
// frequency lies in the range of every database of the init file.
#include <cstdio>

#include "driver.h"
#include "globals.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    printf("Usage: %s <initfile>\n", argv[0]);
    printf("initfile should contain one line for each database\n");
    printf("lines are formatted as follows: <filename> <minf> <maxf>\n");
    return 1;
  }
  check_inifile_names(argv[1]);
  print_progress("");
  parse_inifile(argv[1]);
  finish_progress();
  return 0;
}
