#pragma once
// The additions of a voice into the mix buffers, in the three forms the
// mixing loops and the decay mixer use. 32-bit products and sums wrap; they
// are done in unsigned arithmetic to stay defined.
#include <cmath>
#include <cstdint>

#include "common/real48.h"
#include "common/lanes.h"
#include "common/real48_fast.h"
#include "common/real48_fast_lanes.h"
#include "common/wide_vectors.h"

namespace kmx2 {
KMX2_TIER_BEGIN

inline int32_t MulWrap(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
inline void AddWrap(int32_t& sum, int32_t value) {
  sum = static_cast<int32_t>(static_cast<uint32_t>(sum) + static_cast<uint32_t>(value));
}

// Frames i .. i + N - 1 (samples s) scaled by the gains g and added to the
// sums, unless a lane needs the 6-byte operations: then false, with nothing
// added. The sides come as panLeft / 32 and panRight / 32 (exact).
template <bool kStereo, int N>
inline bool AddLanesScaledByGain(int32_t* left, int32_t* right, int32_t i, lanes::Lanes<N> s, lanes::Lanes<N> g,
                                 double panLeft32, double panRight32) {
  lanes::Mask<N> unsure = lanes::NoLanes<N>();
  const lanes::Whole<N> l = real48_lanes::TruncScaledByGain(s * panLeft32, g, unsure);
  lanes::Whole<N> r = l;
  if constexpr (kStereo) r = real48_lanes::TruncScaledByGain(s * panRight32, g, unsure);
  if (lanes::Any(unsure)) [[unlikely]] return false;
  lanes::AddWrapped(left + i, l);
  if constexpr (kStereo) lanes::AddWrapped(right + i, r);
  return true;
}

// A frame's value s scaled by the real gain g on each side (panLeft, and
// panRight in stereo) and added: Trunc(Real48(s x side) x g / 32.0).
template <bool kStereo>
inline void AddScaledByGain(int32_t* left, int32_t* right, int32_t i, double s, Real48 g, double panLeft,
                            double panRight) {
  AddWrap(left[i], real48_fast::TruncScaledByGain(s * panLeft, g));
  if constexpr (kStereo) AddWrap(right[i], real48_fast::TruncScaledByGain(s * panRight, g));
}

// Frames i .. i + N - 1 one by one through mix.Add: the way out of a lanes
// form when one of its lanes needs the 6-byte operations.
template <int N, class Mix>
inline void AddEachLane(const Mix& mix, int32_t i, lanes::Lanes<N> s) {
  alignas(32) double values[N];
  lanes::Store<N>(values, s);
  for (int k = 0; k < N; ++k) mix.Add(i + k, values[k]);
}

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
