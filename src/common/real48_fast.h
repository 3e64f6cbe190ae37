#pragma once
// Fast forms of 6-byte real operations for the mixer's per-frame loops. Each
// gives exactly what the plain Real48 operations give, under the bound it
// states; where the bound does not hold the caller takes the plain
// operations. The bounds have names that say what they bound.
#include <bit>
#include <cmath>
#include <cstdint>

#include "common/real48.h"
#include "common/wide_vectors.h"

namespace kmx2::real48_fast {

// ---------------------------------------------------------------------------
// Products with small integers.

// Magnitude bound of the integer factor of TimesSmallInteger: a 40-bit
// significand times an integer below 2^13 has at most 53 bits.
constexpr int32_t kSmallIntegerLimit = 1 << 13;

// Real48(x) * Real48(n) for |n| < kSmallIntegerLimit and |x| <= 1 (a gain
// fraction): the double product is exact, so rounding it once is the 6-byte
// product (a product exactly halfway rounds to even in both), with no
// midpoint test; it can neither overflow nor vanish below 2^-128 unless x
// itself is 0.
inline Real48 TimesSmallInteger(Real48 x, int32_t n) {
  return Real48::FromExact(real48_detail::Round40(x.value() * static_cast<double>(n)));
}

// ---------------------------------------------------------------------------
// Trunc(Real48(sg) * g / 32.0), the gain of ramps and fades.

// Bounds of the operands: |sg| < 2^24 (a sample value times a pan, an exact
// integer), 0 <= g < 256. The double product p = sg x g is the exact one
// rounded once; rounding p to 40 bits gives the 6-byte product unless p lies
// exactly halfway between two 6-byte values (IsMidpoint: there the double's
// own rounding may have hidden the side of the exact product). The division
// by 32 is exact in both, and truncates alike. The product is below 2^32 in
// magnitude and, unless 0, at least 2^-128: the range checks change nothing
// (a quotient the 6-byte division flushes to 0 truncates to 0 as a double).
constexpr double kScaledValueLimit = 0x1p24;

// True when t, with truncation `truncated`, lies within `slack` of an integer
// (on either side); one test for both sides.
inline bool WithinSlackOfInteger(double t, double truncated, double slack) {
  return std::fabs(std::fabs(t - truncated) - 0.5) > 0.5 - slack;
}

inline int32_t TruncScaledByGain(double sg, Real48 g) {
  const double p = sg * g.value();
  if (real48_detail::IsMidpoint(p)) [[unlikely]] return Trunc(Real48(static_cast<int32_t>(sg)) * g / Real48(32));
  return static_cast<int32_t>(real48_detail::Round40(p) * (1.0 / 32.0));
}

// Significant bits of a factor whose product with any 6-byte value (40
// bits) is an exact double (53 bits).
constexpr int kShortSignificandBits = 13;

// True when b has at most kShortSignificandBits significant bits (the
// Veltkamp split at 2^40 + 1 keeps the top 13 bits of b, rounded).
inline bool HasShortSignificand(double b) {
  const double c = b * (0x1p40 + 1.0);
  return c - (c - b) == b;
}

// ---------------------------------------------------------------------------
// Trunc(Real48(s) * side * Real48(v) / 32.0), the pan of ramps and vibratos
// (side the pan q or 255 - q).

// Bounds of the operands: |s| <= 32768, 0 <= side <= 255, 0 <= v <= 255 (s
// and v integers held in doubles, side a 6-byte value). The first product
// rounded to 40 bits from its double is the 6-byte product unless the double
// lies on a midpoint (see TruncScaledByGain) and s has more than
// kShortSignificandBits significant bits: the product of a shorter s is
// exact, its midpoint a true tie (quiet passages and 8-bit samples, whose
// values are multiples of 256, are full of them). The second, that 6-byte value
// times v (8 bits), is exact as a double: rounding it to 40 bits is the
// 6-byte product, a midpoint being a true tie. It is taken with v / 32
// (exact), which moves no bit of its significand. The magnitudes stay below
// 2^24 and, unless 0, at least 2^-128.
inline int32_t TruncPanned(double s, double v, Real48 side) {
  using namespace real48_detail;
  const double a = s * side.value();
  if (IsMidpoint(a) && !HasShortSignificand(s)) [[unlikely]] {
    return Trunc(Real48(static_cast<int32_t>(s)) * side * Real48(static_cast<int32_t>(v)) / Real48(32));
  }
  return static_cast<int32_t>(Round40(Round40(a) * (v * (1.0 / 32.0))));
}

// ---------------------------------------------------------------------------
// The interpolation of the sample fetch, Trunc(vb x wB + va x wA).

// For a position p >= 1 the fetch's weights wA = 1 - f and wB = f (f the
// fraction of p) are exact 6-byte values. The 6-byte mix lies within 2^-24
// of the exact mix of two points (three roundings of at most 2^-40 relative
// on magnitudes below 2^16), the double va + (vb - va) x f within 2^-36: a
// double mix farther than this from every integer truncates as the 6-byte
// one. A mix that did not move off va (f = 0, or two equal points) is va
// itself in both.
constexpr double kInterpolationSlack = 0x1p-22;

// A mix whose fraction f is a multiple of 2^-25 (every fraction of a
// position from 2^14 on, and the halves, quarters, ... that samples at half
// or a quarter of the output rate reach) is exact in the 6-byte arithmetic:
// each product of a point (-32768 .. 32767: at most 15 significant bits) and
// a weight (at most 25) has at most 40 bits, and their sum, a multiple of
// 2^-25 of at most 2^15 in magnitude, too. The double mix va + (vb - va) x f
// is then exact as well, so its truncation is the 6-byte one even on an
// integer. (At 2^-26 the tests find mixes that differ.)
constexpr double kExactFractionGrid = 0x1p25;
inline bool MixIsExact(double fraction) {
  const double scaled = fraction * kExactFractionGrid;
  return scaled == std::trunc(scaled);
}

// The 6-byte mix for position p >= 1 between point a (value va) and the next
// one (vb), on the 16-bit scale (scaling an 8-bit pair by 256 before or after
// the sum changes no rounding, 256 being a power of 2).
int32_t InterpolateExactly(double p, int32_t a, int32_t va, int32_t vb);

// The fetch's value at position p >= 1 between point a (value va) and the
// next (va + rise), both integers held in doubles: the double mix unless it
// lies within kInterpolationSlack of an integer after moving off va.
inline double Interpolate(double va, double rise, double p, int32_t a) {
  const double moved = rise * (p - static_cast<double>(a));
  const double t = va + moved;
  const double s = static_cast<double>(static_cast<int32_t>(t));
  if (WithinSlackOfInteger(t, s, kInterpolationSlack) && moved != 0.0) [[unlikely]] {
    // Next to 0 the truncation is 0 on both sides.
    if (s == 0.0 && std::fabs(t) < 0.5) return s;
    return InterpolateExactly(p, a, static_cast<int32_t>(va), static_cast<int32_t>(va + rise));
  }
  return s;
}

// ---------------------------------------------------------------------------
// Positions moved frame by frame: the sum position + step.

// The position is carried as y = offset + position. While it stays inside
// one binade [2^k, 2^(k+1)), the double sum's last bit is the 6-byte real's
// last bit u = 2^(k-39) there (offset = 3 x 2^(k+12)), so one double addition
// of a 6-byte step is the correctly rounded 6-byte sum, ties to even included
// (the offset is an even multiple of u). A sum is trusted when its result
// lies strictly inside the binade (between low and high): then the exact sum
// did too.
struct Binade {
  double offset;
  double low;     // offset + 2^k
  double high;    // offset + 2^(k+1)
  double bottom;  // 2^k + u and 2^(k+1) - u: the positions a run of frames may reach
  double top;
  double unit;    // u
};

// 2^e for e well inside the normal doubles, and the exponent (ilogb) of a
// normal double above 0, from their bits: the library's ldexp and ilogb
// cost a call and their checks at every binade a run enters.
inline double PowerOfTwo(int e) { return std::bit_cast<double>(static_cast<uint64_t>(e + 1023) << 52); }
inline int ExponentOf(double x) { return static_cast<int>(std::bit_cast<uint64_t>(x) >> 52) - 1023; }

// The binade of a positive 6-byte value below 2^1000 (a position >= 1, or
// an oscillator's phase).
inline Binade BinadeOf(double position) {
  const int k = ExponentOf(position);
  const double offset = 3.0 * PowerOfTwo(k + 12);
  const double unit = PowerOfTwo(k - 39);
  const double low = PowerOfTwo(k);
  const double high = PowerOfTwo(k + 1);
  return {offset, offset + low, offset + high, low + unit, high - unit, unit};
}

// ---------------------------------------------------------------------------
// The bounds of the paired forms (real48_fast_lanes.h's Sum and Product
// without their range checks).

// Bounds under which two 6-byte products of a step (0 or 2^-90 <= |step| <
// 2^100) and a fraction (0, or 2^-32 <= f <= 1: i / n and 1 - i / n for 32-bit
// frame counts), and the sum of two such products of one sign, neither
// overflow nor fall below 2^-128:
// the range checks of the operators then change nothing, and
// Round40 / Midpoints are the operators' own steps.
constexpr double kLeastPairedStep = 0x1p-90;
constexpr double kLargestPairedStep = 0x1p100;
inline bool PairedStepInRange(Real48 step) {
  const double m = std::fabs(step.value());
  return m == 0.0 || (m >= kLeastPairedStep && m < kLargestPairedStep);
}

// ---------------------------------------------------------------------------
// Four lanes at once (AVX2) for the fast forms outside the mixer (the
// sequencer's tables, the sine, the block writer), compiled for AVX2 by
// their attribute; the mixer's are the lane forms of real48_fast_lanes.h.

#if defined(KMX2_AVX2_PATH)
KMX2_AVX2 inline __m256d Round40Quad(__m256d x) {
  const __m256d c = _mm256_mul_pd(x, _mm256_set1_pd(8193.0));
  return _mm256_sub_pd(c, _mm256_sub_pd(c, x));
}

KMX2_AVX2 inline __m256d MidpointLanesQuad(__m256d d) {
  const __m256i low = _mm256_and_si256(_mm256_castpd_si256(d), _mm256_set1_epi64x(0x1FFF));
  return _mm256_castsi256_pd(_mm256_cmpeq_epi64(low, _mm256_set1_epi64x(0x1000)));
}

KMX2_AVX2 inline __m256d MagnitudeQuad(__m256d d) {
  return _mm256_and_pd(d, _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF)));
}
#endif

