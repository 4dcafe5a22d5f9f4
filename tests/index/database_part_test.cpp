// Parts of a database: the parts of N cut the text read from the whole
// database at sample boundaries into N stretches of nearly equal numbers of
// samples, which together give the whole text and its samples again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/accounting.h"
#include "index/database.h"
#include "index/database_part.h"
#include "index/read_database.h"
#include "index/text.h"
#include "test_support.h"

namespace {

// What a read or cut database holds: its text without the terminator, the
// sample of every string, and its counts.
struct held {
  std::string text;
  std::vector<int> sample_of;  // empty: every string its own sample
  int strings, samples;
};

held read_whole_or_part(const std::string& name, const run_settings& s, int k, int n) {
  database D;
  D.db_name = name;
  name_scratch_files(s, &D);
  read_database(name.c_str(), &D, s, false);
  if (n > 0) keep_database_part(&D, k, n);
  held h = {std::string((const char*)D.T.data(), (size_t)D.n - 1), {}, D.strings, D.samples};
  EXPECT_EQ(D.T[D.n - 1], 0) << "the terminator";
  EXPECT_EQ(D.T.bytes, text_file_bytes(D.n));
  if (strings_grouped(&D)) {
    EXPECT_EQ(D.sample_of.bytes, idx_bytes(D.strings));
    h.sample_of = ints_of(read_file(D.sample_of.name));
  }
  unmap_backing(&D.T);
  remove_backing(&D.T);
  if (strings_grouped(&D)) remove_backing(&D.sample_of);
  EXPECT_EQ(curmem, 0);
  return h;
}

// The strings of the text, each with its SEPARATOR (the last one of a plain
// file may have none).
std::vector<std::string> strings_of(const std::string& text) {
  std::vector<std::string> out;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find((char)SEPARATOR, at);
    end = end == std::string::npos ? text.size() : end + 1;
    out.push_back(text.substr(at, end - at));
    at = end;
  }
  return out;
}

int sample_of(const held& h, size_t string) { return h.sample_of.empty() ? (int)string : h.sample_of[string]; }

struct part_case {
  const char* label;
  std::vector<std::pair<const char*, const char*>> files;
  const char* database;
  bool both_strands;
  const char* break_at;
};

TEST_F(TempDirTest, PartsAreStretchesOfWholeSamples) {
  const part_case cases[] = {
      {"lines, the last without newline", {{"d", "ab\n\ncab\nb\nbca"}}, "d", false, ""},
      {"one line", {{"d", "abc\n"}}, "d", false, ""},
      {"FASTA", {{"d", ">x\nAC\nGT\n>y\nA\n>z\nCCA\n>w\nT\n"}}, "d", false, ""},
      {"FASTQ with both strands", {{"d", "@a\nACG\n+\nIII\n@b\nTT\n+\nII\n@c\nGA\n+\nII\n"}}, "d", true, ""},
      {"lines broken at N", {{"d", "ANC\nNNA\nC\nGNNT\n"}}, "d", false, "N"},
      {"list of samples of several files",
       {{"a.fa", ">r\nAC\n>s\nGG\n"}, {"b1", "TA\nC\n"}, {"b2", ">t\nA\n"}, {"c", "GNA\n"},
        {"list", "a a.fa\nb b1\nc c\nb b2\n"}},
       "@list", true, "N"},
  };
  for (const part_case& c : cases) {
    for (const auto& f : c.files) write_file(f.first, f.second);
    run_settings s;
    s.both_strands = c.both_strands;
    s.break_at = c.break_at;
    const held whole = read_whole_or_part(c.database, s, 0, 0);
    const std::vector<std::string> strings = strings_of(whole.text);
    ASSERT_EQ((int)strings.size(), whole.strings) << c.label;
    for (int n : {1, 2, 3, 8, 20}) {
      std::string joined;
      int samples = 0;
      for (int k = 1; k <= n; k++) {
        SCOPED_TRACE(std::string(c.label) + ", part " + std::to_string(k) + " of " + std::to_string(n));
        const held part = read_whole_or_part(c.database, s, k, n);
        const int first = (int)((long long)whole.samples * (k - 1) / n), end = (int)((long long)whole.samples * k / n);
        std::string want;
        std::vector<int> want_samples;
        for (size_t j = 0; j < strings.size(); j++) {
          if (sample_of(whole, j) < first || sample_of(whole, j) >= end) continue;
          want += strings[j];
          want_samples.push_back(sample_of(whole, j) - first);
        }
        EXPECT_EQ(part.text, want);
        EXPECT_EQ(part.samples, end - first);
        EXPECT_EQ(part.strings, (int)want_samples.size());
        if (!whole.sample_of.empty()) {
          EXPECT_EQ(part.sample_of, want_samples);
        }
        joined += part.text;
        samples += part.samples;
      }
      EXPECT_EQ(joined, whole.text) << c.label << ", " << n << " parts";
      EXPECT_EQ(samples, whole.samples);
    }
  }
}

}  // namespace
