// The fast forms on lanes (real48_fast_lanes.h) against the plain operators,
// lane by lane, at every width of the tier this file is compiled for: the
// build compiles it once per instruction tier, each tier's tests named after
// it, run where the machine has that tier.
#include "common/real48_fast_lanes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "support/real48_cases.h"

namespace kmx2 {
KMX2_TIER_BEGIN
namespace {

using lanes::Lanes;
using lanes::Mask;
using namespace real48_lanes;
using testing::Real48Cases;

// Up to four lanes of operands, and the results of one lanes form.
struct Four {
  double v[4] = {0.0, 0.0, 0.0, 0.0};
};
template <int N>
Lanes<N> In(const Four& x) {
  return lanes::Load<N>(x.v);
}
template <int N>
Four Out(Lanes<N> x) {
  Four r;
  lanes::Store<N>(r.v, x);
  return r;
}
template <int N>
std::vector<int32_t> Out(lanes::Whole<N> x) {
  std::vector<int32_t> r(4, 0);
  lanes::AddWrapped<N>(r.data(), x);
  return r;
}

// Each lane of a lanes form with operands a, b either unsure or the plain
// operator's result, sign of a zero included; returns the unsure lanes.
template <int N, class Form, class Plain>
int ExpectLanesOrUnsure(const Four& a, const Four& b, Form&& form, Plain&& plain) {
  Mask<N> unsure = lanes::NoLanes<N>();
  const Four r = Out<N>(form(In<N>(a), In<N>(b), unsure));
  const int flags = lanes::LaneBits(unsure);
  for (int k = 0; k < N; ++k) {
    if ((flags >> k) & 1) continue;  // (where the operator may raise its run-time error)
    const Real48 expected = plain(Real48::FromExact(a.v[k]), Real48::FromExact(b.v[k]));
    EXPECT_EQ(std::signbit(r.v[k]), std::signbit(expected.value())) << N << " lanes, lane " << k;
    EXPECT_EQ(r.v[k], expected.value()) << a.v[k] << " " << b.v[k] << ", " << N << " lanes, lane " << k;
  }
  return flags;
}

template <int N>
void ExpectSumsAndProducts(Real48Cases& t) {
  const auto plainSum = [](Real48 a, Real48 b) { return a + b; };
  const auto plainProduct = [](Real48 a, Real48 b) { return a * b; };
  const auto sum = [](Lanes<N> a, Lanes<N> b, Mask<N>& u) { return Sum(a, b, u); };
  const auto product = [](Lanes<N> a, Lanes<N> b, Mask<N>& u) { return Product(a, b, u); };
  // Operands of every kind: random 40-bit values, short ones (ties are
  // common), opposite values (a +0 result), and tiny and huge ones (results
  // the range check flushes to 0 or refuses).
  const auto operand = [&]() {
    switch (t.Int(0, 5)) {
      case 0: return Real48::FromExact(std::ldexp(static_cast<double>(t.Int(1, 1 << 21)), t.Int(-30, 10)));
      case 1: return Real48::FromDouble(std::ldexp(t.Uniform(1.0, 2.0), t.Int(-127, -100)));
      case 2: return Real48::FromDouble(std::ldexp(t.Uniform(1.0, 2.0), t.Int(100, 126)));
      case 3: return Real48(t.Int(-300, 300));
      default: return t.Real(-300.0, 300.0);
    }
  };
  int sumFlags = 0, productFlags = 0;
  for (int k = 0; k < 100000; ++k) {
    Four a, b, shortOnes;
    for (int lane = 0; lane < N; ++lane) {
      a.v[lane] = operand().value();
      b.v[lane] = k % 7 == lane ? -a.v[lane] : operand().value();
      // A factor of 13 bits or fewer: every product exact, its midpoints ties.
      shortOnes.v[lane] = lane % 2 == 0 ? static_cast<double>(t.Int(-8191, 8191))
                                        : std::ldexp(t.Int(1, 8191), t.Int(-40, 20));
    }
    sumFlags |= ExpectLanesOrUnsure<N>(a, b, sum, plainSum);
    productFlags |= ExpectLanesOrUnsure<N>(a, b, product, plainProduct);
    ExpectLanesOrUnsure<N>(a, shortOnes, product, plainProduct);
    // Which double products are exact: the fused multiply-add or the split.
    for (const Four* factors : {&b, &shortOnes}) {
      const Lanes<N> p = In<N>(a) * In<N>(*factors);
      const int exact = lanes::LaneBits(lanes::ExactProducts(In<N>(a), In<N>(*factors), p));
      const Four products = Out<N>(p);
      for (int lane = 0; lane < N; ++lane) {
        const bool expected = std::fma(a.v[lane], factors->v[lane], -products.v[lane]) == 0.0;
        ASSERT_EQ(((exact >> lane) & 1) != 0, expected) << a.v[lane] << " x " << factors->v[lane];
      }
    }
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_NE(sumFlags, 0) << N << " lanes";
  EXPECT_NE(productFlags, 0) << N << " lanes";
  // A sum at a midpoint that is a tie, and one that the double's rounding
  // moved onto a midpoint (1 + 2^-40 + 2^-79): only the second is unsure.
  for (int lane = 0; lane < N; ++lane) {
    Four one, tiny;
    for (int k = 0; k < N; ++k) one.v[k] = 1.0, tiny.v[k] = 0x1p-40;
    tiny.v[lane] = 0x1p-40 + 0x1p-79;
    Mask<N> unsure = lanes::NoLanes<N>();
    Sum(In<N>(one), In<N>(tiny), unsure);
    EXPECT_EQ(lanes::LaneBits(unsure), 1 << lane) << N << " lanes";
  }
}

template <int N>
void ExpectGlideSteps(Real48Cases& t) {
  // Steps times block fractions i / n and 1 - i / n, summed: the glide's
  // steps, within the paired bounds. Short significands make exact midpoints
  // common; those lanes are flagged, every other lane is the operators'.
  int flagged = 0;
  for (int k = 0; k < 100000; ++k) {
    Four a, rest, b, x;
    for (int lane = 0; lane < N; ++lane) {
      const int32_t n = t.Int(1, 65535);
      const Real48 xk = Real48(t.Int(0, n - 1)) / Real48(n);
      const auto step = [&]() {
        switch (t.Int(0, 3)) {
          case 0: return Real48::FromExact(std::ldexp(static_cast<double>(t.Int(1, 4095)), t.Int(-20, 0)));
          case 1: return Real48::FromExact(1.0 + std::ldexp(static_cast<double>(t.Int(1, 1 << 20)), -39));
          default: return t.Real(real48_fast::kLeastPairedStep, 8.0);
        }
      };
      a.v[lane] = step().value();
      b.v[lane] = step().value();
      x.v[lane] = xk.value();
      rest.v[lane] = (Real48(1) - xk).value();
      ASSERT_TRUE(real48_fast::PairedStepInRange(Real48::FromExact(a.v[lane])));
    }
    Mask<N> unsure = lanes::NoLanes<N>();
    const Four r = Out<N>(Sum<Range::kWithinPairedBounds>(Product<Range::kWithinPairedBounds>(In<N>(a), In<N>(rest), unsure),
                                                          Product<Range::kWithinPairedBounds>(In<N>(b), In<N>(x), unsure),
                                                          unsure));
    const int flags = lanes::LaneBits(unsure);
    flagged += flags != 0;
    for (int lane = 0; lane < N; ++lane) {
      if ((flags >> lane) & 1) continue;
      const Real48 expected = Real48::FromExact(a.v[lane]) * Real48::FromExact(rest.v[lane]) +
                              Real48::FromExact(b.v[lane]) * Real48::FromExact(x.v[lane]);
      ASSERT_EQ(r.v[lane], expected.value()) << a.v[lane] << " " << b.v[lane] << ", " << N << " lanes";
    }
  }
  EXPECT_GT(flagged, 0) << N << " lanes";  // the midpoints were met, and flagged
}

template <int N>
void ExpectBoundedSums(Real48Cases& t) {
  // Terms of both signs and every ratio of sizes (sums of terms far apart
  // are inexact doubles), short ones (exact sums, midpoints that are ties),
  // opposite ones (+0) and zeros; a midpoint that is not the exact sum is
  // flagged, every other lane is the operator's sum.
  const auto term = [&]() {
    const double sign = t.Int(0, 1) ? 1.0 : -1.0;
    switch (t.Int(0, 4)) {
      case 0: return Real48();
      case 1: return Real48::FromExact(sign * std::ldexp(static_cast<double>(t.Int(1, 1 << 21)), t.Int(-30, 10)));
      case 2: return Real48::FromDouble(sign * std::ldexp(t.Uniform(1.0, 2.0), t.Int(-80, 99)));
      default: return Real48::FromDouble(sign * std::ldexp(t.Uniform(1.0, 2.0), t.Int(-20, 20)));
    }
  };
  const auto bounded = [](Lanes<N> a, Lanes<N> b, Mask<N>& u) { return BoundedSum(a, b, u); };
  const auto plainSum = [](Real48 a, Real48 b) { return a + b; };
  int flagged = 0;
  for (int k = 0; k < 200000; ++k) {
    Four a, b;
    for (int lane = 0; lane < N; ++lane) {
      a.v[lane] = term().value();
      b.v[lane] = (k + lane) % 5 == 0 ? -a.v[lane] : term().value();
      // Beside a midpoint: a term a little more than 2^-40 of the other.
      if ((k + lane) % 3 == 0) b.v[lane] = Real48::FromDouble(a.v[lane] * std::ldexp(t.Uniform(1.0, 1.5), -t.Int(40, 60))).value();
    }
    flagged += ExpectLanesOrUnsure<N>(a, b, bounded, plainSum) != 0;
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_GT(flagged, 0) << N << " lanes";
}

// Operands of the truncations: random, products on integers or a last bit
// beside them, and products on midpoints.
struct TruncationCase {
  int32_t s;    // the sample value (the pan forms) or sg (the gain forms)
  Real48 side;  // the pan side or the gain
};
TruncationCase GainCase(Real48Cases& t, int k) {
  const int32_t most = static_cast<int32_t>(real48_fast::kScaledValueLimit) - 1;
  TruncationCase c{t.Int(-most, most), t.Real(0.0, 256.0)};
  if (k % 3 == 0 && c.s != 0) {
    const Real48 exact = Real48::FromDouble(32.0 * t.Int(1, 1 << 20) / std::fabs(static_cast<double>(c.s)));
    if (exact.value() < 256.0) c.side = exact;
  } else if (k % 3 == 1) {
    static const std::vector<testing::MidpointProduct> pool = testing::MidpointProducts(t, most, 256.0, 500);
    const testing::MidpointProduct m = pool[t.Int(0, static_cast<int32_t>(pool.size()) - 1)];
    c = {m.sg, m.g};
  }
  return c;
}
TruncationCase PanCase(Real48Cases& t, int k, int32_t v) {
  TruncationCase c{t.Int(-32768, 32767), t.Real(0.0, 255.0)};
  if (k % 3 == 0 && c.s != 0 && v != 0) {
    const int32_t target = t.Int(1, static_cast<int32_t>(std::fabs(c.s * 255.0 * v / 32.0)) + 1);
    const Real48 near = testing::SideNear(c.s, v, target, t.Int(-1, 1));
    if (near > Real48()) c.side = near;
  } else if (k % 3 == 1) {
    c.side = Real48(t.Int(0, 255));  // integer sides: results on integers
  } else if (k % 9 == 2) {
    static const std::vector<testing::MidpointProduct> pool = testing::MidpointProducts(t, 32767, 255.0, 500);
    const testing::MidpointProduct m = pool[t.Int(0, static_cast<int32_t>(pool.size()) - 1)];
    c = {m.sg, m.g};
  }
  return c;
}

template <int N>
void ExpectTruncations(Real48Cases& t) {
  // Each lane either unsure or the plain truncation; unsure lanes are met.
  int unsureGains = 0, unsurePans = 0;
  for (int k = 0; k < 100000; ++k) {
    Four sg32, gains, s, sides;
    TruncationCase g[4], p[4];
    const int32_t v = t.Int(0, 255);
    for (int lane = 0; lane < N; ++lane) {
      g[lane] = GainCase(t, k + lane);
      p[lane] = PanCase(t, k + lane, v);
      sg32.v[lane] = g[lane].s / 32.0;
      gains.v[lane] = g[lane].side.value();
      s.v[lane] = p[lane].s;
      sides.v[lane] = p[lane].side.value();
    }
    Mask<N> unsure = lanes::NoLanes<N>();
    const std::vector<int32_t> gained = Out<N>(TruncScaledByGain(In<N>(sg32), In<N>(gains), unsure));
    const int gainFlags = lanes::LaneBits(unsure);
    unsure = lanes::NoLanes<N>();
    const std::vector<int32_t> panned = Out<N>(TruncPanned(In<N>(s), In<N>(sides), v / 32.0, unsure));
    const int panFlags = lanes::LaneBits(unsure);
    unsureGains += gainFlags != 0;
    unsurePans += panFlags != 0;
    for (int lane = 0; lane < N; ++lane) {
      if (((gainFlags >> lane) & 1) == 0) {
        ASSERT_EQ(gained[lane], testing::PlainScaled(g[lane].s, g[lane].side))
            << g[lane].s << " x " << g[lane].side.value() << ", " << N << " lanes";
      }
      if (((panFlags >> lane) & 1) == 0) {
        ASSERT_EQ(panned[lane], testing::PlainPanned(p[lane].s, v, p[lane].side))
            << p[lane].s << " " << v << " " << p[lane].side.value() << ", " << N << " lanes";
      }
    }
  }
  EXPECT_GT(unsureGains, 0) << N << " lanes";
  EXPECT_GT(unsurePans, 0) << N << " lanes";
}

// Min and Max take the second operand unless the first is below (above) it:
// the one of two zeros and of a number beside a NaN is the same on every
// width.
template <int N>
void ExpectMinAndMaxOfTiesAndNans(Real48Cases&) {
  const double nan = std::nan("");
  const struct {
    double a, b;
  } cases[] = {{0.0, -0.0}, {-0.0, 0.0}, {nan, 1.0}, {1.0, nan}, {2.0, 1.0}, {-1.0, 3.0}};
  for (const auto& c : cases) {
    const Lanes<N> a = lanes::Broadcast<N>(c.a), b = lanes::Broadcast<N>(c.b);
    const Four least = Out<N>(lanes::Min(a, b)), most = Out<N>(lanes::Max(a, b));
    const double expectedLeast = c.a < c.b ? c.a : c.b, expectedMost = c.a > c.b ? c.a : c.b;
    for (int k = 0; k < N; ++k) {
      EXPECT_EQ(std::bit_cast<uint64_t>(least.v[k]), std::bit_cast<uint64_t>(expectedLeast)) << c.a << " " << c.b;
      EXPECT_EQ(std::bit_cast<uint64_t>(most.v[k]), std::bit_cast<uint64_t>(expectedMost)) << c.a << " " << c.b;
    }
  }
}

// A table's entries at the lanes' truncations, and the test of one index in
// every lane: a lane that differs is found wherever it lies.
template <int N>
void ExpectTableEntriesAndOneIndex(Real48Cases&) {
  const double table[] = {0.5, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5};
  for (int apart = -1; apart < N; ++apart) {
    Four at;
    for (int k = 0; k < N; ++k) at.v[k] = k == apart ? 6.75 : 3.25;
    const lanes::Whole<N> whole = lanes::Truncate(In<N>(at));
    const Four entries = Out<N>(lanes::TableAt(table, whole));
    for (int k = 0; k < N; ++k) EXPECT_EQ(entries.v[k], k == apart ? 6.5 : 3.5) << N << " lanes, lane " << k;
    int32_t first = -1;
    const bool one = lanes::AllAsFirst(whole, first);
    EXPECT_EQ(one, apart < 0 || N == 1) << N << " lanes, the lane apart " << apart;
    EXPECT_EQ(first, apart == 0 ? 6 : 3) << N << " lanes";
  }
}

// Every width of this tier, and three lanes: never in a register, they hold
// the plain lanes to the same values where two lanes are in one (as on a
// processor without SSE2).
template <template <int> class Check>
void EachWidth(uint64_t seed) {
  Real48Cases t(seed);
  Check<1>::Run(t);
  Check<2>::Run(t);
  Check<3>::Run(t);
  if constexpr (lanes::kWidest == 4) Check<4>::Run(t);
}
template <int N>
struct SumsAndProducts {
  static void Run(Real48Cases& t) { ExpectSumsAndProducts<N>(t); }
};
template <int N>
struct GlideSteps {
  static void Run(Real48Cases& t) { ExpectGlideSteps<N>(t); }
};
template <int N>
struct BoundedSums {
  static void Run(Real48Cases& t) { ExpectBoundedSums<N>(t); }
};
template <int N>
struct Truncations {
  static void Run(Real48Cases& t) { ExpectTruncations<N>(t); }
};

template <int N>
struct MinAndMax {
  static void Run(Real48Cases& t) { ExpectMinAndMaxOfTiesAndNans<N>(t); }
};

template <int N>
struct TableEntries {
  static void Run(Real48Cases& t) { ExpectTableEntriesAndOneIndex<N>(t); }
};

void RunTableEntries() { EachWidth<TableEntries>(4817); }
void RunMinAndMax() { EachWidth<MinAndMax>(4816); }
void RunSumsAndProducts() { EachWidth<SumsAndProducts>(4812); }
void RunGlideSteps() { EachWidth<GlideSteps>(4813); }
void RunBoundedSums() { EachWidth<BoundedSums>(4814); }
void RunTruncations() { EachWidth<Truncations>(4815); }

}  // namespace
KMX2_TIER_END

// The tests themselves outside the tier's code: their registration runs at
// start on any machine.
#define KMX2_LANES_SUITE KMX2_TIER_NAME(Real48FastLanes)
#define KMX2_SKIP_WITHOUT_THIS_TIER \
  if (MachineTier() < kThisTier) GTEST_SKIP() << "this machine lacks the tier"

TEST(KMX2_LANES_SUITE, SumsAndProductsAreTheOperatorsOrUnsure) {
  KMX2_SKIP_WITHOUT_THIS_TIER;
  RunSumsAndProducts();
}
TEST(KMX2_LANES_SUITE, GlideStepsRoundAsTheOperatorsOrAreUnsure) {
  KMX2_SKIP_WITHOUT_THIS_TIER;
  RunGlideSteps();
}
TEST(KMX2_LANES_SUITE, BoundedSumsAreTheOperatorsOrUnsure) {
  KMX2_SKIP_WITHOUT_THIS_TIER;
  RunBoundedSums();
}
TEST(KMX2_LANES_SUITE, MinAndMaxOfTiesAndNansAreTheSameOnEveryWidth) {
  KMX2_SKIP_WITHOUT_THIS_TIER;
  RunMinAndMax();
}
TEST(KMX2_LANES_SUITE, TableEntriesAndOneIndexOfAllLanesOnEveryWidth) {
  KMX2_SKIP_WITHOUT_THIS_TIER;
  RunTableEntries();
}
TEST(KMX2_LANES_SUITE, TruncationsArePlainOrUnsure) {
  KMX2_SKIP_WITHOUT_THIS_TIER;
  RunTruncations();
}

}  // namespace kmx2