// ---------------------------------------------------------------------------
// Four products and sums at once whose exact ties are frequent (short
// factors such as depths in eighths of a note): a double on a midpoint that
// is the exact result ties to even in both, so only a midpoint that is not
// exact needs the operator. The fused multiply-add serves only to find the
// exact error of a product, as the operator itself does; no result is fused.

#if defined(KMX2_AVX2_PATH)
#define KMX2_AVX2_FMA __attribute__((target("avx2,fma")))

// The lanes where the operator's rounding of the product p = a x b (or the
// sum s = a + b, its exact error by TwoSum) differs from Round40Quad.
KMX2_AVX2_FMA inline __m256d InexactMidpointProductQuad(__m256d a, __m256d b, __m256d p) {
  const __m256d exact = _mm256_cmp_pd(_mm256_fmsub_pd(a, b, p), _mm256_setzero_pd(), _CMP_EQ_OQ);
  return _mm256_andnot_pd(exact, MidpointLanesQuad(p));
}

KMX2_AVX2 inline __m256d InexactMidpointSumQuad(__m256d a, __m256d b, __m256d s) {
  const __m256d bb = _mm256_sub_pd(s, a);
  const __m256d err = _mm256_add_pd(_mm256_sub_pd(a, _mm256_sub_pd(s, bb)), _mm256_sub_pd(b, bb));
  const __m256d exact = _mm256_cmp_pd(err, _mm256_setzero_pd(), _CMP_EQ_OQ);
  return _mm256_andnot_pd(exact, MidpointLanesQuad(s));
}
#endif

}  // namespace kmx2::real48_fast
