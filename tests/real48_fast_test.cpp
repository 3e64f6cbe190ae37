// The fast forms of the 6-byte operations against the plain operations they
// stand for, on random operands and on worst cases built at their bounds.
#include "common/real48_fast.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

namespace kmx2::real48_fast {
namespace {

class Real48FastTest : public ::testing::Test {
 public:
  double Uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }
  int32_t Int(int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); }
  // A 6-byte value in [lo, hi), every one of its 40 bits random.
  Real48 Real(double lo, double hi) { return Real48::FromDouble(Uniform(lo, hi)); }
  std::mt19937_64 rng{4812};
};

// ---------------------------------------------------------------------------

TEST_F(Real48FastTest, TimesSmallIntegerIsTheProduct) {
  for (int k = 0; k < 200000; ++k) {
    const Real48 x = Real(0.0, 1.0);
    const int32_t n = Int(-(kSmallIntegerLimit - 1), kSmallIntegerLimit - 1);
    ASSERT_EQ(TimesSmallInteger(x, n), x * Real48(n)) << x.value() << " x " << n;
  }
  // Worst cases: all 40 bits set, times the largest factors and factors whose
  // product lands exactly halfway between two 6-byte values (odd x odd with
  // 41 bits: the tie goes to even in both).
  const Real48 allBits = Real48::FromExact(1.0 - 0x1p-40);
  for (int32_t n : {1, 3, 255, 8191, -8191, 4097}) EXPECT_EQ(TimesSmallInteger(allBits, n), allBits * Real48(n)) << n;
  for (int k = 0; k < 100000; ++k) {
    const Real48 odd = Real48::FromExact((2.0 * Int(1 << 20, (1 << 30) - 1) + 1.0) * 0x1p-40 + 0.5);
    ASSERT_EQ(TimesSmallInteger(odd, 3), odd * Real48(3)) << odd.value();
  }
}

// ---------------------------------------------------------------------------

int32_t PlainScaled(int32_t sg, Real48 g) { return Trunc(Real48(sg) * g / Real48(32)); }

TEST_F(Real48FastTest, TruncScaledByGainIsThePlainTruncation) {
  const int32_t most = static_cast<int32_t>(kScaledValueLimit) - 1;
  for (int k = 0; k < 200000; ++k) {
    const int32_t sg = Int(-most, most);
    const Real48 g = Real(0.0, 256.0);
    ASSERT_EQ(TruncScaledByGain(sg, g), PlainScaled(sg, g)) << sg << " x " << g.value();
  }
  // Worst cases: products that are integers exactly, or a hair beside them
  // (g one last bit off a value that makes sg x g / 32 an integer).
  for (int k = 0; k < 100000; ++k) {
    const int32_t sg = Int(1, most) * (k % 2 == 0 ? 1 : -1);
    const int32_t target = Int(1, 1 << 20);
    const Real48 exact = Real48::FromDouble(32.0 * target / std::fabs(static_cast<double>(sg)));
    if (!(exact.value() < 256.0)) continue;
    const double unit = std::ldexp(1.0, std::ilogb(exact.value()) - 39);
    for (const double g : {exact.value() - unit, exact.value(), exact.value() + unit}) {
      const Real48 gain = Real48::FromExact(g);
      ASSERT_EQ(TruncScaledByGain(sg, gain), PlainScaled(sg, gain)) << sg << " x " << g;
    }
  }
  EXPECT_EQ(TruncScaledByGain(-3, Real48::FromExact(0x1p-30)), 0);  // beside 0: 0 either way
}

// ---------------------------------------------------------------------------

int32_t PlainPanned(int32_t s, int32_t v, Real48 side) { return Trunc(Real48(s) * side * Real48(v) / Real48(32)); }

// A side that makes s x side x v / 32 the integer `target`, rounded to a
// 6-byte value, moved by `units` last bits (0 when out of range).
Real48 SideNear(int32_t s, int32_t v, int32_t target, int units) {
  const Real48 exact = Real48::FromDouble(32.0 * target / std::fabs(static_cast<double>(s) * v));
  if (!(exact.value() <= 255.0)) return Real48();
  const double unit = std::ldexp(1.0, std::ilogb(exact.value()) - 39);
  return Real48::FromExact(std::fmin(exact.value() + units * unit, 255.0));
}

