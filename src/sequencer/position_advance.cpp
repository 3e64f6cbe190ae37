#include "sequencer/position_advance.h"

#include <algorithm>

#include "sequencer/effect_codes.h"
#include "sequencer/note_step.h"
#include "sequencer/vibrato_ahead.h"
#include "sequencer/wave_shapes.h"

namespace kmx2 {
namespace {

// One frame of the note vibrato: the end note and step follow the wave; the
// addition to the position is returned.
template <class StepOfNote>
Real48 VibratoStep(TrackState& r, StepOfNote&& stepOf) {
  r.note = Wave(r.noteVibrato, r.notePhase) * r.noteDepth + r.noteCentre;
  // The vibrato never takes the note below 1.0 (the row's clamp stops at 0.0).
  if (r.note < Real48(1)) {
    r.note = Real48(1);
  } else if (r.note > Real48(kHighestNote)) {
    r.note = Real48(kHighestNote);
  }
  r.step = stepOf(r.note);
  r.notePhase = r.notePhase + r.notePhaseStep;
  return Directed(r.direction, r.step);
}

// The step of the arpeggio's phase.
Real48 ArpeggioPhaseStep(const TrackState& r) {
  return r.arpeggioPhase == 0 ? r.stepStart : r.arpeggioPhase == 1 ? r.arpeggioStep1 : r.arpeggioStep2;
}

// One frame of the arpeggio: the step of its phase; the addition to the position is returned.
Real48 ArpeggioStep(TrackState& r, const VoiceContext& c) {
  if (r.arpeggioCount > 0) {
    --r.arpeggioCount;
  } else {
    r.arpeggioCount = c.rateDiv80;
    r.arpeggioPhase = r.arpeggioPhase == 3 ? 0 : static_cast<uint8_t>(r.arpeggioPhase + 1);
  }
  return Directed(r.direction, ArpeggioPhaseStep(r));
}

}  // namespace

void AdvanceVibrato(TrackState& r, const VoiceContext& c) {
  const Real48 base = Real48(c.Frequency(r.sample)) / c.sampleRate;
  r.position = VibratoStep(r, [base](Real48 note) { return NoteStepFrom(base, note); }) + r.position;
}

void AdvanceArpeggio(TrackState& r, const VoiceContext& c) { r.position = ArpeggioStep(r, c) + r.position; }

void StepsAhead(TrackState& r, const VoiceContext& c, Real48* steps, int count, InstructionTier tier) {
  if (r.noteVibrato != 0) {
    if (VibratoStepsAhead(r, c, steps, count, tier)) return;
    NoteSteps noteSteps(Real48(c.Frequency(r.sample)) / c.sampleRate, tier);
    for (int k = 0; k < count; ++k) steps[k] = VibratoStep(r, [&noteSteps](Real48 note) { return noteSteps.At(note); });
    return;
  }
  // The arpeggio in runs of one phase: the frames that only count down
  // repeat the step of the frame before them.
  int k = 0;
  while (k < count) {
    if (r.arpeggioCount > 0) {
      const int run = std::min(count - k, r.arpeggioCount);
      const Real48 s = Directed(r.direction, ArpeggioPhaseStep(r));
      std::fill(steps + k, steps + k + run, s);
      r.arpeggioCount -= run;
      k += run;
    } else {
      steps[k++] = ArpeggioStep(r, c);
    }
  }
}

void KeepStepsAhead(TrackState& r, const TrackState& before, const VoiceContext& c, Real48* scratch, int frames,
                    InstructionTier tier) {
  TrackState redo = before;
  StepsAhead(redo, c, scratch, frames, tier);
  r.note = redo.note;
  r.step = redo.step;
  r.notePhase = redo.notePhase;
  r.arpeggioCount = redo.arpeggioCount;
  r.arpeggioPhase = redo.arpeggioPhase;
}

}  // namespace kmx2
