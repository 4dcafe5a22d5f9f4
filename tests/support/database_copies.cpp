/*
 * Writes a large database as shuffled copies of a small one and predicts the large run's output by
 * multiplying the count columns of the small run's. Copying and scaling meet only through numbers
 * the caller supplies: a database written k times pairs with a factor of k in its column. Scaling
 * works on a line, a whole string or two files read in step, so the file comparison holds one line
 * of each at a time.
 */
#include "database_copies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <numeric>
#include <random>

#include "test_support.h"

uint64_t write_copies(const std::string& path, const std::string& content, int k, unsigned seed) {
  std::vector<std::string> lines = database_lines(content);
  std::vector<size_t> order(lines.size());
  std::iota(order.begin(), order.end(), 0);
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) {
    ADD_FAILURE() << "cannot create " << path;
    return 0;
  }
  // The stream uses this buffer until fclose, so it must outlive f, and setvbuf has to come before
  // the first write.
  std::vector<char> buffer(1 << 20);
  setvbuf(f, buffer.data(), _IOFBF, buffer.size());
  uint64_t bytes = 0;
  for (int copy = 0; copy < k; copy++) {
    // Each copy has its own generator, but order keeps the previous copy's permutation, so a
    // copy's line order depends on all shuffles before it.
    std::mt19937 rng(seed * 7919u + (unsigned)copy);
    std::shuffle(order.begin(), order.end(), rng);
    for (size_t i : order) {
      fwrite(lines[i].data(), 1, lines[i].size(), f);
      fputc('\n', f);
      bytes += lines[i].size() + 1;
    }
  }
  // Read before fclose, after which f is invalid; fclose itself can still fail while flushing the
  // last block.
  bool failed = ferror(f) != 0;
  if (fclose(f) != 0 || failed) {
    ADD_FAILURE() << "cannot write " << path;
    return 0;
  }
  return bytes;
}

// Takes the last factors.size() tab-separated fields from right to left: "ab\t3\t5" with factors
// {2, 10} gives "ab\t6\t50". A missing or non-numeric field returns the unscaled line with "?"
// appended.
std::string scale_counts_line(const std::string& line, const std::vector<int>& factors) {
  std::vector<std::string> scaled(factors.size());
  size_t end = line.size();
  for (size_t j = factors.size(); j-- > 0;) {
    // At end 0, end - 1 would wrap round and rfind would search the whole line again.
    size_t tab = end == 0 ? std::string::npos : line.rfind('\t', end - 1);
    if (tab == std::string::npos) return line + "?";
    std::string field = line.substr(tab + 1, end - tab - 1);
    if (field.empty() || field.find_first_not_of("0123456789") != std::string::npos) return line + "?";
    scaled[j] = std::to_string(std::stoull(field) * (unsigned long long)factors[j]);
    end = tab;
  }
  std::string out = line.substr(0, end);
  for (const std::string& s : scaled) out += "\t" + s;
  return out;
}

std::string scale_counts(const std::string& output, const std::vector<int>& factors) {
  std::string out;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    out += scale_counts_line(output.substr(start, end - start), factors) + "\n";
    start = end + 1;
  }
  return out;
}

std::string compare_scaled_files(const std::string& want_path, const std::string& got_path,
                                 const std::vector<int>& factors, uint64_t* lines) {
  std::ifstream want(want_path, std::ios::binary), got(got_path, std::ios::binary);
  *lines = 0;
  if (!want) return "cannot read " + want_path;
  if (!got) return "cannot read " + got_path;
  std::string w, g;
  for (;;) {
    bool more_w = (bool)std::getline(want, w), more_g = (bool)std::getline(got, g);
    if (!more_w && !more_g) {
      // getline takes a last line without its newline as a whole one
      if (*lines > 0) {
        // The failed getline left failbit set, which would make seekg fail.
        got.clear();
        got.seekg(-1, std::ios::end);
        if (got.get() != '\n') return "the output does not end with a newline";
      }
      return "";
    }
    std::string where = "line " + std::to_string(*lines + 1) + ": ";
    if (!more_w) return where + "unexpected \"" + g + "\" after the end of the expected output";
    if (!more_g) return where + "the output ends; expected \"" + w + "\"";
    if (!factors.empty()) w = scale_counts_line(w, factors);
    if (w != g) return where + "expected \"" + w + "\", got \"" + g + "\"";
    ++*lines;
  }
}