TEST_F(Real48FastTest, TruncPannedIsThePlainTruncation) {
  for (int k = 0; k < 200000; ++k) {
    const int32_t s = Int(-32768, 32767);
    const int32_t v = Int(0, 255);
    const Real48 side = k % 3 == 0 ? Real48(255) - Real(0.0, 255.0) : Real(0.0, 255.0);
    ASSERT_EQ(TruncPanned(s, v, side), PlainPanned(s, v, side)) << s << " " << v << " " << side.value();
  }
  // Worst cases: results that are integers exactly or a last bit or two of
  // the side beside them, up to the largest magnitudes the bounds allow. The
  // two roundings of the 6-byte operations decide; the double alone differs.
  int doublesDiffer = 0;
  for (int k = 0; k < 200000; ++k) {
    const int32_t s = (k % 4 == 0 ? Int(32000, 32768) : Int(1, 32768)) * (k % 2 == 0 ? 1 : -1);
    if (s > 32767) continue;
    const int32_t v = k % 4 == 0 ? Int(250, 255) : Int(1, 255);
    const int32_t target = Int(1, static_cast<int32_t>(std::fabs(s * 255.0 * v / 32.0)));
    const Real48 side = SideNear(s, v, target, Int(-2, 2));
    const int32_t plain = PlainPanned(s, v, side);
    ASSERT_EQ(TruncPanned(s, v, side), plain) << s << " " << v << " " << side.value();
    if (static_cast<int32_t>(s * static_cast<double>(v) * side.value() / 32.0) != plain) ++doublesDiffer;
  }
  EXPECT_GT(doublesDiffer, 0);
  const Real48 allBits = Real48::FromExact(255.0 - 0x1p-32);  // the largest side but 255, every bit set
  for (int32_t s : {-32768, 32767, -32767, 1}) {
    for (int32_t v : {255, 254, 1}) EXPECT_EQ(TruncPanned(s, v, allBits), PlainPanned(s, v, allBits)) << s << " " << v;
  }
  EXPECT_EQ(TruncPanned(-3, 7, Real48::FromExact(0x1p-30)), 0);  // beside 0: 0 either way
}

// ---------------------------------------------------------------------------

// The sample fetch's mix of points a and a + 1 at position p, step by step.
int32_t PlainMix(double p, int32_t a, int32_t va, int32_t vb) {
  const Real48 position = Real48::FromExact(p);
  const Real48 wA = Real48(1) - (position - Real48(a));
  const Real48 wB = (position - Real48(a + 1)) + Real48(1);
  return Trunc(Real48(vb) * wB + Real48(va) * wA);
}

