#include "mixer/level_oscillators.h"

#include "common/real48_fast.h"
#include "sequencer/effect_codes.h"
#include "sequencer/position_advance.h"

namespace kmx2 {
namespace {

const Real48 kQuarter = Real48::FromExact(0.25);

// The volume vibrato's gain for wave value w, clamped: the vibrato tops out
// at 254, like every volume an effect sets.
inline Real48 VolumeGain(const TrackState& r, Real48 w) {
  Real48 g = Real48(r.volumeBase) + (w - Real48(1)) * r.volumeDepth;
  if (g < Real48()) g = Real48();
  if (g > Real48(254)) g = Real48(254);
  return g;
}

inline Real48 VibratoPan(const TrackState& r, Real48 w) {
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

namespace {

// The phases before each of `count` frames of an oscillator moving by `step`
// a frame (phases[k + 1] = phases[k] + step, the 6-byte sums); returns the
// phase after the last. A positive phase is carried in the grid of its binade
// (as the sample positions are): there one double sum is the 6-byte sum, and
// only a sum that leaves the binade is done the plain way.
Real48 PhasesAhead(Real48 phase, Real48 step, Real48* phases, int32_t count) {
  int32_t k = 0;
  while (k < count) {
    phases[k++] = phase;
    if (!(phase.value() > 0.0)) {
      phase = phase + step;
      continue;
    }
    const real48_fast::Binade bin = real48_fast::BinadeOf(phase.value());
    const double d = step.value();
    double y = phase.value() + bin.offset;  // exact
    double next = y + d;
    while (k < count && next > bin.low && next < bin.high) {
      y = next;
      phases[k++] = Real48::FromExact(y - bin.offset);
      next = y + d;
    }
    phase = next > bin.low && next < bin.high ? Real48::FromExact(next - bin.offset)
                                              : Real48::FromExact(y - bin.offset) + step;
  }
  return phase;
}

// RampWave and SquareWave of x >= 0 (below 2^31): the fraction x - Trunc(x)
// and the wave's sums and doublings of it are exact in doubles (each result
// has no more bits than x), so no 6-byte rounding is needed. A negative x
// takes the plain functions.
Real48 FastRampWave(Real48 x) {
  if (!(x.value() >= 0.0)) return RampWave(x);
  const double f = x.value() - static_cast<double>(static_cast<int32_t>(x.value()));
  // 1 - 2f for the falling half: (0.5 - f) x 2 is exact and, as the 6-byte
  // operations give, +0 at f = 0.5.
  return Real48::FromExact(f < 0.5 ? f * 2.0 : (0.5 - f) * 2.0);
}

Real48 FastSquareWave(Real48 x) {
  if (!(x.value() >= 0.0)) return SquareWave(x);
  const double f = x.value() - static_cast<double>(static_cast<int32_t>(x.value()));
  return f < 0.5 ? Real48(1) : Real48(-1);
}

// The waves of the frames whose phases are given (a quarter period ahead),
// for wave shape `wave`.
template <class Wave>
void VolumeWaves(const Real48* phases, double* waves, int32_t count, Wave&& wave) {
  for (int32_t k = 0; k < count; ++k) waves[k] = wave(phases[k] + kQuarter).value();
}

}  // namespace

void VolumeVibratoAhead(TrackState& r, double* gains, Real48* phases, int32_t count) {
  if (count <= 0) {
    phases[0] = r.volumePhase;
    return;
  }
  r.volumePhase = PhasesAhead(r.volumePhase, r.volumePhaseStep, phases, count);
  phases[count] = r.volumePhase;
  // Pass by pass (phases, waves, gains): the frames of a pass do not wait
  // for one another.
  switch (r.volumeVibrato) {
    case kSineWave: VolumeWaves(phases, gains, count, [](Real48 x) { return Sin(x * Real48(2) * kPi); }); break;
    case kRampWave: VolumeWaves(phases, gains, count, FastRampWave); break;
    case kSquareWave: VolumeWaves(phases, gains, count, FastSquareWave); break;
    default: VolumeWaves(phases, gains, count, [](Real48) { return Real48(); }); break;
  }
  for (int32_t k = 0; k < count; ++k) gains[k] = VolumeGain(r, Real48::FromExact(gains[k])).value();
  r.volume = static_cast<uint8_t>(Trunc(Real48::FromExact(gains[count - 1])));
}

void PanVibratoAhead(TrackState& r, double* pans, Real48* phases, int32_t count) {
  if (count <= 0) {
    phases[0] = r.panPhase;
    return;
  }
  r.panPhase = PhasesAhead(r.panPhase, r.panPhaseStep, phases, count);
  phases[count] = r.panPhase;
  for (int32_t k = 0; k < count; ++k) pans[k] = Sin(phases[k] * Real48(2) * kPi).value();
  for (int32_t k = 0; k < count; ++k) pans[k] = VibratoPan(r, Real48::FromExact(pans[k])).value();
  r.pan = static_cast<uint8_t>(Trunc(Real48::FromExact(pans[count - 1])));
}

}  // namespace kmx2
