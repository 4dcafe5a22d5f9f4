/*
 * Makes small texts, indexes them by direct comparison and answers interval and prefix questions
 * from that index. Text builders append one closing 0, which naive_database requires; it sorts the
 * suffixes, derives the lcp values and puts both in heap arrays. result_database then adds
 * navigation arrays and has the real stages fill them. An LCP array moved into a file must go
 * through release_lcp_file before release_naive_database, which passes every remaining array to
 * free.
 */
#include "naive_index.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <random>

#include "childtab.h"
#include "base/mapping.h"
#include "base/scratch_file.h"
#include "index/text.h"
#include "suffixlinks.h"

std::string text_of_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + (char)SEPARATOR;
  return text + '\0';
}

// A last line without a newline gets no SEPARATOR here, unlike in text_of_lines.
std::string database_text(const std::string& content) {
  std::string text = content;
  for (char& ch : text)
    if (ch == '\n') ch = (char)SEPARATOR;
  return text + '\0';
}

std::vector<int> naive_string_numbers(const std::string& content) {
  std::vector<int> word;
  int seen = 0;
  for (char ch : content) {
    // The number is stored before counting, so a newline belongs to the line it ends: "a\nb" gives
    // 0, 0, 1, 1.
    word.push_back(seen);
    if (ch == '\n') seen++;
  }
  word.push_back(seen);  // the closing 0
  return word;
}

std::string random_bytes(unsigned seed, const std::string& alphabet, int length) {
  assert(!alphabet.empty());
  std::mt19937 rng(seed);
  // The standard fixes the output of mt19937 but not how this distribution maps it, so a seed
  // repeats its bytes only with the same standard library.
  std::uniform_int_distribution<int> pick(0, (int)alphabet.size() - 1);
  std::string bytes;
  for (int k = 0; k < length; k++) bytes += alphabet[pick(rng)];
  return bytes;
}

std::string random_text(unsigned seed, const std::string& alphabet, int length) {
  assert(alphabet.find('\0') == std::string::npos);
  return random_bytes(seed, alphabet, length) + '\0';
}

// length_bound must be above 0. Seed 7, step 3 and bound 5 give lengths 2, 0, 3, so empty lines
// occur too.
std::string random_lines(unsigned seed, const std::string& alphabet, int lines, int length_step,
                         int length_bound) {
  std::vector<std::string> v;
  for (int k = 0; k < lines; k++)
    v.push_back(random_bytes(seed * 31 + k, alphabet, (seed + length_step * k) % length_bound));
  return text_of_lines(v);
}

std::vector<random_case> random_cases(const std::vector<alphabet_kind>& kinds, const std::vector<int>& lengths,
                                      unsigned multiplier) {
  std::vector<random_case> out;
  for (const alphabet_kind& kind : kinds)
    for (int len : lengths) {
      // Kinds with equally long alphabets get the same seed at a given length, and so draw the
      // same sequence of alphabet positions.
      unsigned seed = multiplier * (unsigned)len + (unsigned)kind.alphabet.size();
      out.push_back({std::string(kind.label) + ", length " + std::to_string(len) + ", seed " + std::to_string(seed),
                     random_bytes(seed, kind.alphabet, len), seed});
    }
  return out;
}

static std::string byte_range(int from, int to) {
  std::string s;
  // The counter is an int so that the loop ends when to is 255; an unsigned char would wrap to 0.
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
  // With one repeated byte the suffixes sort shortest first and their lcp values run 0, 0, 1, 2,
  // ..., which nests the intervals as deeply as the length allows.
  for (int len = 1; len <= 50; len++)
    out.push_back({"'a' repeated " + std::to_string(len) + " times", std::string(len, 'a') + '\0'});
  out.push_back({"0xff repeated 2000 times", std::string(2000, '\xff') + '\0'});
  for (int c : {1, 2, (int)'a', 0x7f, 0x80, 0xff})
    out.push_back({"one byte " + std::to_string(c), std::string(1, (char)c) + '\0'});
  out.push_back({"lines ab, ab, b", text_of_lines({"ab", "ab", "b"})});
  return out;
}

std::vector<int> naive_suffix_array(const std::vector<unsigned char>& x) {
  std::vector<int> sa(x.size());
  std::iota(sa.begin(), sa.end(), 0);
  // No two suffixes have the same length, so none compare equal and the unstable sort still has
  // just one result.
  std::sort(sa.begin(), sa.end(), [&x](int i, int j) {
    return std::lexicographical_compare(x.begin() + i, x.end(), x.begin() + j, x.end());
  });
  return sa;
}

