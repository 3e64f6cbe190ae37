#include "common/real48_sine.h"

#include <bit>
#include <cmath>

#include "common/real48_fast.h"
#include "common/wide_vectors.h"

namespace kmx2::real48_sine {
namespace {

static_assert(sizeof(Real48) == sizeof(double), "a Real48 array is an array of doubles");

constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
// pi/2 = kHalfPi1 + kHalfPi2 + kHalfPi3 within 2^-122; the first part has 31
// significant bits, the second 32.
constexpr double kHalfPi1 = 0x1.921fb544p+0;
constexpr double kHalfPi2 = 0x1.0b4611a6p-34;
constexpr double kHalfPi3 = 0x1.3198a2e037073p-69;
// Adding and taking off 1.5 x 2^52 rounds a double below 2^51 to an integer
// (to nearest, ties to even); the sum's low bits are that integer's.
constexpr double kRoundingShift = 0x1.8p52;

// Taylor coefficients (-1)^n / (2n + 1)! and (-1)^n / (2n)!, n = 1..8: for
// |r| <= pi/4 the terms left out stay below 2^-58 of the result.
constexpr double kSine[8] = {-0x1.5555555555555p-3, 0x1.1111111111111p-7,  -0x1.a01a01a01a01ap-13,
                             0x1.71de3a556c734p-19, -0x1.ae64567f544e4p-26, 0x1.6124613a86d09p-33,
                             -0x1.ae7f3e733b81fp-41, 0x1.952c77030ad4ap-49};
constexpr double kCosine[8] = {-0x1p-1,  0x1.5555555555555p-5,  -0x1.6c16c16c16c17p-10, 0x1.a01a01a01a01ap-16,
                               -0x1.27e4fb7789f5cp-22, 0x1.1eed8eff8d898p-29, -0x1.93974a8c07c9dp-37,
                               0x1.ae7f3e733b81fp-45};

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
  for (int k = 0; k < n; ++k) {
    const Real48 a = x[k];
    double p = 0.0;
    if (PolynomialSine(a.value(), p) && FarFromMidpoint(p)) {
      out[k] = Real48::FromExact(real48_detail::Round40(p));
    } else {
      out[k] = Sin(a);
    }
  }
}

bool WideSineAvailable() { return WideVectorsOn(); }

#if defined(KMX2_AVX2_PATH)

namespace {

// One term pair a + b z, four lanes.
KMX2_AVX2 __attribute__((always_inline)) inline __m256d Pair(double a, double b, __m256d z) {
  return _mm256_add_pd(_mm256_set1_pd(a), _mm256_mul_pd(_mm256_set1_pd(b), z));
}

// SineOfReduced and CosineOfReduced, four lanes.
KMX2_AVX2 __attribute__((always_inline)) inline __m256d SinesQuad(__m256d r, __m256d z, __m256d z2, __m256d z4) {
  const __m256d s = _mm256_add_pd(
      _mm256_add_pd(Pair(kSine[0], kSine[1], z), _mm256_mul_pd(z2, Pair(kSine[2], kSine[3], z))),
      _mm256_mul_pd(z4, _mm256_add_pd(Pair(kSine[4], kSine[5], z), _mm256_mul_pd(z2, Pair(kSine[6], kSine[7], z)))));
  return _mm256_add_pd(r, _mm256_mul_pd(_mm256_mul_pd(r, z), s));
}

KMX2_AVX2 __attribute__((always_inline)) inline __m256d CosinesQuad(__m256d z, __m256d z2, __m256d z4) {
  const __m256d c = _mm256_add_pd(
      _mm256_add_pd(Pair(kCosine[1], kCosine[2], z), _mm256_mul_pd(z2, Pair(kCosine[3], kCosine[4], z))),
      _mm256_mul_pd(z4, _mm256_add_pd(Pair(kCosine[5], kCosine[6], z), _mm256_mul_pd(z2, _mm256_set1_pd(kCosine[7])))));
  return _mm256_add_pd(_mm256_sub_pd(_mm256_set1_pd(1.0), _mm256_mul_pd(_mm256_set1_pd(0.5), z)), _mm256_mul_pd(z2, c));
}

// The same operations as PolynomialSine and SinManyPortable, four lanes at a
// time, so every lane's double is the portable one's: the doubles rounded to
// 40 bits go to `rounded`; the result is the mask of lanes for Sin (outside
// the argument range, a reduced argument too small against its rounding, or
// a result next to a midpoint).
KMX2_AVX2 __attribute__((always_inline)) inline int FourSines(__m256d a, __m256d& rounded) {
  using real48_fast::MagnitudeQuad;
  const __m256d shift = _mm256_set1_pd(kRoundingShift);
  const __m256d shifted = _mm256_add_pd(_mm256_mul_pd(a, _mm256_set1_pd(kTwoOverPi)), shift);
  const __m256d q = _mm256_sub_pd(shifted, shift);
  const __m256d r = _mm256_sub_pd(_mm256_sub_pd(_mm256_sub_pd(a, _mm256_mul_pd(q, _mm256_set1_pd(kHalfPi1))),
                                                _mm256_mul_pd(q, _mm256_set1_pd(kHalfPi2))),
                                  _mm256_mul_pd(q, _mm256_set1_pd(kHalfPi3)));
  const __m256d z = _mm256_mul_pd(r, r);
  const __m256d z2 = _mm256_mul_pd(z, z);
  const __m256d z4 = _mm256_mul_pd(z2, z2);
  // The quadrant's low bit picks the cosine (as a blend selector in the
  // sign position), its second bit flips the sign. Lanes of one parity (the
  // vibrato's neighbouring phases mostly are) need one polynomial only.
  const __m256i quadrant = _mm256_castpd_si256(shifted);
  const __m256d odd = _mm256_castsi256_pd(_mm256_slli_epi64(quadrant, 63));
  const __m256d flip = _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_srli_epi64(quadrant, 1), 63));
  const int oddLanes = _mm256_movemask_pd(odd);
  __m256d v;
  if (oddLanes == 0) {
    v = SinesQuad(r, z, z2, z4);
  } else if (oddLanes == 0xF) {
    v = CosinesQuad(z, z2, z4);
  } else {
    v = _mm256_blendv_pd(SinesQuad(r, z, z2, z4), CosinesQuad(z, z2, z4), odd);
  }
  const __m256d p = _mm256_xor_pd(v, flip);
  const __m256d outside = _mm256_cmp_pd(MagnitudeQuad(a), _mm256_set1_pd(kFastArgumentLimit), _CMP_NLE_UQ);
  const __m256d nearMultiple =
      _mm256_andnot_pd(_mm256_cmp_pd(q, _mm256_setzero_pd(), _CMP_EQ_OQ),
                       _mm256_cmp_pd(MagnitudeQuad(r), _mm256_set1_pd(kLeastReducedArgument), _CMP_NGE_UQ));
  const __m256i fromSlack = _mm256_sub_epi64(_mm256_and_si256(_mm256_castpd_si256(p), _mm256_set1_epi64x(0x1FFF)),
                                             _mm256_set1_epi64x(0x1000 - static_cast<int64_t>(kFastSineSlack)));
  const __m256i nearMidpoint =
      _mm256_and_si256(_mm256_cmpgt_epi64(fromSlack, _mm256_set1_epi64x(-1)),
                       _mm256_cmpgt_epi64(_mm256_set1_epi64x(2 * static_cast<int64_t>(kFastSineSlack) + 1), fromSlack));
  rounded = real48_fast::Round40Quad(p);
  return _mm256_movemask_pd(_mm256_or_pd(_mm256_or_pd(outside, nearMultiple), _mm256_castsi256_pd(nearMidpoint)));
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

void SinMany(const Real48* x, Real48* out, int n) {
  if (real48_sine::WideSineAvailable()) {
    real48_sine::SinManyWide(x, out, n);
  } else {
    real48_sine::SinManyPortable(x, out, n);
  }
}

}  // namespace kmx2
