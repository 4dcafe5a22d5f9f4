// Sort-only baseline for the benchmarks: reads a file and builds its suffix
// array with divsufsort, nothing else.
#include <divsufsort.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 1;
  }
  FILE* f = fopen(argv[1], "rb");
  if (f == NULL) {
    perror(argv[1]);
    return 1;
  }
  fseek(f, 0, SEEK_END);
  long size = ftell(f);
  fseek(f, 0, SEEK_SET);
  std::vector<unsigned char> text(size + 1, 0);
  if (fread(text.data(), 1, size, f) != (size_t)size) {
    perror(argv[1]);
    return 1;
  }
  fclose(f);
  std::vector<saidx_t> sa(size + 1);
  if (divsufsort(text.data(), sa.data(), size + 1) != 0) {
    fprintf(stderr, "divsufsort failed\n");
    return 1;
  }
  printf("%d\n", (int)sa[size / 2]);
  return 0;
}
