#pragma once
// The additions of a voice into the mix buffers, in the three forms the
// mixing loops and the decay mixer use. 32-bit products and sums wrap; they
// are done in unsigned arithmetic to stay defined.
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/real48.h"
#include "common/real48_fast.h"
#include "common/wide_vectors.h"

namespace kmx2 {
KMX2_TIER_BEGIN

inline int32_t MulWrap(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
inline void AddWrap(int32_t& sum, int32_t value) {
  sum = static_cast<int32_t>(static_cast<uint32_t>(sum) + static_cast<uint32_t>(value));
}

#if defined(__SSE2__)
// Two 32-bit values added to sums[0] and sums[1], wrapping as AddWrap does.
inline void AddTwoWrapped(int32_t* sums, __m128i values) {
  const __m128i old = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(sums));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(sums), _mm_add_epi32(old, values));
}
// Frames i and i + 1 (samples s) scaled by the pair of gains g and added to
// the sums, unless a lane needs the 6-byte operations: then false, with
// nothing added. The sides come as panLeft / 32 and panRight / 32 (exact).
template <bool kStereo>
inline bool AddTwoScaledByGain(int32_t* left, int32_t* right, int32_t i, __m128d s, __m128d g, double panLeft32,
                               double panRight32) {
  __m128d unsure = _mm_setzero_pd();
  const __m128i l = real48_fast::TruncScaledByGainPair(_mm_mul_pd(s, _mm_set1_pd(panLeft32)), g, unsure);
  __m128i r = l;
  if constexpr (kStereo) r = real48_fast::TruncScaledByGainPair(_mm_mul_pd(s, _mm_set1_pd(panRight32)), g, unsure);
  if (_mm_movemask_pd(unsure) != 0) [[unlikely]] return false;
  AddTwoWrapped(left + i, l);
  if constexpr (kStereo) AddTwoWrapped(right + i, r);
  return true;
}
#endif

#if KMX2_TIER_AVX2
// Four 32-bit values added to sums[0] .. sums[3], wrapping as AddWrap does.
inline void AddFourWrapped(int32_t* sums, __m128i values) {
  const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(sums), _mm_add_epi32(old, values));
}
// AddTwoScaledByGain for frames i .. i + 3.
template <bool kStereo>
inline bool AddFourScaledByGain(int32_t* left, int32_t* right, int32_t i, __m256d s, __m256d g,
                                          double panLeft32, double panRight32) {
  __m256d unsure = _mm256_setzero_pd();
  const __m128i l = real48_fast::TruncScaledByGainQuad(_mm256_mul_pd(s, _mm256_set1_pd(panLeft32)), g, unsure);
  __m128i r = l;
  if constexpr (kStereo) {
    r = real48_fast::TruncScaledByGainQuad(_mm256_mul_pd(s, _mm256_set1_pd(panRight32)), g, unsure);
  }
  if (_mm256_movemask_pd(unsure) != 0) [[unlikely]] return false;
  AddFourWrapped(left + i, l);
  if constexpr (kStereo) AddFourWrapped(right + i, r);
  return true;
}
#endif

// A frame's value s scaled by the real gain g on each side (panLeft, and
// panRight in stereo) and added: Trunc(Real48(s x side) x g / 32.0).
template <bool kStereo>
inline void AddScaledByGain(int32_t* left, int32_t* right, int32_t i, double s, Real48 g, double panLeft,
                            double panRight) {
  AddWrap(left[i], real48_fast::TruncScaledByGain(s * panLeft, g));
  if constexpr (kStereo) AddWrap(right[i], real48_fast::TruncScaledByGain(s * panRight, g));
}

#if defined(__SSE2__)
// Frames i and i + 1 one by one through mix.Add: the way out of a vector
// form when one of its lanes needs the 6-byte operations.
template <class Mix>
inline void AddEachOfTwo(const Mix& mix, int32_t i, __m128d s) {
  mix.Add(i, _mm_cvtsd_f64(s));
  mix.Add(i + 1, _mm_cvtsd_f64(_mm_unpackhi_pd(s, s)));
}
#endif

#if KMX2_TIER_AVX2
// AddEachOfTwo for frames i .. i + 3.
template <class Mix>
inline void AddEachOfFour(const Mix& mix, int32_t i, __m256d s) {
  alignas(32) double values[4];
  _mm256_store_pd(values, s);
  for (int k = 0; k < 4; ++k) mix.Add(i + k, values[k]);
}
#endif

// Steady volume v and pan p: pure integer arithmetic, (s x gain x v) div 32.
inline void AddSteady(int32_t* left, int32_t* right, bool stereo, int i, int32_t s, int32_t p, int32_t v) {
  if (stereo) {
    AddWrap(left[i], MulWrap(MulWrap(s, 255 - p), v) / 32);
    AddWrap(right[i], MulWrap(MulWrap(s, p), v) / 32);
  } else {
    AddWrap(left[i], MulWrap(MulWrap(s, 255), v) / 32);
  }
}

// A real volume g with the steady pan p (volume ramp, volume vibrato, fades).
inline void AddWithVolumeGain(int32_t* left, int32_t* right, bool stereo, int i, int32_t s, int32_t p, Real48 g) {
  const Real48 k32(32);
  if (stereo) {
    AddWrap(left[i], Trunc(Real48(MulWrap(s, 255 - p)) * g / k32));
    AddWrap(right[i], Trunc(Real48(MulWrap(s, p)) * g / k32));
  } else {
    AddWrap(left[i], Trunc(Real48(MulWrap(s, 255)) * g / k32));
  }
}

// A real pan q with the steady volume v (pan ramp, pan vibrato); in mono the
// pan plays no part and the addition is the steady one.
inline void AddWithPan(int32_t* left, int32_t* right, bool stereo, int i, int32_t s, Real48 q, int32_t v) {
  const Real48 k32(32);
  if (stereo) {
    AddWrap(left[i], Trunc(Real48(s) * (Real48(255) - q) * Real48(v) / k32));
    AddWrap(right[i], Trunc(Real48(s) * q * Real48(v) / k32));
  } else {
    AddWrap(left[i], MulWrap(MulWrap(s, 255), v) / 32);
  }
}

KMX2_TIER_END
}  // namespace kmx2