TEST_F(Real48FastTest, InterpolateIsTheFetchsMix) {
  for (int k = 0; k < 200000; ++k) {
    const int32_t a = Int(1, 1 << 24);
    const Real48 p = Real48::FromDouble(a + Uniform(0.0, 1.0));
    if (Trunc(p) != a) continue;
    const int32_t va = Int(-32768, 32767);
    const int32_t vb = k % 5 == 0 ? va : Int(-32768, 32767);  // runs of equal points too
    ASSERT_EQ(Interpolate(va, vb - va, p.value(), a), PlainMix(p.value(), a, va, vb)) << p.value();
  }
  // Worst cases: points rising by d at a position m / d past a point, so that
  // the exact mix is an integer and the roundings decide the truncation; the
  // 8-bit scale (multiples of 256); positions on a point.
  for (int k = 0; k < 100000; ++k) {
    const int32_t d = Int(2, 700);
    const int32_t a = Int(1, 1 << 20);
    const Real48 p = Real48::FromDouble(a + static_cast<double>(Int(1, d - 1)) / d);
    const int32_t scale = k % 3 == 0 ? 256 : 1;
    const int32_t va = Int(-30000 / scale, 30000 / scale) * scale;
    const int32_t vb = va + d * scale * (k % 2 == 0 ? 1 : -1);
    if (vb < -32768 || vb > 32767) continue;
    ASSERT_EQ(Interpolate(va, vb - va, p.value(), a), PlainMix(p.value(), a, va, vb)) << p.value() << " " << va;
  }
  // Fractions of few bits (a sample at half or a quarter of the output
  // rate): m / 2^q past a point, for grids on both sides of the exact mix's
  // bound, with rises that put the exact mix on an integer where they can.
  for (int q = 1; q <= 30; ++q) {
    for (int k = 0; k < 4000; ++k) {
      const int64_t m = 2 * static_cast<int64_t>(Uniform(0.0, std::ldexp(1.0, q - 1))) + 1;  // odd: the fraction needs q bits
      const int32_t a = Int(1, 1 << std::min(38 - q, 24));
      const double p = a + std::ldexp(static_cast<double>(m), -q);
      const int32_t step = 1 << std::min(q, 15);
      const int32_t va = k % 2 == 0 ? Int(-32768, 32767) : (k % 4 == 1 ? -32768 : 32767);
      const int32_t vb = k % 3 == 0 ? Int(-32768, 32767) : std::clamp(va + Int(-1, 1) * step, -32768, 32767);
      ASSERT_EQ(Interpolate(va, vb - va, p, a), PlainMix(p, a, va, vb)) << p << " " << va << " " << vb;
      ASSERT_EQ(InterpolateExactly(p, a, va, vb), PlainMix(p, a, va, vb)) << p << " " << va << " " << vb;
    }
  }
  EXPECT_EQ(Interpolate(-512, 1024, 7.0, 7), -512);  // on a point
  EXPECT_EQ(Interpolate(5, 0, 7.75, 7), 5);          // between equal points
}

// ---------------------------------------------------------------------------

TEST_F(Real48FastTest, ASumInsideTheBinadeIsThe6ByteSum) {
  for (int k = 0; k < 200000; ++k) {
    const Real48 position = Real48::FromDouble(std::ldexp(Uniform(1.0, 2.0), Int(0, 30)));
    const Binade bin = BinadeOf(position.value());
    Real48 step = Real(-3.0, 3.0);
    if (k % 4 == 0) {
      // A step halfway between two last bits of the position: the sum is a
      // tie, decided by the evenness of the position's last bit.
      step = Real48::FromExact((std::floor(step.value() / bin.unit) + 0.5) * bin.unit);
      if (std::fabs(step.value()) >= std::ldexp(1.0, std::ilogb(position.value()))) continue;
    }
    const double y = position.value() + bin.offset;
    ASSERT_EQ(y - bin.offset, position.value());  // carrying the offset is exact
    const double next = y + step.value();
    if (!(next > bin.low && next < bin.high)) continue;
    ASSERT_EQ(next - bin.offset, (position + step).value()) << position.value() << " + " << step.value();
  }
}

#if defined(__SSE2__)
TEST_F(Real48FastTest, PairedProductsAndSumsRoundAsTheOperators) {
  // Steps times block fractions i / n and 1 - i / n, summed: the glide's
  // steps. Short significands make exact midpoints common; those lanes are
  // flagged (the caller does them again), every other lane must be exact.
  int flagged = 0;
  for (int k = 0; k < 200000; ++k) {
    const int32_t n = Int(1, 65535);
    const Real48 x = Real48(Int(0, n - 1)) / Real48(n);
    const Real48 rest = Real48(1) - x;
    const auto step = [&]() {
      switch (Int(0, 3)) {
        case 0: return Real48::FromExact(std::ldexp(static_cast<double>(Int(1, 4095)), Int(-20, 0)));
        case 1: return Real48::FromExact(1.0 + std::ldexp(static_cast<double>(Int(1, 1 << 20)), -39));
        default: return Real(kLeastPairedStep, 8.0);
      }
    };
    const Real48 a = step();
    const Real48 b = step();
    ASSERT_TRUE(PairedStepInRange(a) && PairedStepInRange(b));
    const __m128d p = _mm_mul_pd(_mm_set_pd(b.value(), a.value()), _mm_set_pd(x.value(), rest.value()));
    const __m128d rounded = Round40Pair(p);
    const __m128d sum = _mm_add_pd(rounded, _mm_unpackhi_pd(rounded, rounded));
    const int midpoints = _mm_movemask_pd(_mm_or_pd(MidpointLanes(p), MidpointLanes(sum)));
    if ((midpoints & 1) != 0 || (_mm_movemask_pd(MidpointLanes(p)) & 2) != 0) {
      ++flagged;
      continue;
    }
    ASSERT_EQ(_mm_cvtsd_f64(rounded), (a * rest).value());
    ASSERT_EQ(_mm_cvtsd_f64(_mm_unpackhi_pd(rounded, rounded)), (b * x).value());
    ASSERT_EQ(_mm_cvtsd_f64(Round40Pair(sum)), (a * rest + b * x).value()) << a.value() << " " << b.value();
  }
  EXPECT_GT(flagged, 0);  // the midpoints were met, and flagged
}

