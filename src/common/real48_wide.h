#pragma once
// The steps of the 6-byte operators on four doubles at once (AVX2), for the
// loops that work many frames out ahead. A function using them carries
// KMX2_WIDE and runs only when WideLanesAvailable() says the processor has
// the instructions; every such loop keeps a plain path beside it. The fused
// multiply-add serves only to find the exact error of a product, as the
// operator itself does; no result is ever fused.
#include <cstdint>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define KMX2_WIDE_LANES 1
#define KMX2_WIDE __attribute__((target("avx2,fma")))
#endif

namespace kmx2::real48_wide {

#if defined(KMX2_WIDE_LANES)

inline bool WideLanesAvailable() {
  static const bool available = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("fma") != 0;
  }();
  return available;
}

// Round40 of four doubles (the Veltkamp split).
KMX2_WIDE inline __m256d Round40Four(__m256d x) {
  const __m256d c = _mm256_mul_pd(x, _mm256_set1_pd(8193.0));
  return _mm256_sub_pd(c, _mm256_sub_pd(c, x));
}

// All ones in the lanes whose double lies exactly halfway between two 6-byte
// values (IsMidpoint): only there may the double's own rounding have hidden
// the side of the exact result, and the operator looks closer.
KMX2_WIDE inline __m256d MidpointFour(__m256d d) {
  const __m256i low = _mm256_and_si256(_mm256_castpd_si256(d), _mm256_set1_epi64x(0x1FFF));
  return _mm256_castsi256_pd(_mm256_cmpeq_epi64(low, _mm256_set1_epi64x(0x1000)));
}

// The lanes where the operator's rounding differs from Round40Four of its
// double result: the double lies on a midpoint and is not the exact result
// (an exact tie goes to even in both). For the product p = a x b and the sum
// s = a + b (TwoSum gives the sum's exact error).
KMX2_WIDE inline __m256d InexactMidpointProduct(__m256d a, __m256d b, __m256d p) {
  const __m256d exact = _mm256_cmp_pd(_mm256_fmsub_pd(a, b, p), _mm256_setzero_pd(), _CMP_EQ_OQ);
  return _mm256_andnot_pd(exact, MidpointFour(p));
}

KMX2_WIDE inline __m256d InexactMidpointSum(__m256d a, __m256d b, __m256d s) {
  const __m256d bb = _mm256_sub_pd(s, a);
  const __m256d err = _mm256_add_pd(_mm256_sub_pd(a, _mm256_sub_pd(s, bb)), _mm256_sub_pd(b, bb));
  const __m256d exact = _mm256_cmp_pd(err, _mm256_setzero_pd(), _CMP_EQ_OQ);
  return _mm256_andnot_pd(exact, MidpointFour(s));
}

KMX2_WIDE inline __m256d MagnitudeFour(__m256d d) {
  return _mm256_and_pd(d, _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF)));
}

#else

inline bool WideLanesAvailable() { return false; }

#endif

}  // namespace kmx2::real48_wide