std::vector<int> naive_lcp(const std::vector<unsigned char>& x, const std::vector<int>& sa) {
  std::vector<int> lcp(sa.size(), 0);
  for (size_t k = 1; k < sa.size(); k++) {
    size_t i = sa[k - 1], j = sa[k];
    while (i < x.size() && j < x.size() && x[i] == x[j]) i++, j++;
    lcp[k] = (int)(i - sa[k - 1]);
  }
  return lcp;
}

database* naive_database(const std::string& text) {
  assert(!text.empty() && text.find('\0') == text.size() - 1);
  const int padding = 8;
  database* D = new database();
  D->db_name = "later";
  name_scratch_files(run_settings{}, D);
  D->n = (int)text.size();
  // calloc also zeroes the padding, so a read of up to 8 bytes past the text finds zeros.
  D->T.at = calloc(D->n + padding, 1);
  memcpy(D->T, text.data(), D->n);
  const std::vector<unsigned char> x(text.begin(), text.end());
  const std::vector<int> sa = naive_suffix_array(x), lcp = naive_lcp(x, sa);
  D->SA.at = malloc(4 * D->n);
  D->lcp.at = malloc(4 * D->n);
  memcpy(D->SA, sa.data(), 4 * D->n);
  memcpy(D->lcp, lcp.data(), 4 * D->n);
  return D;
}

void add_result_arrays(database* D, unsigned char fill) {
  D->childtab.at = malloc(4 * D->n);
  D->sl.at = malloc(4 * D->n);
  D->sr.at = malloc(4 * D->n);
  memset(D->childtab, fill, 4 * D->n);
  memset(D->sl, fill, 4 * D->n);
  memset(D->sr, fill, 4 * D->n);
}

// Arrays that were never set are null, which free ignores. A mapped array must not reach this
// loop, since it did not come from malloc.
void release_naive_database(database* D) {
  void* arrays[] = {D->T.at, D->SA.at, D->lcp.at, D->a.at, D->b.at, D->c.at, D->sl.at, D->sr.at, D->childtab.at};
  for (void* p : arrays) free(p);
  delete D;
}

database* result_database(const std::string& text) {
  database* D = naive_database(text);
  // Every entry starts as 0xA5A5A5A5, a negative int, so one that a stage leaves unwritten does
  // not pass for a plausible 0.
  add_result_arrays(D, 0xA5);
  create_childtab(D, run_settings());
  calculate_suffixlinks(D, run_settings());
  return D;
}

void back_array_by_file(mapped_file* f, int64_t bytes) {
  // Mapping replaces f->at, so the heap pointer is kept aside until its bytes are copied. The
  // shared mapping carries the copy into the file, where it outlasts an unmap.
  void* heap = f->at;
  f->at = nullptr;
  create_backing(f, bytes);
  map_backing(f, MAP_SHARED);
  memcpy(f->at, heap, bytes);
  free(heap);
}

void back_lcp_by_file(database* D) { back_array_by_file(&D->lcp, 4 * (int64_t)D->n); }

void release_lcp_file(database* D) {
  remove_backing(&D->lcp);
}

// Cuts [lb..rb] before each k whose lcp equals l. For bounds 0..3, l = 0 and lcp[1..3] = 0, 1, 0
// the children are [0..0], [1..2] and [3..3]. lcp[lb] is skipped because it compares with the
// suffix left of the interval.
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
      // An interval counts only if it cannot grow on either side without lowering l. With lcp = 0,
      // 0, 1, i = 0 rejects j = 1, because lcp[2] is not below 0, and accepts the root [0..2]; i =
      // 1 then yields [1..2] with l = 1.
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
  // A 0 in w could match the closing 0 and lead compare_prefix past the end of the text.
  assert(w.find('\0') == std::string::npos);
  int lo = 0, hi = D->n;  // first k whose cut suffix is >= w
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (compare_prefix(D, mid, w) < 0) lo = mid + 1;
    else hi = mid;
  }
  *first = lo;
  // lo stays where the first search ended, as everything before it is below w. For text "aa" and
  // its closing 0, w = "a" gives 1..2, while w = "b" gives first 3 and last 2, an empty range. An
  // empty w matches all positions.
  hi = D->n;  // first k whose cut suffix is > w
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (compare_prefix(D, mid, w) <= 0) lo = mid + 1;
    else hi = mid;
  }
  *last = lo - 1;
}