TEST_F(Real48FastTest, PairedTruncationsAreTruncScaledByGainOrRefused) {
  // Random operands and products a last bit beside an integer: a pair is
  // either refused or both lanes are TruncScaledByGain's.
  int refused = 0;
  const int32_t most = static_cast<int32_t>(kScaledValueLimit) - 1;
  for (int k = 0; k < 200000; ++k) {
    int32_t sg[2];
    Real48 g[2];
    for (int lane = 0; lane < 2; ++lane) {
      sg[lane] = Int(-most, most);
      g[lane] = Real(0.0, 256.0);
      if (k % 2 == 0 && sg[lane] != 0) {
        const Real48 exact = Real48::FromDouble(32.0 * Int(1, 1 << 20) / std::fabs(static_cast<double>(sg[lane])));
        if (exact.value() < 256.0) g[lane] = exact;
      }
    }
    __m128i out;
    if (!TruncScaledByGainPair(_mm_set_pd(sg[1], sg[0]), _mm_set_pd(g[1].value(), g[0].value()), out)) {
      ++refused;
      continue;
    }
    ASSERT_EQ(_mm_cvtsi128_si32(out), TruncScaledByGain(sg[0], g[0])) << sg[0] << " x " << g[0].value();
    ASSERT_EQ(_mm_cvtsi128_si32(_mm_shuffle_epi32(out, 1)), TruncScaledByGain(sg[1], g[1]));
  }
  EXPECT_GT(refused, 0);
}

TEST_F(Real48FastTest, PairedPannedTruncationsAreTruncPannedOrRefused) {
  int refused = 0;
  for (int k = 0; k < 200000; ++k) {
    int32_t s[2], v = Int(0, 255);
    Real48 side[2];
    for (int lane = 0; lane < 2; ++lane) {
      s[lane] = Int(-32768, 32767);
      side[lane] = Real(0.0, 255.0);
      if (k % 2 == 0 && s[lane] != 0 && v != 0) {
        const int32_t target = Int(1, static_cast<int32_t>(std::fabs(s[lane] * 255.0 * v / 32.0)) + 1);
        const Real48 near = SideNear(s[lane], v, target, Int(-1, 1));
        if (near > Real48()) side[lane] = near;
      }
    }
    __m128i out;
    if (!TruncPannedPair(_mm_set_pd(s[1], s[0]), _mm_set_pd(side[1].value(), side[0].value()), v, out)) {
      ++refused;
      continue;
    }
    ASSERT_EQ(_mm_cvtsi128_si32(out), TruncPanned(s[0], v, side[0])) << s[0] << " " << v << " " << side[0].value();
    ASSERT_EQ(_mm_cvtsi128_si32(_mm_shuffle_epi32(out, 1)), TruncPanned(s[1], v, side[1]));
  }
  EXPECT_GT(refused, 0);
}

// Each lane of a pair operation either flagged unsure or the operator's result.
template <class Pair, class Plain>
int ExpectPairOrUnsure(Real48 a0, Real48 a1, Real48 b0, Real48 b1, Pair&& pair, Plain&& plain) {
  __m128d unsure = _mm_setzero_pd();
  const __m128d r = pair(_mm_set_pd(a1.value(), a0.value()), _mm_set_pd(b1.value(), b0.value()), unsure);
  const int flags = _mm_movemask_pd(unsure);
  const double lanes[2] = {_mm_cvtsd_f64(r), _mm_cvtsd_f64(_mm_unpackhi_pd(r, r))};
  for (int lane = 0; lane < 2; ++lane) {
    if ((flags >> lane) & 1) continue;  // (where the operator may raise its run-time error)
    const Real48 expected = lane ? plain(a1, b1) : plain(a0, b0);
    EXPECT_EQ(std::signbit(lanes[lane]), std::signbit(expected.value()));
    EXPECT_EQ(lanes[lane], expected.value()) << (lane ? a1 : a0).value() << " " << (lane ? b1 : b0).value();
  }
  return flags;
}

