// Packed frequency steps: what a packed writer writes, a step reader reads
// back from the end, and the check takes whole; cut or altered, the check
// refuses it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "output/frequencies.h"
#include "output/packed_steps.h"
#include "test_support.h"

namespace {

struct step {
  idx_t q, L, f;
};

// A random frequency: most small, some large.
idx_t random_frequency(std::mt19937& rng) { return (idx_t)(rng() % 3 == 0 ? rng() % 1000000000u : rng() % 200); }

// Random steps in decreasing (q, L), the way a walk down the result writes
// them: far and near positions, long and short lengths, large frequencies,
// of one position a frequency that does not fall as the length does.
std::vector<step> random_steps(std::mt19937& rng, int count) {
  std::vector<step> steps;
  idx_t q = 1 + (idx_t)(rng() % 2000000000u), L = 1 + (idx_t)(rng() % 100000), f = random_frequency(rng);
  for (int k = 0; k < count && q >= 1; k++) {
    steps.push_back({q, L, f});
    if (L > 1 && rng() % 2 == 0) {
      L -= 1 + (idx_t)(rng() % (rng() % 4 == 0 ? L - 1 : std::min<idx_t>(L - 1, 3)));
      f = (idx_t)std::min<int64_t>((int64_t)f + random_frequency(rng), 2000000000);
    } else {
      f = random_frequency(rng);
      q -= 1 + (idx_t)(rng() % (rng() % 8 == 0 ? 100000000 : 4));
      L = 1 + (idx_t)(rng() % (rng() % 4 == 0 ? 1000000 : 120));
    }
  }
  return steps;
}

packed_check checked(const std::string& bytes) {
  packed_check c;
  feed_packed(&c, (const unsigned char*)bytes.data(), (int64_t)bytes.size());
  return c;
}

class PackedSteps : public TempDirTest {};

TEST_F(PackedSteps, ReadBackFromTheEndInIncreasingOrder) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  for (int round = 0; round < 20; round++) {
    const std::vector<step> steps = random_steps(rng, 1 + (int)(rng() % 30000));
    packed_writer w;
    open_packed_writer(&w, "steps");
    for (const step& s : steps) put_packed_step(&w, s.q, s.L, s.f);
    ASSERT_EQ(close_packed_writer(&w), (int64_t)steps.size());
    const std::string bytes = read_file("steps");
    // the reader starts past a header of its own
    write_file("file", "header\n" + bytes);
    const packed_check c = checked(bytes);
    EXPECT_TRUE(packed_whole(c));
    EXPECT_EQ(c.records, (int64_t)steps.size());
    step_reader r;
    open_step_reader_at(&r, "file", 7, true);
    for (size_t k = steps.size(); k-- > 0;) {
      const step& s = steps[k];
      ASSERT_EQ(step_frequency(&r, s.q, s.L), s.f) << "record " << k;
    }
    EXPECT_EQ(r.next[0], -1) << "nothing after the first record written";
    close_step_reader(&r);
  }
}

// The records to start reading at that the check notes, fed in pieces of
// any size: each is the first of its q read, with the q of the record after
// it, and a set of readers that start there gives every record of that q
// and higher, as the reader from the end does.
TEST_F(PackedSteps, ReadersFromTheNotedRecordsGiveTheSameSteps) {
  std::mt19937 rng(11);
  // positions close together, one to three lengths each: some 100000 steps
  std::vector<step> steps;
  for (idx_t q = 200000; q >= 1; q -= 1 + (idx_t)(rng() % 3)) {
    idx_t f = random_frequency(rng);
    for (idx_t L = 1 + 5 * (idx_t)(rng() % 3); L >= 1; L -= 5) {
      steps.push_back({q, L, f});
      f += (idx_t)(rng() % 100);
    }
  }
  packed_writer w;
  open_packed_writer(&w, "steps");
  for (const step& s : steps) put_packed_step(&w, s.q, s.L, s.f);
  close_packed_writer(&w);
  const std::string bytes = read_file("steps");
  write_file("file", "header\n" + bytes);
  std::vector<step_seek> seeks;
  packed_check c;
  c.seeks = &seeks;
  for (size_t at = 0; at < bytes.size();) {
    const size_t n = std::min(bytes.size() - at, (size_t)(1 + rng() % 5000));
    feed_packed(&c, (const unsigned char*)bytes.data() + at, (int64_t)n);
    at += n;
  }
  ASSERT_TRUE(packed_whole(c));
  finish_seeks(c);
  ASSERT_GT(seeks.size(), 5u);
  for (size_t k = 1; k < seeks.size(); k++) EXPECT_LT(seeks[k - 1].q, seeks[k].q);
  for (const step_seek& seek : seeks) {
    // the last record of seek.q in the file, and the first one of a lower q
    size_t first = 0;
    while (steps[first].q > seek.q) first++;
    ASSERT_EQ(steps[first].q, seek.q);
    size_t last = first;
    while (last + 1 < steps.size() && steps[last + 1].q == seek.q) last++;
    EXPECT_EQ(seek.q_after, last + 1 < steps.size() ? steps[last + 1].q : 0);
    frequency_sources f;
    open_packed_sources_at(&f, {"file"}, {7}, {seek});
    for (size_t k = last + 1; k-- > 0;) {
      const step& s = steps[k];
      ASSERT_EQ(run_from(&f, s.q, s.L, s.L).sum, s.f) << "record " << k;
    }
    close_frequency_sources(&f);
  }
}

TEST_F(PackedSteps, CutOrRepeatedRecordsAreRefused) {
  packed_writer w;
  open_packed_writer(&w, "steps");
  put_packed_step(&w, 300, 200, 7);
  put_packed_step(&w, 300, 2, 100000);
  put_packed_step(&w, 5, 9, 0);
  ASSERT_EQ(close_packed_writer(&w), 3);
  const std::string bytes = read_file("steps");
  ASSERT_TRUE(packed_whole(checked(bytes)));
  for (size_t cut = 1; cut < bytes.size(); cut++) {
    const packed_check c = checked(bytes.substr(0, cut));
    EXPECT_FALSE(packed_whole(c) && c.records == 3) << "cut to " << cut;
  }
  // a rise of L of 0: the record (q 5, L 9) twice
  EXPECT_FALSE(packed_whole(checked(std::string("\x01\x00\x00", 3) + bytes.substr(bytes.size() - 3))));
  // a number of six bytes
  EXPECT_FALSE(packed_whole(checked(std::string("\x81\x81\x81\x81\x81\x01\x01\x01", 8))));
  // of one q, the longer length more frequent: (q 5, L 10, f 1) before (q 5, L 9, f 0)
  EXPECT_FALSE(packed_whole(checked(std::string("\x01\x01\x00", 3) + bytes.substr(bytes.size() - 3))));
  // a q past the index type
  EXPECT_FALSE(packed_whole(checked(std::string("\x01\x01\xff\xff\xff\xff\x0f", 7))));
}

}  // namespace
