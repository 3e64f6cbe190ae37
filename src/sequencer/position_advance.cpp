#include "sequencer/position_advance.h"

#include "sequencer/note_step.h"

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

Real48 RampWave(Real48 x) {
  const Real48 f = PeriodFraction(x);
  const Real48 half = Real48::FromExact(0.5);
  if (f < half) return f * Real48(2);
  return -(f - half) * Real48(2);
}

Real48 SquareWave(Real48 x) {
  return PeriodFraction(x) < Real48::FromExact(0.5) ? Real48(1) : Real48(-1);
}

void AdvanceVibrato(TrackState& r, const VoiceContext& c) {
  Real48 w;
  switch (r.noteVibrato) {
    case 1: w = Sin((r.notePhase * Real48(2)) * kPi); break;
    case 2: w = RampWave(r.notePhase); break;
    case 3: w = SquareWave(r.notePhase); break;
    default: break;
  }
  r.note = w * r.noteDepth + r.noteCentre;
  // The vibrato never takes the note below 1.0 (the row's clamp stops at 0.0).
  if (r.note < Real48(1)) {
    r.note = Real48(1);
  } else if (r.note > Real48(kHighestNote)) {
    r.note = Real48(kHighestNote);
  }
  r.step = NoteStep(r.note, c.Frequency(r.sample), c.sampleRate);
  r.position = Directed(r.direction, r.step) + r.position;
  r.notePhase = r.notePhase + r.notePhaseStep;
}

}  // namespace kmx2