TEST_F(Real48FastTest, PairedOperatorsAreTheOperatorsOrUnsure) {
  const auto sum = [](__m128d a, __m128d b, __m128d& unsure) { return SumPair(a, b, unsure); };
  const auto product = [](__m128d a, __m128d b, __m128d& unsure) { return ProductPair(a, b, unsure); };
  const auto exactProduct = [](__m128d a, __m128d b, __m128d& unsure) { return ProductPair(a, b, unsure, true); };
  const auto plainSum = [](Real48 a, Real48 b) { return a + b; };
  const auto plainProduct = [](Real48 a, Real48 b) { return a * b; };
  // Operands of every kind: random 40-bit values, short ones (ties are
  // common), opposite values (a +0 result), and tiny and huge ones (results
  // the range check flushes to 0 or refuses).
  const auto operand = [&]() {
    switch (Int(0, 5)) {
      case 0: return Real48::FromExact(std::ldexp(static_cast<double>(Int(1, 1 << 21)), Int(-30, 10)));
      case 1: return Real48::FromDouble(std::ldexp(Uniform(1.0, 2.0), Int(-127, -100)));
      case 2: return Real48::FromDouble(std::ldexp(Uniform(1.0, 2.0), Int(100, 126)));
      case 3: return Real48(Int(-300, 300));
      default: return Real(-300.0, 300.0);
    }
  };
  int sumFlags = 0, productFlags = 0;
  for (int k = 0; k < 200000; ++k) {
    const Real48 a0 = operand(), a1 = operand();
    const Real48 b0 = k % 7 == 0 ? -a0 : operand(), b1 = operand();
    sumFlags |= ExpectPairOrUnsure(a0, a1, b0, b1, sum, plainSum);
    productFlags |= ExpectPairOrUnsure(a0, a1, b0, b1, product, plainProduct);
    // A factor of 13 bits or fewer: every product exact, every midpoint a tie.
    const Real48 s0 = Real48(Int(-8191, 8191)), s1 = Real48::FromExact(std::ldexp(Int(1, 8191), Int(-40, 20)));
    ASSERT_TRUE(HasShortSignificand(s0.value()) && HasShortSignificand(s1.value()));
    ExpectPairOrUnsure(a0, a1, s0, s1, exactProduct, plainProduct);
    if (HasFailure()) return;
  }
  EXPECT_NE(sumFlags, 0);
  EXPECT_NE(productFlags, 0);
  // A sum at a midpoint that is a tie, and one that the double's rounding
  // moved onto a midpoint (1 + 2^-40 + 2^-79): only the second is unsure.
  __m128d unsure = _mm_setzero_pd();
  SumPair(_mm_set1_pd(1.0), _mm_set_pd(0x1p-40 + 0x1p-79, 0x1p-40), unsure);
  EXPECT_EQ(_mm_movemask_pd(unsure), 2);
  EXPECT_FALSE(HasShortSignificand(1.0 + 0x1p-13));
  EXPECT_TRUE(HasShortSignificand(1.0 + 0x1p-12));
}
#endif

#if defined(KMX2_AVX2_PATH)
// The four-lane truncations, each lane refused or the one-lane form's.
struct QuadCase {
  double s[4], side[4];
};
KMX2_AVX2 void ExpectQuadsAreLanes(const QuadCase& c, double v, int& refused) {
  const __m256d s = _mm256_loadu_pd(c.s);
  const __m256d side = _mm256_loadu_pd(c.side);
  __m128i gained, panned;
  alignas(16) int32_t lanes[4];
  if (TruncScaledByGainQuad(s, side, gained)) {
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), gained);
    for (int k = 0; k < 4; ++k) ASSERT_EQ(lanes[k], TruncScaledByGain(c.s[k], Real48::FromExact(c.side[k])));
  } else {
    ++refused;
  }
  if (TruncPannedQuad(s, side, v, panned)) {
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), panned);
    for (int k = 0; k < 4; ++k) ASSERT_EQ(lanes[k], TruncPanned(c.s[k], v, Real48::FromExact(c.side[k])));
  } else {
    ++refused;
  }
}

