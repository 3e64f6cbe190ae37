#include "common/real48.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "common/program_exit.h"
#include "support/exit_code.h"

namespace kmx2 {
namespace {

// ---------------------------------------------------------------------------
// An integer reference for "the exact result rounded once to 40 bits". It
// shares nothing with the floating-point tricks of the type under test. The
// 128-bit integer (GCC and Clang) holds exact sums and products of two 40-bit
// significands.
using Wide = unsigned __int128;

struct Exact {
  bool negative = false;
  Wide magnitude = 0;  // |value| = (magnitude + a little, when sticky) * 2^exponent
  int exponent = 0;
  bool sticky = false;  // a nonzero remainder below the last bit
};

int BitLength(Wide n) {
  int bits = 0;
  while (n != 0) {
    n >>= 1;
    ++bits;
  }
  return bits;
}

// |v| = significand * 2^exponent with significand in [2^39, 2^40).
void Split(double v, uint64_t& significand, int& exponent) {
  int e = 0;
  const double f = std::frexp(std::fabs(v), &e);
  significand = static_cast<uint64_t>(std::ldexp(f, 40));
  exponent = e - 40;
}

double RoundReference(const Exact& x) {
  if (x.magnitude == 0) return 0.0;
  const int length = BitLength(x.magnitude);
  Wide q = x.magnitude;
  int exponent = x.exponent;
  if (length > 40) {
    const int shift = length - 40;
    q = x.magnitude >> shift;
    const Wide rest = x.magnitude & ((Wide{1} << shift) - 1);
    const Wide half = Wide{1} << (shift - 1);
    const bool up = rest > half || (rest == half && (x.sticky || (q & 1) != 0));
    if (up) ++q;
    exponent += shift;
  }
  const double m = std::ldexp(static_cast<double>(static_cast<uint64_t>(q)), exponent);
  return x.negative ? -m : m;
}

Exact ExactSum(double a, double b) {
  uint64_t ma = 0, mb = 0;
  int ea = 0, eb = 0;
  Split(a, ma, ea);
  Split(b, mb, eb);
  const int e = std::min(ea, eb);
  // Signed magnitudes, aligned to the smaller exponent (callers keep gaps < 80).
  const __int128 sa = static_cast<__int128>(Wide{ma} << (ea - e)) * (a < 0 ? -1 : 1);
  const __int128 sb = static_cast<__int128>(Wide{mb} << (eb - e)) * (b < 0 ? -1 : 1);
  const __int128 s = sa + sb;
  return Exact{s < 0, static_cast<Wide>(s < 0 ? -s : s), e, false};
}

Exact ExactProduct(double a, double b) {
  uint64_t ma = 0, mb = 0;
  int ea = 0, eb = 0;
  Split(a, ma, ea);
  Split(b, mb, eb);
  return Exact{(a < 0) != (b < 0), Wide{ma} * mb, ea + eb, false};
}

Exact ExactQuotient(double a, double b) {
  uint64_t ma = 0, mb = 0;
  int ea = 0, eb = 0;
  Split(a, ma, ea);
  Split(b, mb, eb);
  const Wide n = Wide{ma} << 80;
  return Exact{(a < 0) != (b < 0), n / mb, ea - eb - 80, n % mb != 0};
}

// The reference rounding of a double: integer arithmetic on its bits.
double Round40Reference(double x) {
  if (x == 0.0) return x;
  int e = 0;
  const double f = std::frexp(std::fabs(x), &e);
  return RoundReference(Exact{x < 0, Wide{static_cast<uint64_t>(std::ldexp(f, 53))}, e - 53, false});
}

bool Is40Bit(double v) { return (std::bit_cast<uint64_t>(v) & 0x1FFFu) == 0; }

// A random 6-byte value with 2^exponent <= |value| < 2^(exponent + 1).
double Random40(std::mt19937_64& rng, int exponent, bool randomSign = true) {
  const uint64_t mant = (uint64_t{1} << 39) | (rng() & ((uint64_t{1} << 39) - 1));
  const double v = std::ldexp(static_cast<double>(mant), exponent - 39);
  return randomSign && (rng() & 1) ? -v : v;
}

std::string Hex(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%a", v);
  return text;
}

using testing::ExitCodeOf;

// ---------------------------------------------------------------------------

TEST(Real48Rounding, VeltkampRoundsToNearestEvenOn40Bits) {
  std::mt19937_64 rng(48);
  int ties = 0;
  for (int i = 0; i < 400000; ++i) {
    uint64_t bits = rng();
    switch (i % 5) {
      case 1: bits = (bits & ~uint64_t{0x1FFF}) | 0x1000; break;  // exact ties, both parities
      case 2: bits = (bits & ~uint64_t{0x1FFF}) | (0x1000 + rng() % 9 - 4); break;  // around ties
      case 3: bits |= 0x000FFFFFFFFFF000; break;  // top of a binade: rounds up into the next
      case 4: bits &= ~uint64_t{0x000FFFFFFFFFE000}; break;  // bottom of a binade
      default: break;
    }
    const uint64_t biased = 1023 - 140 + rng() % 280;  // around the 6-byte range
    bits = (bits & 0x800FFFFFFFFFFFFF) | (biased << 52);
    const double x = std::bit_cast<double>(bits);
    if ((bits & 0x1FFF) == 0x1000) ++ties;
    ASSERT_EQ(real48_detail::Round40(x), Round40Reference(x)) << Hex(x);
  }
  EXPECT_GT(ties, 50000);
  // The tie just below 2^k goes up to 2^k; ties at both parities go to even.
  EXPECT_EQ(real48_detail::Round40(2.0 - 0x1p-40), 2.0);
  EXPECT_EQ(real48_detail::Round40(1.0 + 0x1p-40), 1.0);
  EXPECT_EQ(real48_detail::Round40(1.0 + 3 * 0x1p-40), 1.0 + 0x1p-38);
}

// For each operation: many results where the double result sits exactly on a
// 40-bit midpoint and rounding it again would give the wrong neighbour, and a
// broad random sweep, all against the integer reference.
struct OperationCase {
  const char* name;
  Real48 (*apply)(Real48, Real48);
  double (*doubleResult)(double, double);
  Exact (*exact)(double, double);
  int gapMin, gapMax;  // exponent of b, relative to a's (0)
};

const OperationCase kOperations[] = {
    {"+", [](Real48 a, Real48 b) { return a + b; }, [](double a, double b) { return a + b; },
     ExactSum, -30, 2},
    {"-", [](Real48 a, Real48 b) { return a - b; }, [](double a, double b) { return a - b; },
     [](double a, double b) { return ExactSum(a, -b); }, -30, 2},
    {"*", [](Real48 a, Real48 b) { return a * b; }, [](double a, double b) { return a * b; },
     ExactProduct, -20, 20},
    {"/", [](Real48 a, Real48 b) { return a / b; }, [](double a, double b) { return a / b; },
     ExactQuotient, -20, 20},
};

TEST(Real48Rounding, EveryOperationRoundsTheExactResultOnce) {
  for (const OperationCase& op : kOperations) {
    SCOPED_TRACE(op.name);
    std::mt19937_64 rng(7);
    int doubleRoundingDiffers = 0;
    for (int i = 0; i < 1500000; ++i) {
      const int gap = op.gapMin + static_cast<int>(rng() % (op.gapMax - op.gapMin + 1));
      const double a = Random40(rng, 0);
      const double b = Random40(rng, gap);
      const double d = op.doubleResult(a, b);
      const bool midpoint = (std::bit_cast<uint64_t>(d) & 0x1FFF) == 0x1000;
      if (!midpoint && i % 16 != 0) continue;  // sweep a sixteenth of the plain cases
      const double expected = RoundReference(op.exact(a, b));
      if (midpoint && real48_detail::Round40(d) != expected) ++doubleRoundingDiffers;
      ASSERT_EQ(op.apply(Real48::FromExact(a), Real48::FromExact(b)).value(), expected)
          << Hex(a) << " " << op.name << " " << Hex(b);
    }
    EXPECT_GT(doubleRoundingDiffers, 20);
  }
}

TEST(Real48Rounding, SumsOnAMidpoint) {
  // a has an odd last bit at 2^-39, so the midpoint above it rounds to even upward,
  // the one below it downward; the few bits beyond the double decide instead.
  const double a = 1.0 + 0x1p-39;
  struct Case {
    const char* name;
    double b;
    double expected;
  };
  const Case cases[] = {
      {"a true tie goes to even", 0x1p-40, 1.0 + 0x1p-38},
      {"just above the midpoint goes up", 0x1p-40 + 0x1p-70, 1.0 + 0x1p-38},
      {"just below the midpoint goes down", 0x1p-40 - 0x1p-70, a},
      {"a true tie below goes to even", -0x1p-40, 1.0},
      {"just below the lower midpoint goes down", -0x1p-40 - 0x1p-70, 1.0},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Is40Bit(c.b)) << c.name;
    EXPECT_EQ((Real48::FromExact(a) + Real48::FromExact(c.b)).value(), c.expected) << c.name;
    EXPECT_EQ((Real48::FromExact(-a) - Real48::FromExact(c.b)).value(), -c.expected) << c.name;
  }
  // The double sum alone would round "just below" up: the case the double misses.
  EXPECT_EQ(real48_detail::Round40(a + (0x1p-40 - 0x1p-70)), 1.0 + 0x1p-38);
}

// sin(x) for |x| <= 1 by its series in long double: an independent reference.
long double SineSeries(long double x) {
  long double term = x, sum = x;
  for (int k = 1; k < 30; ++k) {
    term *= -x * x / ((2 * k) * (2 * k + 1));
    sum += term;
  }
  return sum;
}

// The 40-bit rounding of v, and how far v lies from the nearest 40-bit midpoint
// (in 2^-64 of its significand).
double Round40LongDouble(long double v, uint64_t& midpointDistance) {
  int e = 0;
  const long double f = std::frexp(std::fabs(v), &e);
  const uint64_t m = static_cast<uint64_t>(std::ldexp(f, 64));
  const uint64_t rest = m & 0xFFFFFF, half = 0x800000;
  midpointDistance = rest > half ? rest - half : half - rest;
  return RoundReference(Exact{v < 0, Wide{m}, e - 64, false});
}

TEST(Real48Sine, RoundsTheTrueSineOnceNearMidpoints) {
  if (std::numeric_limits<long double>::digits < 64) GTEST_SKIP() << "needs an 80-bit long double";
  std::mt19937_64 rng(1165);
  int doubleRoundingDiffers = 0, checked = 0;
  for (int i = 0; i < 1500000; ++i) {
    const double x = Random40(rng, -static_cast<int>(rng() % 8));  // 2^-7 .. 1
    const double s = std::sin(x);
    const uint64_t low = std::bit_cast<uint64_t>(s) & 0x1FFF;
    const bool nearMidpoint = low >= 0x0FF0 && low <= 0x1010;
    if (!nearMidpoint && i % 32 != 0) continue;
    uint64_t distance = 0;
    const double expected = Round40LongDouble(SineSeries(x), distance);
    if (distance < 64) continue;  // even the reference is too close to call
    ++checked;
    if (real48_detail::Round40(s) != expected) ++doubleRoundingDiffers;
    ASSERT_EQ(Sin(Real48::FromExact(x)).value(), expected) << Hex(x);
  }
  EXPECT_GT(doubleRoundingDiffers, 10);
  EXPECT_GT(checked, 40000);
}

TEST(Real48Sine, QuarterTurnsAndSmallAngles) {
  EXPECT_EQ(Sin(Real48(0)).value(), 0.0);
  EXPECT_EQ(Sin(kPi / Real48(2)).value(), 1.0);
  EXPECT_EQ(Sin(-kPi / Real48(2)).value(), -1.0);
  // pi's 6-byte value lies below pi by 1.488709496097325e-12, which is its sine.
  EXPECT_EQ(Sin(kPi), Real48::FromDouble(0x1.a308d313198a3p-40));
  const Real48 tiny = Real48::FromExact(0x1.5p-30);
  EXPECT_EQ(Sin(tiny), tiny);
}

TEST(Real48Constants, PiIsTheNearestSixByteValue) {
  const long double pi = 3.141592653589793238462643383279502884L;
  const double ulp = 0x1p-38;  // in [2, 4)
  EXPECT_LT(std::fabs(kPi.value() - pi), ulp / 2);
  EXPECT_TRUE(Is40Bit(kPi.value()));
  char text[32];
  std::snprintf(text, sizeof text, "%.14f", kPi.value());
  EXPECT_STREQ(text, "3.14159265358830");
}

TEST(Real48Encoding, KnownLayouts) {
  struct Case {
    const char* name;
    double value;
    std::array<uint8_t, 6> bytes;
  };
  const Case cases[] = {
      {"zero", 0.0, {0, 0, 0, 0, 0, 0}},
      {"one", 1.0, {0x81, 0, 0, 0, 0, 0}},
      {"minus one", -1.0, {0x81, 0, 0, 0, 0, 0x80}},
      {"one half", 0.5, {0x80, 0, 0, 0, 0, 0}},
      {"44100", 44100.0, {0x90, 0, 0, 0, 0x44, 0x2C}},
      {"full mantissa", 2.0 - 0x1p-39, {0x81, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
      {"full mantissa, negative", -(2.0 - 0x1p-39) * 0x1p100, {0xE5, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"smallest", 0x1p-128, {0x01, 0, 0, 0, 0, 0}},
      {"largest", (2.0 - 0x1p-39) * 0x1p126, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Real48::FromExact(c.value).Encode(), c.bytes) << c.name;
    EXPECT_EQ(Real48::Decode(c.bytes.data()).value(), c.value) << c.name;
  }
  // Negative zero has no layout of its own; an exponent byte of 0 is zero whatever follows.
  EXPECT_EQ(Real48::FromExact(-0.0).Encode(), cases[0].bytes);
  const uint8_t junkZero[6] = {0, 0x12, 0x34, 0x56, 0x78, 0x9A};
  EXPECT_EQ(Real48::Decode(junkZero).value(), 0.0);
}

TEST(Real48Encoding, RoundTrip) {
  std::mt19937_64 rng(6);
  for (int i = 0; i < 100000; ++i) {
    std::array<uint8_t, 6> bytes{};
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
    if (bytes[0] == 0) continue;
    const Real48 v = Real48::Decode(bytes.data());
    ASSERT_TRUE(Is40Bit(v.value()));
    ASSERT_EQ(v.Encode(), bytes);
    ASSERT_EQ(Real48::Decode(v.Encode().data()), v);
  }
}

TEST(Real48Range, UnderflowOverflowAndDivisionByZero) {
  const Real48 small = Real48::FromExact(0x1p-64);
  EXPECT_EQ((small * small).value(), 0x1p-128);  // the smallest value survives
  EXPECT_EQ((small * Real48::FromExact(0x1p-65)).value(), 0.0);
  EXPECT_EQ((small * Real48::FromExact(0x1p-64 * (1.0 - 0x1p-40))).value(), 0.0);
  EXPECT_EQ((Real48::FromExact(0x1p-127) - Real48::FromExact(0x1.fffffffffep-128)).value(), 0.0);
  EXPECT_EQ((small / Real48::FromExact(0x1p70)).value(), 0.0);

  const Real48 largest = Real48::FromExact((2.0 - 0x1p-39) * 0x1p126);
  EXPECT_EQ((largest * Real48(1)).value(), largest.value());
  EXPECT_EQ(ExitCodeOf([&] { (void)(largest + largest); }), 205);
  EXPECT_EQ(ExitCodeOf([&] { (void)(largest * Real48(2)); }), 205);
  EXPECT_EQ(ExitCodeOf([&] { (void)(largest / Real48::FromExact(0.5)); }), 205);
  // Half the largest value's last bit: a tie, and its even neighbour is out of range.
  EXPECT_EQ(ExitCodeOf([&] { (void)(largest + Real48::FromExact(0x1p86)); }), 205);
  EXPECT_EQ(ExitCodeOf([] { (void)Real48::FromDouble(1e300); }), 205);
  EXPECT_EQ(ExitCodeOf([] { (void)Real48::FromDouble(std::nan("")); }), 205);

  EXPECT_EQ(ExitCodeOf([] { (void)(Real48(1) / Real48(0)); }), 200);
  EXPECT_EQ(ExitCodeOf([] { (void)(Real48(0) / Real48(0)); }), 200);
  Real48 x = 5;
  EXPECT_EQ(ExitCodeOf([&] { x /= Real48(); }), 200);
}

TEST(Real48Integers, ConvertExactly) {
  for (int32_t v : {0, 1, -1, 44100, 2147483647, -2147483647 - 1, 16777217, -123456789}) {
    EXPECT_EQ(Real48(v).value(), static_cast<double>(v));
    EXPECT_EQ(Trunc(Real48(v)), v);
  }
  EXPECT_EQ(Real48(uint16_t{65535}).value(), 65535.0);
  EXPECT_EQ(Real48(uint32_t{4294967295u}).value(), 4294967295.0);
}

TEST(Real48Integers, TruncRoundAndRoundUp) {
  struct Case {
    double x;
    int32_t trunc, round, roundUp;
  };
  const Case cases[] = {
      {0.0, 0, 0, 0},
      {2.0, 2, 2, 2},
      {2.25, 2, 2, 3},
      {2.5, 2, 3, 3},
      {3.5, 3, 4, 4},
      {-2.5, -2, -3, -1},  // RoundUp is Trunc + 1: the ceiling only for x >= 0
      {-2.0, -2, -2, -2},
      {-0.25, 0, 0, 1},
      {0.5, 0, 1, 1},
      {0.499999999999, 0, 0, 1},
      {2147483647.0, 2147483647, 2147483647, 2147483647},
      {2147483647.25, 2147483647, 2147483647, -2147483647 - 1},  // the + 1 wraps
      {-2147483648.0, -2147483647 - 1, -2147483647 - 1, -2147483647 - 1},
      {-2147483648.25, -2147483647 - 1, -2147483647 - 1, -2147483647},
  };
  for (const Case& c : cases) {
    const Real48 x = Real48::FromDouble(c.x);
    EXPECT_EQ(Trunc(x), c.trunc) << c.x;
    EXPECT_EQ(Round(x), c.round) << c.x;
    EXPECT_EQ(RoundUp(x), c.roundUp) << c.x;
  }
  for (double outside : {2147483648.0, -2147483649.0, 1e12, -1e30}) {
    const Real48 x = Real48::FromDouble(outside);
    EXPECT_EQ(ExitCodeOf([&] { (void)Trunc(x); }), 207) << outside;
    EXPECT_EQ(ExitCodeOf([&] { (void)Round(x); }), 207) << outside;
    EXPECT_EQ(ExitCodeOf([&] { (void)RoundUp(x); }), 207) << outside;
  }
  // Round reaches outside at the half: halves go away from zero.
  EXPECT_EQ(ExitCodeOf([] { (void)Round(Real48::FromDouble(2147483647.5)); }), 207);
  EXPECT_EQ(ExitCodeOf([] { (void)Round(Real48::FromDouble(-2147483648.5)); }), 207);
  EXPECT_EQ(Trunc(Real48::FromDouble(-2147483648.5)), -2147483647 - 1);
}

TEST(Real48Rounding, DoubleAndSixByteRealDiffer) {
  // 1/3 in six bytes is not the double 1/3, and 0.1 + 0.2 rounds on the coarser grid.
  const Real48 third = Real48(1) / Real48(3);
  EXPECT_NE(third.value(), 1.0 / 3.0);
  EXPECT_EQ(third.value(), 0x1.5555555556p-2);  // 39 bits after the point, the last rounded up
  EXPECT_EQ((third * Real48(3)).value(), 1.0);
  EXPECT_LT(std::fabs(Real48::FromDouble(0.1).value() - 0.1), 0x1p-44);
}

}  // namespace
}  // namespace kmx2
