#include "mixer/level_oscillators.h"

#include "sequencer/effect_codes.h"
#include "sequencer/position_advance.h"

namespace kmx2 {
namespace {

const Real48 kQuarter = Real48::FromExact(0.25);

// The volume vibrato's gain for wave value w, clamped: the vibrato tops out
// at 254, like every volume an effect sets.
Real48 VolumeGain(const TrackState& r, Real48 w) {
  Real48 g = Real48(r.volumeBase) + (w - Real48(1)) * r.volumeDepth;
  if (g < Real48()) g = Real48();
  if (g > Real48(254)) g = Real48(254);
  return g;
}

Real48 VibratoPan(const TrackState& r, Real48 w) {
  Real48 q = Real48(r.panCentre) + w * r.panDepth;
  if (q < Real48()) q = Real48();
  if (q > Real48(255)) q = Real48(255);
  return q;
}

Real48 VolumeWave(uint8_t shape, Real48 x) {
  switch (shape) {
    case kSineWave: return Sin(x * Real48(2) * kPi);
    case kRampWave: return RampWave(x);
    case kSquareWave: return SquareWave(x);
    default: return Real48();  // no other shape is ever set up
  }
}

}  // namespace

Real48 StepVolumeVibrato(TrackState& r) {
  const Real48 g = VolumeGain(r, VolumeWave(r.volumeVibrato, r.volumePhase + kQuarter));
  r.volume = static_cast<uint8_t>(Trunc(g));
  r.volumePhase = r.volumePhase + r.volumePhaseStep;
  return g;
}

Real48 StepPanVibrato(TrackState& r) {
  const Real48 q = VibratoPan(r, Sin(r.panPhase * Real48(2) * kPi));
  r.pan = static_cast<uint8_t>(Trunc(q));
  r.panPhase = r.panPhase + r.panPhaseStep;
  return q;
}

void VolumeVibratoAhead(TrackState& r, double* gains, Real48* phases, int32_t count) {
  for (int32_t k = 0; k < count; ++k) {
    phases[k] = r.volumePhase;
    gains[k] = StepVolumeVibrato(r).value();
  }
  phases[count] = r.volumePhase;
}

void PanVibratoAhead(TrackState& r, double* pans, Real48* phases, int32_t count) {
  for (int32_t k = 0; k < count; ++k) {
    phases[k] = r.panPhase;
    pans[k] = StepPanVibrato(r).value();
  }
  phases[count] = r.panPhase;
}

}  // namespace kmx2
