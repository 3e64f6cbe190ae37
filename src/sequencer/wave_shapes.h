#pragma once
// The oscillators' wave shapes (the note, volume and pan vibratos), one
// period per unit of x: the sine, the ramp (0 up to 1 in the first half of
// a period, then from 0 down toward -1) and the square (1, then -1). The
// plain forms take any x with the 6-byte operators, frame by frame; the
// fast forms take a phase x >= 0 (below 2^31) as a double, or N of them
// on the lanes of the instruction tier, for the values worked out ahead:
// there x - Trunc(x) and the ramp's sums and doublings of it are exact, so
// they are the 6-byte results without a rounding.
#include <cstdint>

#include "common/lanes.h"
#include "common/real48.h"

namespace kmx2 {

// The sine's argument (x x 2) x pi, with the operators' roundings.
inline Real48 SineArgument(Real48 x) { return (x * Real48(2)) * kPi; }

Real48 SineWave(Real48 x);
Real48 RampWave(Real48 x);
Real48 SquareWave(Real48 x);
// The wave of a shape (VibratoWave: sine, ramp or square); 0 for none.
Real48 Wave(uint8_t shape, Real48 x);

// The fraction x - Trunc(x) of a phase x >= 0 (exact).
inline double PhaseFraction(double x) { return x - static_cast<double>(static_cast<int64_t>(x)); }

// The ramp of a phase x >= 0. The falling half as (0.5 - f) x 2, exactly
// 1 - 2f; at f = 0.5 it is +0 where the plain form gives -0, which no sum
// or product with a level or a note tells apart.
inline double RampOfPhase(double x) {
  const double f = PhaseFraction(x);
  return f < 0.5 ? f * 2.0 : (0.5 - f) * 2.0;
}

// The square of a phase x >= 0 is 1 (else -1).
inline bool InRisingHalf(double x) { return PhaseFraction(x) < 0.5; }

// The plain forms' value, the fast way where x >= 0.
inline Real48 FastRampWave(Real48 x) {
  return x.value() >= 0.0 ? Real48::FromExact(RampOfPhase(x.value())) : RampWave(x);
}
inline Real48 FastSquareWave(Real48 x) {
  if (!(x.value() >= 0.0)) return SquareWave(x);
  return InRisingHalf(x.value()) ? Real48(1) : Real48(-1);
}

KMX2_TIER_BEGIN

// PhaseFraction, RampOfPhase and the square (1 or -1) of N phases x >= 0 at once.
template <int N>
inline lanes::Lanes<N> PhaseFractions(lanes::Lanes<N> x) {
  return x - lanes::TruncateWhole(x);
}
template <int N>
inline lanes::Lanes<N> RampOfPhases(lanes::Lanes<N> x) {
  const lanes::Lanes<N> f = PhaseFractions(x);
  return lanes::Select(lanes::Less(f, lanes::Broadcast<N>(0.5)), f + f, (0.5 - f) * 2.0);
}
template <int N>
inline lanes::Lanes<N> SquareOfPhases(lanes::Lanes<N> x) {
  const lanes::Lanes<N> f = PhaseFractions(x);
  return lanes::Select(lanes::Less(f, lanes::Broadcast<N>(0.5)), lanes::Broadcast<N>(1.0), lanes::Broadcast<N>(-1.0));
}

KMX2_TIER_END
}  // namespace kmx2
