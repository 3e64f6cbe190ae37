// The fast forms of the 6-byte operations against the plain operations they
// stand for, on random operands and on worst cases built at their bounds.
#include "common/real48_fast.h"

#include <gtest/gtest.h>

#include "support/real48_cases.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace kmx2::real48_fast {
namespace {

using kmx2::testing::MidpointProducts;
using kmx2::testing::PlainPanned;
using kmx2::testing::PlainScaled;
using kmx2::testing::SideNear;

class Real48FastTest : public ::testing::Test, public kmx2::testing::Real48Cases {
 public:
  Real48FastTest() : Real48Cases(4812) {}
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

TEST_F(Real48FastTest, ShortSignificandsAreThoseOfThirteenBits) {
  EXPECT_FALSE(HasShortSignificand(1.0 + 0x1p-13));
  EXPECT_TRUE(HasShortSignificand(1.0 + 0x1p-12));
  EXPECT_TRUE(HasShortSignificand(8191.0));
  EXPECT_FALSE(HasShortSignificand(8193.0));
}

}  // namespace
}  // namespace kmx2::real48_fast
