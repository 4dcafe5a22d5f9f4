// Range-minimum structures: both classes against a linear scan on random
// arrays, their tie rules, their memory accounting, and the byte-table helpers.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/accounting.h"
#include "rmq/RMQ_n_1_alstrup.h"
#include "rmq/RMQ_nlogn_1.h"
#include "test_support.h"

namespace {

// The structures under test: the sparse table over an identity index array
// and over a random one, and the blocked structure.
enum class structure { nlogn_identity, nlogn_random_index, alstrup };

const char* structure_name(structure kind) {
  switch (kind) {
    case structure::nlogn_identity: return "nlogn_identity";
    case structure::nlogn_random_index: return "nlogn_random_index";
    case structure::alstrup: return "alstrup";
  }
  return "?";
}

void PrintTo(structure kind, std::ostream* os) { *os << structure_name(kind); }

// Values and index array of one structure. seq is the sequence its positions
// stand for: seq[x] = a[c[x]] for the sparse table, a itself for the blocked
// structure.
struct rmq_input {
  std::vector<DT> a;
  std::vector<DTidx> c;
  std::vector<DT> seq;
};

// Values drawn from {0, 1, 2} (many ties) or from the whole int range.
enum class value_range { small, large };

void PrintTo(value_range range, std::ostream* os) { *os << (range == value_range::small ? "small" : "large"); }

rmq_input make_input(structure kind, DTidx n, value_range range, std::mt19937& rng) {
  rmq_input in;
  // A random index array reaches into a larger value array, with repeats.
  DTidx values = kind == structure::nlogn_random_index ? 2 * n + 1 : n;
  std::uniform_int_distribution<DT> small(0, 2);
  std::uniform_int_distribution<DT> large(INT32_MIN, INT32_MAX);
  for (DTidx x = 0; x < values; x++) in.a.push_back(range == value_range::small ? small(rng) : large(rng));
  std::uniform_int_distribution<DTidx> index(0, values - 1);
  for (DTidx x = 0; x < n; x++) in.c.push_back(kind == structure::nlogn_random_index ? index(rng) : x);
  for (DTidx x = 0; x < n; x++) in.seq.push_back(in.a[in.c[x]]);
  return in;
}

// Holds one structure and destroys it as its own type (the base has no
// virtual destructor).
struct built {
  std::unique_ptr<RMQ_nlogn_1> nlogn;
  std::unique_ptr<RMQ_n_1_alstrup> alstrup;
  RMQ& get() { return nlogn ? static_cast<RMQ&>(*nlogn) : *alstrup; }
};

built build(structure kind, rmq_input& in) {
  built b;
  if (kind == structure::alstrup)
    b.alstrup = std::make_unique<RMQ_n_1_alstrup>(in.a.data(), (DTidx)in.a.size());
  else
    b.nlogn = std::make_unique<RMQ_nlogn_1>(in.a.data(), in.c.data(), (DTidx)in.c.size());
  return b;
}

// Leftmost position of the smallest seq[x] for x in i..j, by a linear scan.
DTidx leftmost_min(const std::vector<DT>& seq, DTidx i, DTidx j) {
  DTidx m = i;
  for (DTidx x = i + 1; x <= j; x++)
    if (seq[x] < seq[m]) m = x;
  return m;
}

// The position the blocked structure returns: the leftmost minimum inside
// one block; across blocks the leftmost minimum of j's block part
// 32*(j/32) .. j if the minimum occurs there, otherwise of i..j.
DTidx alstrup_expected(const std::vector<DT>& seq, DTidx i, DTidx j) {
  DTidx m = leftmost_min(seq, i, j);
  if (i / 32 == j / 32) return m;
  DTidx mj = leftmost_min(seq, j / 32 * 32, j);
  return seq[mj] == seq[m] ? mj : m;
}

typedef std::vector<std::pair<DTidx, DTidx>> query_list;

// Every pair for small n; otherwise the whole range and random ranges whose
// lengths spread over all scales, so that short, block-crossing and long
// ranges all occur.
query_list make_queries(DTidx n, std::mt19937& rng) {
  query_list q;
  if (n <= 130) {
    for (DTidx i = 0; i < n; i++)
      for (DTidx j = i; j < n; j++) q.push_back({i, j});
    return q;
  }
  q.push_back({0, n - 1});
  std::uniform_int_distribution<DTidx> start(0, n - 1);
  std::uniform_int_distribution<int> scale(0, 31 - __builtin_clz(n));
  for (int k = 0; k < 3000; k++) {
    DTidx i = start(rng);
    DTidx len = std::uniform_int_distribution<DTidx>(0, (2u << scale(rng)) - 1)(rng);
    q.push_back({i, i + len < n ? i + len : n - 1});
  }
  return q;
}

// Checks one answer against the linear scan; for the blocked structure also
// that it lies in i..j and holds the minimum, before the exact tie rule.
::testing::AssertionResult answer_ok(structure kind, const std::vector<DT>& seq, DTidx i, DTidx j,
                                     DTidx got) {
  DTidx expected = kind == structure::alstrup ? alstrup_expected(seq, i, j) : leftmost_min(seq, i, j);
  std::string where = "query(" + std::to_string(i) + ", " + std::to_string(j) + ") = " +
                      std::to_string(got);
  if (got < i || got > j) return ::testing::AssertionFailure() << where << " lies outside the range";
  DT min = seq[leftmost_min(seq, i, j)];
  if (seq[got] != min)
    return ::testing::AssertionFailure() << where << " holds " << seq[got] << ", minimum is " << min;
  if (got != expected)
    return ::testing::AssertionFailure() << where << " (value " << seq[got] << "), expected "
                                         << expected << " (value " << seq[expected] << ")";
  return ::testing::AssertionSuccess();
}

class rmq_random_test
    : public TempDirTest,
      public ::testing::WithParamInterface<std::tuple<structure, DTidx, value_range>> {};

TEST_P(rmq_random_test, matches_linear_scan) {
  structure kind = std::get<0>(GetParam());
  DTidx n = std::get<1>(GetParam());
  value_range range = std::get<2>(GetParam());
  unsigned seed = 1000003u * n + 7u * (unsigned)range + (unsigned)kind;
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  rmq_input in = make_input(kind, n, range, rng);
  query_list queries = make_queries(n, rng);
  built b = build(kind, in);
  int failures = 0;
  for (const auto& q : queries) {
    ::testing::AssertionResult ok = answer_ok(kind, in.seq, q.first, q.second, b.get().query(q.first, q.second));
    EXPECT_TRUE(ok);
    if (!ok && ++failures == 10) return;
  }
}

INSTANTIATE_TEST_SUITE_P(
    sizes_around_blocks, rmq_random_test,
    ::testing::Combine(::testing::Values(structure::nlogn_identity, structure::nlogn_random_index,
                                         structure::alstrup),
                       ::testing::Values(1u, 2u, 3u, 31u, 32u, 33u, 63u, 64u, 65u, 95u, 96u, 97u, 100u,
                                         1000u, 1023u, 1024u, 1025u, 2048u, 2049u, 5000u, 40000u),
                       ::testing::Values(value_range::small, value_range::large)),
    [](const ::testing::TestParamInfo<rmq_random_test::ParamType>& info) {
      return std::string(structure_name(std::get<0>(info.param))) + "_n" +
             std::to_string(std::get<1>(info.param)) +
             (std::get<2>(info.param) == value_range::small ? "_small" : "_large");
    });

// Ties: all values 5 but 0 at the listed positions.
struct tie_case {
  DTidx n;
  std::vector<DTidx> zeros;
  DTidx i, j;
  DTidx alstrup;  // position the blocked structure returns
  DTidx nlogn;    // position the sparse table over the identity returns
};

void PrintTo(const tie_case& t, std::ostream* os) {
  *os << "n " << t.n << ", query(" << t.i << ", " << t.j << ")";
}

class rmq_tie_test : public TempDirTest, public ::testing::WithParamInterface<tie_case> {};

TEST_P(rmq_tie_test, returns_documented_position) {
  const tie_case& t = GetParam();
  std::vector<DT> a(t.n, 5);
  for (DTidx z : t.zeros) a[z] = 0;
  std::vector<DTidx> c(t.n);
  for (DTidx x = 0; x < t.n; x++) c[x] = x;
  RMQ_n_1_alstrup alstrup(a.data(), t.n);
  RMQ_nlogn_1 nlogn(a.data(), c.data(), t.n);
  EXPECT_EQ(alstrup.query(t.i, t.j), t.alstrup);
  EXPECT_EQ(nlogn.query(t.i, t.j), t.nlogn);
}

INSTANTIATE_TEST_SUITE_P(
    cases, rmq_tie_test,
    ::testing::Values(tie_case{1, {}, 0, 0, 0, 0},
                      tie_case{100, {}, 10, 20, 10, 10}, tie_case{100, {}, 10, 50, 32, 10},
                      tie_case{100, {}, 0, 99, 96, 0},
                      tie_case{64, {3, 40}, 0, 63, 40, 3}, tie_case{64, {3, 40}, 0, 39, 3, 3},
                      tie_case{64, {3, 40}, 4, 63, 40, 40},
                      tie_case{96, {3, 40, 70}, 0, 95, 70, 3}, tie_case{96, {3, 40, 70}, 0, 69, 3, 3}));

// Bytes accounted while a structure lives, and the extra bytes held for a
// moment during construction.
struct accounting_case {
  structure kind;
  DTidx n;
  long long held;
  long long transient;
};

void PrintTo(const accounting_case& t, std::ostream* os) { *os << structure_name(t.kind) << ", n " << t.n; }

class rmq_accounting_test : public TempDirTest, public ::testing::WithParamInterface<accounting_case> {};

TEST_P(rmq_accounting_test, reports_its_arrays) {
  const accounting_case& t = GetParam();
  std::mt19937 rng(t.n);
  rmq_input in = make_input(t.kind, t.n, value_range::large, rng);
  long long base = curmem;
  maxmem = curmem.load();  // so that the peak below is this construction's
  {
    built b = build(t.kind, in);
    EXPECT_EQ(curmem - base, t.held);
    EXPECT_EQ(maxmem - base, t.held + t.transient);
  }
  EXPECT_EQ(curmem, base);
}

// Sparse table: 8 * depth + 4 * depth * n with depth = floor(log2 n).
// Blocked: 4n + 4nb + 8d + 4d*nb with nb = (n-1)/32 + 1 and d = floor(log2 nb),
// plus a 128-byte stack during construction.
INSTANTIATE_TEST_SUITE_P(
    cases, rmq_accounting_test,
    ::testing::Values(accounting_case{structure::nlogn_identity, 1, 0, 0},
                      accounting_case{structure::nlogn_identity, 2, 16, 0},
                      accounting_case{structure::nlogn_identity, 3, 20, 0},
                      accounting_case{structure::nlogn_identity, 1000, 36072, 0},
                      accounting_case{structure::alstrup, 1, 8, 128},
                      accounting_case{structure::alstrup, 32, 132, 128},
                      accounting_case{structure::alstrup, 33, 156, 128},
                      accounting_case{structure::alstrup, 1000, 4808, 128},
                      accounting_case{structure::alstrup, 1000000, 5875112, 128}));

// Exposes the protected lowest-bit helper.
class lsb_probe : public RMQ_n_1_alstrup {
 public:
  using RMQ_n_1_alstrup::RMQ_n_1_alstrup;
  using RMQ_n_1_alstrup::lsb;
};

// Every value below 2^17, every power of two with its neighbours, the
// largest value, and random 32-bit values.
std::vector<DTidx> bit_samples() {
  std::vector<DTidx> v;
  for (DTidx x = 0; x < (1u << 17); x++) v.push_back(x);
  for (int k = 0; k < 32; k++) {
    DTidx p = 1u << k;
    v.insert(v.end(), {p - 1, p, p + 1, p | (1u << 31)});
  }
  v.push_back(UINT32_MAX);
  std::mt19937 rng(17);
  for (int k = 0; k < 100000; k++) v.push_back(rng());
  return v;
}

class rmq_bits_test : public TempDirTest {};

TEST_F(rmq_bits_test, log2fast_matches_loop) {
  DT a[1] = {0};
  DTidx c[1] = {0};
  RMQ_nlogn_1 r(a, c, 1);
  for (DTidx v : bit_samples()) {
    DTidx expected = 0;
    for (DTidx x = v; x > 1; x >>= 1) expected++;
    ASSERT_EQ(r.log2fast(v), expected) << "v = " << v;
  }
}

TEST_F(rmq_bits_test, lsb_matches_loop) {
  DT a[1] = {0};
  lsb_probe r(a, 1);
  for (DTidx v : bit_samples()) {
    if (v == 0) continue;
    DTidx expected = 0;
    while (!(v >> expected & 1)) expected++;
    ASSERT_EQ(r.lsb(v), expected) << "v = " << v;
  }
}

}  // namespace
