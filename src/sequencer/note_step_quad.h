#pragma once
// NoteSteps' weighted step of four notes at once, inline so that the note
// vibrato's loop takes it within its own four lanes.
#include "common/real48_fast.h"
#include "sequencer/note_step.h"

namespace kmx2 {

// Bounds of the base under which every product base x factor / 2 and each
// weighted product (weights 0 or from 2^-39 to 1) lies inside the 6-byte
// range: then the operators' range checks change nothing.
inline constexpr double kLeastWeightedBase = 0x1p-60;
inline constexpr double kLargestWeightedBase = 0x1p60;

#if defined(KMX2_AVX2_PATH)
// The weighted sum of NoteSteps::At for four notes from 1 to 108 whose
// products (from NoteSteps::WeightedProducts) are known: Trunc, the exact
// fraction and its complement, two products and their sum, with the
// operators' roundings. A lane where a double lies on a midpoint without
// being exact (without kExact, for the two products: on a midpoint at all,
// the cheaper test) is set to all ones in `unsure` (the caller takes At there).
template <bool kExact = true>
KMX2_AVX2_FMA __attribute__((always_inline)) inline __m256d WeightedStepQuad(__m256d note, const double* products,
                                                                             __m256d& unsure) {
  using namespace real48_fast;
  const __m128i lo = _mm256_cvttpd_epi32(note);
  const __m256d wHi = _mm256_sub_pd(note, _mm256_cvtepi32_pd(lo));
  const __m256d wLo = _mm256_sub_pd(_mm256_set1_pd(1.0), wHi);
  // The vibrato's notes mostly keep their semitone for many frames: four
  // lanes of one semitone take its two products as they are.
  const int first = _mm_cvtsi128_si32(lo);
  __m256d high, low;
  if (_mm_movemask_epi8(_mm_cmpeq_epi32(lo, _mm_set1_epi32(first))) == 0xFFFF) [[likely]] {
    high = _mm256_broadcast_sd(products + first + 1);
    low = _mm256_broadcast_sd(products + first);
  } else {
    const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    high = _mm256_mask_i32gather_pd(_mm256_setzero_pd(), products, _mm_add_epi32(lo, _mm_set1_epi32(1)), all, 8);
    low = _mm256_mask_i32gather_pd(_mm256_setzero_pd(), products, lo, all, 8);
  }
  const __m256d a = _mm256_mul_pd(high, wHi);
  const __m256d b = _mm256_mul_pd(low, wLo);
  const __m256d ra = Round40Quad(a);
  const __m256d rb = Round40Quad(b);
  const __m256d sum = _mm256_add_pd(ra, rb);
  if constexpr (kExact) {
    unsure = _mm256_or_pd(unsure, _mm256_or_pd(_mm256_or_pd(InexactMidpointProductQuad(high, wHi, a),
                                                            InexactMidpointProductQuad(low, wLo, b)),
                                               InexactMidpointSumQuad(ra, rb, sum)));
  } else {
    // (The sum of two such products is often exact on a midpoint, a tie:
    // its test is always the exact one.)
    unsure = _mm256_or_pd(unsure, _mm256_or_pd(_mm256_or_pd(MidpointLanesQuad(a), MidpointLanesQuad(b)),
                                               InexactMidpointSumQuad(ra, rb, sum)));
  }
  return Round40Quad(sum);
}
#endif

}  // namespace kmx2
