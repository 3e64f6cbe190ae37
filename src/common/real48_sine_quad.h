#pragma once
// The batch sine's constants and its four-lane form, inline so that a loop
// working out other values of the same frames (the note vibrato's notes and
// steps) takes the sines within its own four lanes. The bounds that make it
// exact are those of real48_sine.h.
#include <cstdint>

#include "common/real48_fast.h"
#include "common/real48_sine.h"

namespace kmx2::real48_sine {

inline constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
// pi/2 = kHalfPi1 + kHalfPi2 + kHalfPi3 within 2^-122; the first part has 31
// significant bits, the second 32.
inline constexpr double kHalfPi1 = 0x1.921fb544p+0;
inline constexpr double kHalfPi2 = 0x1.0b4611a6p-34;
inline constexpr double kHalfPi3 = 0x1.3198a2e037073p-69;
// Adding and taking off 1.5 x 2^52 rounds a double below 2^51 to an integer
// (to nearest, ties to even); the sum's low bits are that integer's.
inline constexpr double kRoundingShift = 0x1.8p52;

// Taylor coefficients (-1)^n / (2n + 1)! and (-1)^n / (2n)!, n = 1..8: for
// |r| <= pi/4 the terms left out stay below 2^-58 of the result.
inline constexpr double kSine[8] = {-0x1.5555555555555p-3, 0x1.1111111111111p-7,  -0x1.a01a01a01a01ap-13,
                                    0x1.71de3a556c734p-19, -0x1.ae64567f544e4p-26, 0x1.6124613a86d09p-33,
                                    -0x1.ae7f3e733b81fp-41, 0x1.952c77030ad4ap-49};
inline constexpr double kCosine[8] = {-0x1p-1,  0x1.5555555555555p-5,  -0x1.6c16c16c16c17p-10, 0x1.a01a01a01a01ap-16,
                                      -0x1.27e4fb7789f5cp-22, 0x1.1eed8eff8d898p-29, -0x1.93974a8c07c9dp-37,
                                      0x1.ae7f3e733b81fp-45};

#if defined(KMX2_AVX2_PATH)

namespace quad_detail {

// One term pair a + b z, four lanes.
KMX2_AVX2 __attribute__((always_inline)) inline __m256d Pair(double a, double b, __m256d z) {
  return _mm256_add_pd(_mm256_set1_pd(a), _mm256_mul_pd(_mm256_set1_pd(b), z));
}

// The sine and cosine polynomials of the reduced argument (the portable
// SineOfReduced and CosineOfReduced), four lanes.
KMX2_AVX2 __attribute__((always_inline)) inline __m256d SinesOfReduced(__m256d r, __m256d z, __m256d z2,
                                                                        __m256d z4) {
  const __m256d s = _mm256_add_pd(
      _mm256_add_pd(Pair(kSine[0], kSine[1], z), _mm256_mul_pd(z2, Pair(kSine[2], kSine[3], z))),
      _mm256_mul_pd(z4, _mm256_add_pd(Pair(kSine[4], kSine[5], z), _mm256_mul_pd(z2, Pair(kSine[6], kSine[7], z)))));
  return _mm256_add_pd(r, _mm256_mul_pd(_mm256_mul_pd(r, z), s));
}

KMX2_AVX2 __attribute__((always_inline)) inline __m256d CosinesOfReduced(__m256d z, __m256d z2, __m256d z4) {
  const __m256d c = _mm256_add_pd(
      _mm256_add_pd(Pair(kCosine[1], kCosine[2], z), _mm256_mul_pd(z2, Pair(kCosine[3], kCosine[4], z))),
      _mm256_mul_pd(z4, _mm256_add_pd(Pair(kCosine[5], kCosine[6], z), _mm256_mul_pd(z2, _mm256_set1_pd(kCosine[7])))));
  return _mm256_add_pd(_mm256_sub_pd(_mm256_set1_pd(1.0), _mm256_mul_pd(_mm256_set1_pd(0.5), z)), _mm256_mul_pd(z2, c));
}

}  // namespace quad_detail

// The same operations as PolynomialSine and SinManyPortable, four lanes at a
// time, so every lane's double is the portable one's: returns the doubles
// rounded to 40 bits, and sets to all ones in `unsure` the lanes for Sin
// (outside the argument range, a reduced argument too small against its
// rounding, or a result next to a midpoint). kInRange: the caller knows
// that every |a| <= kFastArgumentLimit.
template <bool kInRange = false>
KMX2_AVX2 __attribute__((always_inline)) inline __m256d SinQuad(__m256d a, __m256d& unsure) {
  using namespace quad_detail;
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
    v = SinesOfReduced(r, z, z2, z4);
  } else if (oddLanes == 0xF) {
    v = CosinesOfReduced(z, z2, z4);
  } else {
    v = _mm256_blendv_pd(SinesOfReduced(r, z, z2, z4), CosinesOfReduced(z, z2, z4), odd);
  }
  const __m256d p = _mm256_xor_pd(v, flip);
  const __m256d outside = kInRange ? _mm256_setzero_pd()
                                   : _mm256_cmp_pd(MagnitudeQuad(a), _mm256_set1_pd(kFastArgumentLimit), _CMP_NLE_UQ);
  const __m256d nearMultiple =
      _mm256_andnot_pd(_mm256_cmp_pd(q, _mm256_setzero_pd(), _CMP_EQ_OQ),
                       _mm256_cmp_pd(MagnitudeQuad(r), _mm256_set1_pd(kLeastReducedArgument), _CMP_NGE_UQ));
  const __m256i fromSlack = _mm256_sub_epi64(_mm256_and_si256(_mm256_castpd_si256(p), _mm256_set1_epi64x(0x1FFF)),
                                             _mm256_set1_epi64x(0x1000 - static_cast<int64_t>(kFastSineSlack)));
  const __m256i nearMidpoint =
      _mm256_and_si256(_mm256_cmpgt_epi64(fromSlack, _mm256_set1_epi64x(-1)),
                       _mm256_cmpgt_epi64(_mm256_set1_epi64x(2 * static_cast<int64_t>(kFastSineSlack) + 1), fromSlack));
  unsure = _mm256_or_pd(unsure, _mm256_or_pd(_mm256_or_pd(outside, nearMultiple), _mm256_castsi256_pd(nearMidpoint)));
  return real48_fast::Round40Quad(p);
}

#endif

}  // namespace kmx2::real48_sine
