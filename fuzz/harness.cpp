/*
 * Creates the process's scratch directory and has an exit handler remove it; the handler takes no
 * argument and finds the path in scratch_dir, which holds one path only.
 */
#include "harness.h"

#include <ftw.h>
#include <stdlib.h>
#include <stdio.h>
#include <unistd.h>

static std::string scratch_dir;

static int remove_entry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

// FTW_DEPTH gives each directory after its contents, so remove finds it empty.
void remove_tree(const std::string& path) { nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS); }

static void remove_scratch_dir() { remove_tree(scratch_dir); }

std::string make_scratch_dir(const char* target) {
  for (const char* parent : {"/dev/shm", "/tmp"}) {
    std::string templ = std::string(parent) + "/strmine-" + target + "-XXXXXX";
    if (mkdtemp(&templ[0]) == NULL) continue;
    scratch_dir = templ;
    atexit(remove_scratch_dir);
    return scratch_dir;
  }
  harness_failed("mkdtemp");
}

void harness_failed(const char* what) {
  fprintf(stderr, "fuzz harness: ");
  perror(what);
  abort();
}
