// The fast forms of the 6-byte operations against the plain operations they
// stand for, on random operands and on worst cases built at their bounds.
#include "common/real48_fast.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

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

// Operands whose double product lies on a midpoint between two 6-byte values
// (found by search: about one product in 8192): there the double's own
// rounding may have moved the product onto it from either side, and rounding
// the double again can miss the 6-byte product.
struct MidpointProduct {
  int32_t sg;
  Real48 g;
};
std::vector<MidpointProduct> MidpointProducts(Real48FastTest& t, int32_t most, double largestGain, int wanted) {
  std::vector<MidpointProduct> found;
  while (static_cast<int>(found.size()) < wanted) {
    const int32_t sg = t.Int(-most, most);
    const Real48 g = t.Real(0.0, largestGain);
    if (real48_detail::IsMidpoint(sg * g.value())) found.push_back({sg, g});
  }
  return found;
}

TEST_F(Real48FastTest, TruncScaledByGainOnMidpointProducts) {
  int roundedTwiceDiffers = 0;
  for (const auto [sg, g] : MidpointProducts(*this, static_cast<int32_t>(kScaledValueLimit) - 1, 256.0, 1000)) {
    const int32_t plain = PlainScaled(sg, g);
    ASSERT_EQ(TruncScaledByGain(sg, g), plain) << sg << " x " << g.value();
    if (static_cast<int32_t>(real48_detail::Round40(sg * g.value()) / 32.0) != plain) ++roundedTwiceDiffers;
  }
  EXPECT_GT(roundedTwiceDiffers, 0);  // the trap is real, and met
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
  // Either product on a midpoint (see MidpointProducts): the first, s x side,
  // or the second, its 6-byte value times v (exact, so a true tie).
  int midpoints = 0;
  for (int k = 0; midpoints < 3000; ++k) {
    const int32_t s = Int(-32768, 32767);
    const int32_t v = Int(1, 255);
    const Real48 side = Real(0.0, 255.0);
    const Real48 first = Real48(s) * side;
    if (!real48_detail::IsMidpoint(s * side.value()) && !real48_detail::IsMidpoint(first.value() * v)) continue;
    ++midpoints;
    ASSERT_EQ(TruncPanned(s, v, side), PlainPanned(s, v, side)) << s << " " << v << " " << side.value();
  }
  // First products whose double lies on the midpoint M between the two
  // 6-byte values around 32 N / v, so that the side the product is rounded
  // to decides the truncation: s of more than 13 bits (the product is not
  // exact, the double's rounding may have moved it onto M) searched for a
  // side that puts s x side there. Shorter s give exact products, ties.
  int roundedTwiceDiffers = 0;
  for (int target = 0; target < 40; ++target) {
    const int32_t v = Int(3, 255);
    const int32_t n = Int(1 << 16, 1 << 21);
    const double aim = 32.0 * n / v;
    const double unit = std::ldexp(1.0, std::ilogb(aim) - 39);
    const double midpoint = (std::floor(aim / unit) + 0.5) * unit;
    for (int32_t s = 16385; s < 32768; s += 2) {
      const Real48 side = Real48::FromDouble(midpoint / s);
      if (s * side.value() != midpoint) continue;
      const int32_t plain = PlainPanned(s, v, side);
      ASSERT_EQ(TruncPanned(s, v, side), plain) << s << " " << v << " " << side.value();
      const double once = real48_detail::Round40(s * side.value());
      if (static_cast<int32_t>(real48_detail::Round40(once * v) / 32.0) != plain) ++roundedTwiceDiffers;
    }
  }
  EXPECT_GT(roundedTwiceDiffers, 0);  // the trap is real, and met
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
#if defined(KMX2_AVX2_PATH)
// The glide's step (a x rest + b x x) on four lanes by PairedProductQuad and
// PairedSumQuad: the operators' result, or flagged. True when flagged.
KMX2_AVX2 bool ExpectPairedQuadIsTheOperators(Real48 a, Real48 rest, Real48 b, Real48 x) {
  __m256d unsure = _mm256_setzero_pd();
  const __m256d sum = PairedSumQuad(PairedProductQuad(_mm256_set1_pd(a.value()), _mm256_set1_pd(rest.value()), unsure),
                                    PairedProductQuad(_mm256_set1_pd(b.value()), _mm256_set1_pd(x.value()), unsure),
                                    unsure);
  if (_mm256_movemask_pd(unsure) != 0) return true;
  EXPECT_EQ(_mm256_cvtsd_f64(sum), (a * rest + b * x).value()) << a.value() << " " << b.value() << " " << x.value();
  return false;
}
#endif

TEST_F(Real48FastTest, PairedProductsAndSumsRoundAsTheOperators) {
  // Steps times block fractions i / n and 1 - i / n, summed: the glide's
  // steps. Short significands make exact midpoints common; those lanes are
  // flagged (the caller does them again), every other lane must be exact;
  // so on four lanes (PairedProductQuad, PairedSumQuad).
  int flagged = 0;
  int quadFlagged = 0;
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
#if defined(KMX2_AVX2_PATH)
    if (__builtin_cpu_supports("avx2")) {
      quadFlagged += ExpectPairedQuadIsTheOperators(a, rest, b, x) ? 1 : 0;
      if (HasFailure()) return;
    }
#endif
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
  if (__builtin_cpu_supports("avx2")) {
    EXPECT_GT(quadFlagged, 0);
  }
}

// Operands of the truncations: random, products on integers or a last bit
// beside them, and products on midpoints.
struct TruncationCase {
  int32_t s;    // the sample value (the pan forms) or sg (the gain forms)
  Real48 side;  // the pan side or the gain
};
TruncationCase GainCase(Real48FastTest& t, int k) {
  const int32_t most = static_cast<int32_t>(kScaledValueLimit) - 1;
  TruncationCase c{t.Int(-most, most), t.Real(0.0, 256.0)};
  if (k % 3 == 0 && c.s != 0) {
    const Real48 exact = Real48::FromDouble(32.0 * t.Int(1, 1 << 20) / std::fabs(static_cast<double>(c.s)));
    if (exact.value() < 256.0) c.side = exact;
  } else if (k % 3 == 1) {
    static const std::vector<MidpointProduct> pool = MidpointProducts(t, most, 256.0, 500);
    const MidpointProduct m = pool[t.Int(0, static_cast<int32_t>(pool.size()) - 1)];
    c = {m.sg, m.g};
  }
  return c;
}
TruncationCase PanCase(Real48FastTest& t, int k, int32_t v) {
  TruncationCase c{t.Int(-32768, 32767), t.Real(0.0, 255.0)};
  if (k % 3 == 0 && c.s != 0 && v != 0) {
    const int32_t target = t.Int(1, static_cast<int32_t>(std::fabs(c.s * 255.0 * v / 32.0)) + 1);
    const Real48 near = SideNear(c.s, v, target, t.Int(-1, 1));
    if (near > Real48()) c.side = near;
  } else if (k % 3 == 1) {
    c.side = Real48(t.Int(0, 255));  // integer sides: results on integers
  } else if (k % 9 == 2) {
    static const std::vector<MidpointProduct> pool = MidpointProducts(t, 32767, 255.0, 500);
    const MidpointProduct m = pool[t.Int(0, static_cast<int32_t>(pool.size()) - 1)];
    c = {m.sg, m.g};
  }
  return c;
}

TEST_F(Real48FastTest, PairedTruncationsArePlainOrUnsure) {
  // Each lane of a pair either unsure or the plain truncation; unsure lanes are met.
  int unsureGains = 0, unsurePans = 0;
  for (int k = 0; k < 200000; ++k) {
    const TruncationCase g0 = GainCase(*this, k), g1 = GainCase(*this, k + 1);
    __m128d unsure = _mm_setzero_pd();
    const __m128i gained =
        TruncScaledByGainPair(_mm_set_pd(g1.s / 32.0, g0.s / 32.0), _mm_set_pd(g1.side.value(), g0.side.value()), unsure);
    const int gainFlags = _mm_movemask_pd(unsure);
    unsureGains += gainFlags != 0;
    if ((gainFlags & 1) == 0) {
      ASSERT_EQ(_mm_cvtsi128_si32(gained), PlainScaled(g0.s, g0.side)) << g0.s << " x " << g0.side.value();
    }
    if ((gainFlags & 2) == 0) {
      ASSERT_EQ(_mm_cvtsi128_si32(_mm_shuffle_epi32(gained, 1)), PlainScaled(g1.s, g1.side));
    }

    const int32_t v = Int(0, 255);
    const TruncationCase p0 = PanCase(*this, k, v), p1 = PanCase(*this, k + 1, v);
    unsure = _mm_setzero_pd();
    const __m128i panned =
        TruncPannedPair(_mm_set_pd(p1.s, p0.s), _mm_set_pd(p1.side.value(), p0.side.value()), v / 32.0, unsure);
    const int panFlags = _mm_movemask_pd(unsure);
    unsurePans += panFlags != 0;
    if ((panFlags & 1) == 0) {
      ASSERT_EQ(_mm_cvtsi128_si32(panned), PlainPanned(p0.s, v, p0.side)) << p0.s << " " << v << " " << p0.side.value();
    }
    if ((panFlags & 2) == 0) {
      ASSERT_EQ(_mm_cvtsi128_si32(_mm_shuffle_epi32(panned, 1)), PlainPanned(p1.s, v, p1.side));
    }
  }
  EXPECT_GT(unsureGains, 0);
  EXPECT_GT(unsurePans, 0);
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

#if defined(KMX2_AVX2_PATH)
// BoundedSumQuad of the pair's lanes (twice over): the same sums and flags.
KMX2_AVX2 void ExpectBoundedSumQuadIsThePair(Real48 a0, Real48 a1, Real48 b0, Real48 b1, __m128d pair, int flags) {
  __m256d unsure = _mm256_setzero_pd();
  const __m256d r = BoundedSumQuad(_mm256_set_pd(a1.value(), a0.value(), a1.value(), a0.value()),
                                   _mm256_set_pd(b1.value(), b0.value(), b1.value(), b0.value()), unsure);
  ASSERT_EQ(_mm256_movemask_pd(unsure), flags | (flags << 2));
  alignas(32) double lanes[4];
  alignas(16) double two[2];
  _mm256_store_pd(lanes, r);
  _mm_store_pd(two, pair);
  for (int lane = 0; lane < 4; ++lane) {
    if ((flags >> (lane % 2)) & 1) continue;
    ASSERT_EQ(std::bit_cast<uint64_t>(lanes[lane]), std::bit_cast<uint64_t>(two[lane % 2]));
  }
}
#endif

TEST_F(Real48FastTest, BoundedSumsAreTheOperatorsOrUnsure) {
  // Terms of both signs and every ratio of sizes (sums of terms far apart
  // are inexact doubles), short ones (exact sums, midpoints that are ties),
  // opposite ones (+0) and zeros; a midpoint that is not the exact sum is
  // flagged, every other lane is the operator's sum.
  const auto term = [&]() {
    const double sign = Int(0, 1) ? 1.0 : -1.0;
    switch (Int(0, 4)) {
      case 0: return Real48();
      case 1: return Real48::FromExact(sign * std::ldexp(static_cast<double>(Int(1, 1 << 21)), Int(-30, 10)));
      case 2: return Real48::FromDouble(sign * std::ldexp(Uniform(1.0, 2.0), Int(-80, 99)));
      default: return Real48::FromDouble(sign * std::ldexp(Uniform(1.0, 2.0), Int(-20, 20)));
    }
  };
  int flagged = 0;
  for (int k = 0; k < 400000; ++k) {
    const Real48 a0 = term(), a1 = term();
    Real48 b0 = k % 5 == 0 ? -a0 : term(), b1 = term();
    if (k % 3 == 0) {
      // Beside a midpoint: a term a little more than 2^-40 of the other.
      b0 = Real48::FromDouble(a0.value() * std::ldexp(Uniform(1.0, 1.5), -Int(40, 60)));
    }
    __m128d unsure = _mm_setzero_pd();
    const __m128d r = BoundedSumPair(_mm_set_pd(a1.value(), a0.value()), _mm_set_pd(b1.value(), b0.value()), unsure);
    const int flags = _mm_movemask_pd(unsure);
    flagged += flags != 0;
    const double lanes[2] = {_mm_cvtsd_f64(r), _mm_cvtsd_f64(_mm_unpackhi_pd(r, r))};
    for (int lane = 0; lane < 2; ++lane) {
      if ((flags >> lane) & 1) continue;
      const Real48 expected = lane ? a1 + b1 : a0 + b0;
      ASSERT_EQ(std::signbit(lanes[lane]), std::signbit(expected.value()));
      ASSERT_EQ(lanes[lane], expected.value()) << (lane ? a1 : a0).value() << " + " << (lane ? b1 : b0).value();
    }
#if defined(KMX2_AVX2_PATH)
    if (__builtin_cpu_supports("avx2")) ExpectBoundedSumQuadIsThePair(a0, a1, b0, b1, r, flags);
#endif
    if (HasFailure()) return;
  }
  EXPECT_GT(flagged, 0);
}

TEST_F(Real48FastTest, PairedOperatorsAreTheOperatorsOrUnsure) {
  const auto sum = [](__m128d a, __m128d b, __m128d& unsure) { return SumPair(a, b, unsure); };
  const auto product = [](__m128d a, __m128d b, __m128d& unsure) { return ProductPair(a, b, unsure); };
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
    // A factor of 13 bits or fewer: every product exact, its midpoints ties.
    const Real48 s0 = Real48(Int(-8191, 8191)), s1 = Real48::FromExact(std::ldexp(Int(1, 8191), Int(-40, 20)));
    ASSERT_TRUE(HasShortSignificand(s0.value()) && HasShortSignificand(s1.value()));
    ExpectPairOrUnsure(a0, a1, s0, s1, product, plainProduct);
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
// The four-lane truncations: the results and unsure lanes of the two-lane ones.
KMX2_AVX2 void ExpectQuadTruncationsAreThePairs(const double* s32, const double* s, const double* side, double v32) {
  __m256d unsure4 = _mm256_setzero_pd();
  alignas(16) int32_t gained[4], panned[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(gained),
                  TruncScaledByGainQuad(_mm256_loadu_pd(s32), _mm256_loadu_pd(side), unsure4));
  const int gainFlags = _mm256_movemask_pd(unsure4);
  unsure4 = _mm256_setzero_pd();
  _mm_store_si128(reinterpret_cast<__m128i*>(panned),
                  TruncPannedQuad(_mm256_loadu_pd(s), _mm256_loadu_pd(side), v32, unsure4));
  const int panFlags = _mm256_movemask_pd(unsure4);
  for (int half = 0; half < 2; ++half) {
    __m128d unsure2 = _mm_setzero_pd();
    const __m128i g = TruncScaledByGainPair(_mm_loadu_pd(s32 + 2 * half), _mm_loadu_pd(side + 2 * half), unsure2);
    ASSERT_EQ(_mm_movemask_pd(unsure2), (gainFlags >> (2 * half)) & 3);
    ASSERT_EQ(_mm_cvtsi128_si32(g), gained[2 * half]);
    ASSERT_EQ(_mm_cvtsi128_si32(_mm_shuffle_epi32(g, 1)), gained[2 * half + 1]);
    unsure2 = _mm_setzero_pd();
    const __m128i p = TruncPannedPair(_mm_loadu_pd(s + 2 * half), _mm_loadu_pd(side + 2 * half), v32, unsure2);
    ASSERT_EQ(_mm_movemask_pd(unsure2), (panFlags >> (2 * half)) & 3);
    ASSERT_EQ(_mm_cvtsi128_si32(p), panned[2 * half]);
    ASSERT_EQ(_mm_cvtsi128_si32(_mm_shuffle_epi32(p, 1)), panned[2 * half + 1]);
  }
}

TEST_F(Real48FastTest, FourLaneTruncationsAreTheTwoLaneOnes) {
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2 here";
  for (int k = 0; k < 100000; ++k) {
    const int32_t v = Int(0, 255);
    double s32[4], s[4], side[4];
    for (int lane = 0; lane < 4; ++lane) {
      const TruncationCase c = k % 2 == 0 ? GainCase(*this, k + lane) : PanCase(*this, k + lane, v);
      s32[lane] = c.s / 32.0;
      s[lane] = k % 2 == 0 ? Int(-32768, 32767) : c.s;
      side[lane] = c.side.value();
    }
    ExpectQuadTruncationsAreThePairs(s32, s, side, v / 32.0);
    if (HasFailure()) return;
  }
}
#endif

}  // namespace
}  // namespace kmx2::real48_fast
