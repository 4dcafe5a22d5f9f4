// The merge of a later database matched in parts: on several threads, each
// stretch of positions reading the parts from the records to start at that
// the check notes, it narrows the ranges and sums the steps as one thread
// reading every part from its end does.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <random>
#include <string>
#include <vector>

#include "base/accounting.h"
#include "output/packed_steps.h"
#include "output/part_sums.h"
#include "test_support.h"

namespace {

const idx_t N = 300000;

// Ranges a[q] .. b[q] at every position, some empty.
void make_ranges(database* D) {
  D->n = N;
  D->a.name = "a_db";
  D->b.name = "b_db";
  create_backing(&D->a, idx_bytes(N));
  create_backing(&D->b, idx_bytes(N));
  map_backing(&D->a, MAP_SHARED);
  map_backing(&D->b, MAP_SHARED);
  for (idx_t q = 0; q < N; q++) {
    D->a[q] = 1 + q % 5;
    D->b[q] = q % 11 == 0 ? 0 : D->a[q] + q % 7;
  }
}

// Part k's steps after a header of its own: at about half the positions,
// from length 1 on, a frequency that falls with the length.
part_steps make_part(std::mt19937& rng, int k) {
  const std::string name = "part" + std::to_string(k);
  packed_writer w;
  open_packed_writer(&w, name + ".steps");
  for (idx_t q = N - 1; q >= 1; q--) {
    if (rng() % 2 == 0) continue;
    const idx_t lengths = 1 + (idx_t)(rng() % 4);
    std::vector<idx_t> f(lengths);
    f[lengths - 1] = (idx_t)(rng() % 4);
    for (idx_t j = lengths - 1; j-- > 0;) f[j] = f[j + 1] + (idx_t)(rng() % 3);
    for (idx_t j = lengths; j-- > 0;) put_packed_step(&w, q, 1 + 3 * j, f[j]);
  }
  close_packed_writer(&w);
  const std::string steps = read_file(name + ".steps");
  write_file(name, "head\n" + steps);
  part_steps p = {name, 5, {}};
  packed_check c;
  c.seeks = &p.seeks;
  feed_packed(&c, (const unsigned char*)steps.data(), (int64_t)steps.size());
  EXPECT_TRUE(packed_whole(c));
  finish_seeks(c);
  return p;
}

class PartSums : public TempDirTest {};

TEST_F(PartSums, SameOnEveryThreadCount) {
  std::mt19937 rng(3);
  std::vector<part_steps> parts;
  for (int k = 0; k < 3; k++) parts.push_back(make_part(rng, k));
  ASSERT_GT(parts[0].seeks.size(), 10u);
  std::vector<idx_t> want_a, want_b;
  std::string want_steps;
  for (int threads : {1, 2, 4, 7}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    database D;
    make_ranges(&D);
    run_settings s;
    s.threads = threads;
    // one thread reads every part from its end
    std::vector<part_steps> used = parts;
    if (threads == 1)
      for (part_steps& p : used) p.seeks.clear();
    narrow_by_parts(&D, used, 2, 6, "summed", s);
    const std::vector<idx_t> a(&D.a[0], &D.a[0] + N), b(&D.b[0], &D.b[0] + N);
    const std::string steps = read_file("summed");
    if (threads == 1) {
      want_a = a;
      want_b = b;
      want_steps = steps;
      int narrowed = 0;
      for (idx_t q = 1; q < N; q++) narrowed += a[q] > (idx_t)(1 + q % 5) || (b[q] < a[q] && q % 11 != 0);
      EXPECT_GT(narrowed, 1000) << "the ranges are narrowed";
    } else {
      EXPECT_EQ(a, want_a);
      EXPECT_EQ(b, want_b);
      EXPECT_EQ(steps, want_steps);
    }
    remove_backing(&D.a);
    remove_backing(&D.b);
  }
  EXPECT_EQ(curmem, 0);
}

}  // namespace
