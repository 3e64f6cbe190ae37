// The writer's and the compensation's fast conversion against the exact
// Real48 product and Trunc, over many values and the constructed midpoints.
#include "output/sample_scaling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>

namespace kmx2 {
namespace {

bool IsRoundedMidpoint(int32_t x, double f) {
  const double p = static_cast<double>(x) * f;
  return real48_detail::IsMidpoint(p) && std::fma(static_cast<double>(x), f, -p) != 0.0;
}

// The block writer: |x| <= peak, factor 32767 / peak.
TEST(SampleScaling, FastFormEqualsTheExactProductForTheBlockWriter) {
  std::mt19937_64 random(20240611);
  long midpoints = 0;
  for (int round = 0; round < 4000; ++round) {
    // Peaks spread over every magnitude up to 2^31 - 1.
    const double exponent = std::uniform_real_distribution<double>(0.0, 31.0)(random);
    const int32_t peak = static_cast<int32_t>(std::min(2147483647.0, std::floor(std::exp2(exponent))));
    const Real48 factor = Real48(32767) / Real48(peak);
    std::uniform_int_distribution<int32_t> sample(-peak, peak);
    for (int i = 0; i < 2500; ++i) {
      const int32_t x = i < 4 ? std::array<int32_t, 4>{0, peak, -peak, 1}[i] : sample(random);
      midpoints += IsRoundedMidpoint(x, factor.value());
      ASSERT_EQ(ScaleTruncFast(x, factor.value()), ScaleTruncExact(x, factor))
          << "x " << x << " peak " << peak;
    }
  }
  // The rare branch was met often enough to mean something.
  EXPECT_GT(midpoints, 200);
}

// The compensation: every 16-bit sample, ratios at most 1 from two factors.
TEST(SampleScaling, FastFormEqualsTheExactProductForEvery16BitSample) {
  std::mt19937_64 random(7);
  long midpoints = 0;
  std::uniform_int_distribution<int32_t> peaks(1, 2147483647);
  for (int round = 0; round < 300; ++round) {
    const int32_t a = peaks(random), b = peaks(random);
    const Real48 fa = Real48(32767) / Real48(std::min(a, b));
    const Real48 fb = Real48(32767) / Real48(std::max(a, b));
    const Real48 ratio = round == 0 ? Real48(1) : fb / fa;
    for (int32_t x = -32768; x <= 32767; ++x) {
      midpoints += IsRoundedMidpoint(x, ratio.value());
      ASSERT_EQ(ScaleTruncFast(x, ratio.value()), ScaleTruncExact(x, ratio)) << "x " << x;
    }
  }
  EXPECT_GT(midpoints, 100);
}

// Products that land on a 40-bit midpoint only after the double rounding:
// the double product alone would round the wrong way here.
TEST(SampleScaling, MidpointsRoundByTheExactProduct) {
  std::mt19937_64 random(99);
  int differing = 0;
  for (int found = 0; found < 2000;) {
    const int32_t peak = std::uniform_int_distribution<int32_t>(1 << 20, 2147483647)(random);
    const Real48 factor = Real48(32767) / Real48(peak);
    const int32_t x = std::uniform_int_distribution<int32_t>(-peak, peak)(random);
    if (!IsRoundedMidpoint(x, factor.value())) continue;
    ++found;
    const Real48 exact = Real48(x) * factor;
    const double naive = real48_detail::Round40(static_cast<double>(x) * factor.value());
    differing += exact.value() != naive;
    ASSERT_EQ(ScaleTruncFast(x, factor.value()), Trunc(exact));
  }
  EXPECT_GT(differing, 0);
}

}  // namespace
}  // namespace kmx2
