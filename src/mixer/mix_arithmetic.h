#pragma once
// The additions of a voice into the mix buffers, in the three forms the
// mixing loops and the decay mixer use. 32-bit products and sums wrap; they
// are done in unsigned arithmetic to stay defined.
#include <cmath>
#include <cstdint>

#include "common/real48.h"

namespace kmx2 {

inline int32_t MulWrap(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
inline void AddWrap(int32_t& sum, int32_t value) {
  sum = static_cast<int32_t>(static_cast<uint32_t>(sum) + static_cast<uint32_t>(value));
}

// The 6-byte product of a 6-byte value and an integer of at most 8 bits (a
// volume): the double product is exact (48 bits at most), so rounding it
// once is what the 6-byte multiplication gives; no tie test is needed, and
// the result cannot overflow or vanish.
inline Real48 TimesVolume(Real48 x, int32_t volume) {
  return Real48::FromExact(real48_detail::Round40(x.value() * static_cast<double>(volume)));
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

// Trunc(Real48(sg) x g / 32.0) for an integer sg (held in a double, |sg| <
// 2^24) and a gain g below 256, taken in doubles where that is safe: the
// 6-byte product lies within 2^-40 of its magnitude (below 2^31) of the exact
// one, within 2^-14 after the division by 32; the double product far closer.
// Within 2^-13 of an integer other than 0 the 6-byte arithmetic decides.
inline int32_t TruncScaledByGain(double sg, Real48 g) {
  constexpr double kNearInteger = 0x1p-13;
  const double x = sg * g.value() * (1.0 / 32.0);
  const double t = static_cast<double>(static_cast<int32_t>(x));
  if (std::fabs(std::fabs(x - t) - 0.5) > 0.5 - kNearInteger) [[unlikely]] {
    if (!(t == 0.0 && std::fabs(x) < 0.5)) return Trunc(Real48(static_cast<int32_t>(sg)) * g / Real48(32));
  }
  return static_cast<int32_t>(t);
}

}  // namespace kmx2