// The four-lane sum and product against the two-lane ones: the same results
// and the same unsure lanes.
KMX2_AVX2 void ExpectQuadOperatorsAreThePairs(const double* a, const double* b, bool exact) {
  __m256d unsure4 = _mm256_setzero_pd();
  alignas(32) double sums[4], products[4], flags[4];
  _mm256_store_pd(sums, SumQuad(_mm256_loadu_pd(a), _mm256_loadu_pd(b), unsure4));
  _mm256_store_pd(flags, unsure4);
  unsure4 = _mm256_setzero_pd();
  _mm256_store_pd(products, ProductQuad(_mm256_loadu_pd(a), _mm256_loadu_pd(b), unsure4, exact));
  const int productFlags = _mm256_movemask_pd(unsure4);
  const int sumFlags = _mm256_movemask_pd(_mm256_load_pd(flags));
  for (int half = 0; half < 2; ++half) {
    __m128d unsure2 = _mm_setzero_pd();
    const __m128d sum = SumPair(_mm_loadu_pd(a + 2 * half), _mm_loadu_pd(b + 2 * half), unsure2);
    ASSERT_EQ(_mm_movemask_pd(unsure2), (sumFlags >> (2 * half)) & 3);
    __m128d unsureProduct = _mm_setzero_pd();
    const __m128d product = ProductPair(_mm_loadu_pd(a + 2 * half), _mm_loadu_pd(b + 2 * half), unsureProduct, exact);
    ASSERT_EQ(_mm_movemask_pd(unsureProduct), (productFlags >> (2 * half)) & 3);
    alignas(16) double two[2];
    _mm_store_pd(two, sum);
    ASSERT_TRUE(two[0] == sums[2 * half] && two[1] == sums[2 * half + 1]);
    _mm_store_pd(two, product);
    ASSERT_TRUE(two[0] == products[2 * half] && two[1] == products[2 * half + 1]);
  }
}

TEST_F(Real48FastTest, FourLaneOperatorsAreTheTwoLaneOnes) {
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2 here";
  for (int k = 0; k < 100000; ++k) {
    double a[4], b[4];
    for (int lane = 0; lane < 4; ++lane) {
      a[lane] = k % 3 == 0 ? std::ldexp(static_cast<double>(Int(1, 1 << 21)), Int(-30, 10)) : Real(-300.0, 300.0).value();
      b[lane] = k % 5 == 0 ? std::ldexp(Uniform(1.0, 2.0), Int(-127, 126)) : Real(-300.0, 300.0).value();
      b[lane] = Real48::FromDouble(b[lane]).value();
      if (k % 7 == 0) b[lane] = -a[lane];
    }
    ExpectQuadOperatorsAreThePairs(a, b, false);
    if (HasFailure()) return;
  }
}

TEST_F(Real48FastTest, FourLaneTruncationsAreTheOneLaneOnesOrRefused) {
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2 here";
  int refused = 0;
  for (int k = 0; k < 100000; ++k) {
    QuadCase c;
    const int32_t v = Int(0, 255);
    for (int lane = 0; lane < 4; ++lane) {
      const int32_t s = Int(-32768, 32767);
      c.s[lane] = s;
      // Integer sides half the time: results on integers, exact as they stand.
      c.side[lane] = k % 2 == 0 ? Int(0, 255) : Real(0.0, 255.0).value();
      if (k % 3 == 0 && s != 0 && v != 0) {
        const Real48 near = SideNear(s, v, Int(1, static_cast<int32_t>(std::fabs(s * 255.0 * v / 32.0)) + 1), Int(-1, 1));
        if (near > Real48()) c.side[lane] = near.value();
      }
    }
    ExpectQuadsAreLanes(c, v, refused);
    if (HasFailure()) return;
  }
  EXPECT_GT(refused, 0);
}
#endif

}  // namespace
}  // namespace kmx2::real48_fast
