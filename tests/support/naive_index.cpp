#include "naive_index.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <random>

#include "globals.h"

std::string text_of_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + (char)SEPARATOR;
  return text + '\0';
}

std::string random_text(unsigned seed, const std::string& alphabet, int length) {
  assert(!alphabet.empty() && alphabet.find('\0') == std::string::npos);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> pick(0, (int)alphabet.size() - 1);
  std::string text;
  for (int k = 0; k < length; k++) text += alphabet[pick(rng)];
  return text + '\0';
}

static std::string byte_range(int from, int to) {
  std::string s;
  for (int c = from; c <= to; c++) s += (char)c;
  return s;
}

std::vector<sample_text> sample_texts() {
  struct family {
    const char* name;
    std::string alphabet;
    unsigned first_seed;
    std::vector<int> lengths;
  };
  const std::vector<int> lengths = {1, 2, 3, 5, 8, 13, 31, 32, 33, 64, 100, 255, 256, 300, 1000};
  const family families[] = {
      {"binary", "ab", 1, lengths},
      {"dna", "acgt", 101, lengths},
      {"bytes 2..255", byte_range(2, 255), 201, {1, 50, 254, 600, 2000}},
      {"lines of ab", "ab\x01", 301, lengths},
      {"lines of high bytes", "\x01\x80\xff", 401, {4, 40, 400}},
  };
  std::vector<sample_text> out;
  for (const family& f : families) {
    for (size_t k = 0; k < f.lengths.size(); k++) {
      unsigned seed = f.first_seed + (unsigned)k;
      out.push_back({std::string(f.name) + ", seed " + std::to_string(seed) + ", length " +
                         std::to_string(f.lengths[k]),
                     random_text(seed, f.alphabet, f.lengths[k])});
    }
  }
  for (int len = 1; len <= 50; len++)
    out.push_back({"'a' repeated " + std::to_string(len) + " times", std::string(len, 'a') + '\0'});
  out.push_back({"0xff repeated 2000 times", std::string(2000, '\xff') + '\0'});
  for (int c : {1, 2, (int)'a', 0x7f, 0x80, 0xff})
    out.push_back({"one byte " + std::to_string(c), std::string(1, (char)c) + '\0'});
  out.push_back({"lines ab, ab, b", text_of_lines({"ab", "ab", "b"})});
  return out;
}

// Orders suffixes of T by unsigned bytes; the unique closing 0 ends every
// comparison before the text does.
static bool suffix_less(const unsigned char* T, int x, int y) {
  while (T[x] == T[y]) {
    x++;
    y++;
  }
  return T[x] < T[y];
}

static int common_prefix(const unsigned char* T, int x, int y) {
  int l = 0;
  while (T[x + l] != 0 && T[x + l] == T[y + l]) l++;
  return l;
}

database* naive_database(const std::string& text) {
  assert(!text.empty() && text.find('\0') == text.size() - 1);
  const int padding = 8;
  database* D = (database*)calloc(1, sizeof(database));
  D->n = (int)text.size();
  D->T = (unsigned char*)calloc(D->n + padding, 1);
  memcpy(D->T, text.data(), D->n);
  D->SA = (int*)malloc(4 * D->n);
  D->lcp = (int*)malloc(4 * D->n);
  for (int k = 0; k < D->n; k++) D->SA[k] = k;
  std::sort(D->SA, D->SA + D->n, [D](int x, int y) { return suffix_less(D->T, x, y); });
  D->lcp[0] = 0;
  for (int k = 1; k < D->n; k++) D->lcp[k] = common_prefix(D->T, D->SA[k - 1], D->SA[k]);
  return D;
}

void add_result_arrays(database* D, unsigned char fill) {
  D->childtab = (child*)malloc(4 * D->n);
  D->sl = (int*)malloc(4 * D->n);
  D->sr = (int*)malloc(4 * D->n);
  memset(D->childtab, fill, 4 * D->n);
  memset(D->sl, fill, 4 * D->n);
  memset(D->sr, fill, 4 * D->n);
}

void release_naive_database(database* D) {
  void* arrays[] = {D->T, D->SA, D->lcp, D->a, D->b, D->c, D->sl, D->sr, D->childtab};
  for (void* p : arrays) free(p);
  free(D);
}

static naive_interval with_children(const database* D, int lb, int rb, int l) {
  naive_interval I = {lb, rb, l, {}};
  int start = lb;
  for (int k = lb + 1; k <= rb; k++) {
    if (D->lcp[k] == l) {
      I.children.push_back({start, k - 1});
      start = k;
    }
  }
  I.children.push_back({start, rb});
  return I;
}

std::vector<naive_interval> naive_intervals(const database* D) {
  const int* lcp = D->lcp;
  std::vector<naive_interval> out;
  for (int i = 0; i < D->n; i++) {
    int l = -1;  // minimum of lcp[i+1..j]
    // Widening j shrinks the minimum, so the intervals from i come outermost
    // last; collect them and reverse.
    std::vector<naive_interval> from_i;
    for (int j = i + 1; j < D->n; j++) {
      l = (l < 0) ? lcp[j] : std::min(l, lcp[j]);
      bool left_closed = (i == 0 || lcp[i] < l);
      bool right_closed = (j == D->n - 1 || lcp[j + 1] < l);
      if (left_closed && right_closed) from_i.push_back(with_children(D, i, j, l));
    }
    out.insert(out.end(), from_i.rbegin(), from_i.rend());
  }
  return out;
}

// Sign of the comparison of the suffix at SA[k], cut to |w| bytes, with w.
static int compare_prefix(const database* D, int k, const std::string& w) {
  const unsigned char* s = D->T + D->SA[k];
  for (size_t x = 0; x < w.size(); x++) {
    unsigned char c = (unsigned char)w[x];
    if (s[x] != c) return s[x] < c ? -1 : 1;  // the closing 0 is below every byte of w
  }
  return 0;
}

void naive_prefix_range(const database* D, const std::string& w, int* first, int* last) {
  assert(w.find('\0') == std::string::npos);
  int lo = 0, hi = D->n;  // first k whose cut suffix is >= w
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (compare_prefix(D, mid, w) < 0) lo = mid + 1;
    else hi = mid;
  }
  *first = lo;
  hi = D->n;  // first k whose cut suffix is > w
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (compare_prefix(D, mid, w) <= 0) lo = mid + 1;
    else hi = mid;
  }
  *last = lo - 1;
}
