#include "common/real48_sine.h"

#include <bit>
#include <cmath>

#include "common/precise_sine.h"
#include "common/real48_fast.h"
#include "common/real48_sine_quad.h"
#include "common/wide_vectors.h"

namespace kmx2::real48_sine {
namespace {

static_assert(sizeof(Real48) == sizeof(double), "a Real48 array is an array of doubles");

// sin r = r + r z S(z) and cos r = (1 - z / 2) + z^2 C(z), z = r^2: the
// small terms carry the rounding of the sums.
// The polynomials go by pairs of terms (z^2 and z^4 taken once), which keeps
// their chain of dependent operations short.
inline double SineOfReduced(double r, double z) {
  const double z2 = z * z;
  const double z4 = z2 * z2;
  const double s = ((kSine[0] + kSine[1] * z) + z2 * (kSine[2] + kSine[3] * z)) +
                   z4 * ((kSine[4] + kSine[5] * z) + z2 * (kSine[6] + kSine[7] * z));
  return r + (r * z) * s;
}

inline double CosineOfReduced(double z) {
  const double z2 = z * z;
  const double z4 = z2 * z2;
  const double c = ((kCosine[1] + kCosine[2] * z) + z2 * (kCosine[3] + kCosine[4] * z)) +
                   z4 * ((kCosine[5] + kCosine[6] * z) + z2 * kCosine[7]);
  return (1.0 - 0.5 * z) + z2 * c;
}

// True when d lies more than kFastSineSlack ulps from the nearest 40-bit midpoint.
inline bool FarFromMidpoint(double d) {
  const uint64_t low = std::bit_cast<uint64_t>(d) & 0x1FFFu;
  return low - (0x1000u - kFastSineSlack) > 2 * kFastSineSlack;
}

}  // namespace

bool PolynomialSine(double x, double& sine) {
  if (!(std::fabs(x) <= kFastArgumentLimit)) return false;
  const double shifted = x * kTwoOverPi + kRoundingShift;
  const double k = shifted - kRoundingShift;
  // x - k kHalfPi1 is exact (both lie on a grid of 2^-40 or finer and the
  // difference is below 1); k kHalfPi2 and k kHalfPi3 are exact or tiny.
  const double r = ((x - k * kHalfPi1) - k * kHalfPi2) - k * kHalfPi3;
  if (k != 0.0 && !(std::fabs(r) >= kLeastReducedArgument)) return false;
  const uint64_t quadrant = std::bit_cast<uint64_t>(shifted) & 3u;
  const double z = r * r;
  const double v = (quadrant & 1u) != 0 ? CosineOfReduced(z) : SineOfReduced(r, z);
  sine = (quadrant & 2u) != 0 ? -v : v;
  return true;
}

void SinManyPortable(const Real48* x, Real48* out, int n) {
  for (int k = 0; k < n; ++k) out[k] = Sin(x[k]);
}

#if defined(KMX2_AVX2_PATH)

namespace {

// Four sines as SinQuad gives them: the mask of lanes for Sin.
KMX2_AVX2 __attribute__((always_inline)) inline int FourSines(__m256d a, __m256d& rounded) {
  __m256d unsure = _mm256_setzero_pd();
  rounded = SinQuad(a, unsure);
  return _mm256_movemask_pd(unsure);
}

KMX2_AVX2 void StoreFour(const Real48* x, Real48* out, __m256d rounded, int plain) {
  if (plain == 0) [[likely]] {
    _mm256_storeu_pd(reinterpret_cast<double*>(out), rounded);
    return;
  }
  alignas(32) double results[4];
  _mm256_store_pd(results, rounded);
  for (int j = 0; j < 4; ++j) out[j] = (plain >> j) & 1 ? Sin(x[j]) : Real48::FromExact(results[j]);
}

}  // namespace

KMX2_AVX2 void SinManyWide(const Real48* x, Real48* out, int n) {
  int k = 0;
  // Eight lanes a turn: two independent chains keep the units busy.
  for (; k + 8 <= n; k += 8) {
    __m256d low, high;
    const int plainLow = FourSines(_mm256_loadu_pd(reinterpret_cast<const double*>(x + k)), low);
    const int plainHigh = FourSines(_mm256_loadu_pd(reinterpret_cast<const double*>(x + k + 4)), high);
    if ((plainLow | plainHigh) == 0) [[likely]] {
      _mm256_storeu_pd(reinterpret_cast<double*>(out + k), low);
      _mm256_storeu_pd(reinterpret_cast<double*>(out + k + 4), high);
    } else {
      // Lanes for Sin read their argument before any result is stored over it.
      alignas(32) Real48 args[8];
      for (int j = 0; j < 8; ++j) args[j] = x[k + j];
      StoreFour(args, out + k, low, plainLow);
      StoreFour(args + 4, out + k + 4, high, plainHigh);
    }
  }
  for (; k + 4 <= n; k += 4) {
    __m256d four;
    alignas(32) Real48 args[4];
    for (int j = 0; j < 4; ++j) args[j] = x[k + j];
    const int plain = FourSines(_mm256_loadu_pd(reinterpret_cast<const double*>(x + k)), four);
    StoreFour(args, out + k, four, plain);
  }
  SinManyPortable(x + k, out + k, n - k);
}

#else

void SinManyWide(const Real48* x, Real48* out, int n) { SinManyPortable(x, out, n); }

#endif

}  // namespace kmx2::real48_sine

namespace kmx2 {

Real48 Sin(Real48 x) {
  using namespace real48_detail;
  double p = 0.0;
  if (real48_sine::PolynomialSine(x.value(), p) && real48_sine::FarFromMidpoint(p)) [[likely]] {
    return Real48::FromExact(CheckRange(Round40(p)));
  }
  return Real48::FromExact(CheckRange(precise_sine::RoundedSine(x.value())));
}

void SinMany(const Real48* x, Real48* out, int n, InstructionTier tier) {
  if (tier >= InstructionTier::kAvx2) {
    real48_sine::SinManyWide(x, out, n);
  } else {
    real48_sine::SinManyPortable(x, out, n);
  }
}

}  // namespace kmx2
