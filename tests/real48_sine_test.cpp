// The batch sine against Sin, argument by argument: random arguments of every
// size, arguments whose sine lies next to a 40-bit midpoint, arguments next to
// multiples of pi/2, and the vibrato's own arguments.
#include "common/real48_sine.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace kmx2 {
namespace {

using Batch = void (*)(const Real48*, Real48*, int);

// A 6-byte value with 40 random bits and magnitude in [2^e, 2^(e+1)).
Real48 Random40(std::mt19937_64& rng, int e) {
  const double m = 1.0 + std::ldexp(static_cast<double>(rng() >> 25), -39);
  return Real48::FromExact(std::ldexp((rng() & 1) != 0 ? -m : m, e));
}

void ExpectEveryLaneIsSin(const std::vector<Real48>& x, const char* what) {
  const Batch machine = [](const Real48* in, Real48* out, int n) { SinMany(in, out, n); };
  std::vector<Batch> batches = {machine, real48_sine::SinManyPortable};
  if (MachineTier() >= InstructionTier::kAvx2) batches.push_back(real48_sine::SinManyWide);
  for (Batch batch : batches) {
    std::vector<Real48> out(x.size());
    batch(x.data(), out.data(), static_cast<int>(x.size()));
    for (size_t k = 0; k < x.size(); ++k) {
      ASSERT_EQ(std::bit_cast<uint64_t>(out[k].value()), std::bit_cast<uint64_t>(Sin(x[k]).value()))
          << what << ": sine of " << std::hexfloat << x[k].value();
    }
    // In place, and with a length that leaves a tail of lanes.
    std::vector<Real48> inPlace(x.begin(), x.end() - (x.size() > 3 ? 3 : 0));
    batch(inPlace.data(), inPlace.data(), static_cast<int>(inPlace.size()));
    for (size_t k = 0; k < inPlace.size(); ++k) ASSERT_EQ(inPlace[k], Sin(x[k])) << what << " in place";
  }
}

TEST(SinMany, IsSinForArgumentsOfEverySize) {
  std::mt19937_64 rng(3301);
  std::vector<Real48> x = {Real48(), -Real48(), Real48::FromExact(0x1p-128), Real48::FromExact(-0x1p-128),
                           Real48::FromExact(real48_sine::kFastArgumentLimit),
                           Real48::FromExact(-real48_sine::kFastArgumentLimit), kPi, -kPi};
  for (int k = 0; k < 400000; ++k) x.push_back(Random40(rng, static_cast<int>(rng() % 154) - 128));  // 2^-128 .. 2^25
  for (int k = 0; k < 400000; ++k) x.push_back(Random40(rng, static_cast<int>(rng() % 6) - 3));     // the usual angles
  ExpectEveryLaneIsSin(x, "random");
}

TEST(SinMany, IsSinWhereTheSineLiesNextToAMidpoint) {
  // Arguments whose library sine lies within 40 ulps of a 40-bit midpoint:
  // inside and just outside the slack of both the batch and Sin.
  std::mt19937_64 rng(8870);
  std::vector<Real48> x;
  while (x.size() < 60000) {
    const Real48 a = Random40(rng, static_cast<int>(rng() % 14) - 8);
    const uint64_t low = std::bit_cast<uint64_t>(std::sin(a.value())) & 0x1FFF;
    if (low >= 0x1000 - 40 && low <= 0x1000 + 40) x.push_back(a);
  }
  ExpectEveryLaneIsSin(x, "next to a midpoint");
}

TEST(SinMany, IsSinNextToMultiplesOfHalfPi) {
  // The 6-byte values nearest to k x pi/2 and their neighbours: the reduced
  // argument is tiny there, or the sine next to +-1.
  std::mt19937_64 rng(517);
  std::vector<Real48> x;
  const long double halfPi = 1.570796326794896619231321691639751442L;
  for (int i = 0; i < 20000; ++i) {
    const int64_t k = i < 2000 ? i - 1000 : static_cast<int64_t>(rng() % (1u << 21)) - (1 << 20);
    const Real48 nearest = Real48::FromDouble(static_cast<double>(halfPi * static_cast<long double>(k)));
    if (nearest.value() == 0.0) continue;
    const double unit = std::ldexp(1.0, std::ilogb(nearest.value()) - 39);
    for (int d = -3; d <= 3; ++d) x.push_back(Real48::FromExact(nearest.value() + d * unit));
  }
  ExpectEveryLaneIsSin(x, "next to k pi/2");
}

TEST(SinMany, IsSinForTheVibratosPhases) {
  // (phase x 2) x pi for phases moved by the steps the note vibrato sets up.
  std::vector<Real48> x;
  for (int32_t blockLength : {551, 5513, 16380}) {
    for (int speed = 1; speed <= 16; speed += 5) {
      const Real48 phaseStep = (Real48(1) / Real48(speed)) / Real48(blockLength);
      Real48 phase = Real48::FromDouble(0.37 * speed);
      for (int k = 0; k < 20000; ++k, phase = phase + phaseStep) x.push_back((phase * Real48(2)) * kPi);
    }
  }
  ExpectEveryLaneIsSin(x, "vibrato");
}

TEST(SinMany, PolynomialStaysWithinItsErrorBound) {
  if (std::numeric_limits<long double>::digits < 64) GTEST_SKIP() << "needs an 80-bit long double";
  std::mt19937_64 rng(2024);
  long double worst = 0;
  for (int k = 0; k < 400000; ++k) {
    const Real48 a = Random40(rng, static_cast<int>(rng() % 40) - 20);
    double p = 0.0;
    if (!real48_sine::PolynomialSine(a.value(), p)) continue;
    const long double truth = std::sin(static_cast<long double>(a.value()));
    const long double ulp = std::ldexp(1.0L, std::ilogb(p) - 52);
    worst = std::max(worst, std::fabs(static_cast<long double>(p) - truth) / ulp);
  }
  EXPECT_LT(worst, static_cast<long double>(real48_sine::kPolynomialError)) << "worst error in ulps";
  EXPECT_GT(worst, 0.25L);  // the measure itself sees errors
}

}  // namespace
}  // namespace kmx2
