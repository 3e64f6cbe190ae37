#include "sequencer/wave_shapes.h"

#include "common/real48_sine.h"
#include "sequencer/effect_codes.h"

namespace kmx2 {
namespace {

// The fraction of x within its period, 0 <= f < 1 (x - Trunc(x) keeps the
// sign of x, so a negative fraction is moved up by one period).
Real48 PeriodFraction(Real48 x) {
  Real48 f = x - Real48(Trunc(x));
  if (f < Real48(0)) f = Real48(1) + f;
  return f;
}

}  // namespace

Real48 SineWave(Real48 x) { return Sin(SineArgument(x)); }

Real48 RampWave(Real48 x) {
  const Real48 f = PeriodFraction(x);
  const Real48 half = Real48::FromExact(0.5);
  if (f < half) return f * Real48(2);
  return -(f - half) * Real48(2);
}

Real48 SquareWave(Real48 x) {
  return PeriodFraction(x) < Real48::FromExact(0.5) ? Real48(1) : Real48(-1);
}

Real48 Wave(uint8_t shape, Real48 x) {
  switch (shape) {
    case kSineWave: return SineWave(x);
    case kRampWave: return RampWave(x);
    case kSquareWave: return SquareWave(x);
    default: return Real48();  // no other shape is ever set up
  }
}

}  // namespace kmx2
