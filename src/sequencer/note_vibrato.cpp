/*
 * Moves a track's note and step along the vibrato wave, either one frame at a time with the
 * position (Advance) or many frames ahead without it (StepsAhead). Both take the base quotient
 * from the track's sample and share VibratoStep, unless the fast form takes the chunk.
 */
#include "sequencer/note_vibrato.h"

#include "sequencer/note_step.h"
#include "sequencer/oscillator_limits.h"
#include "sequencer/directed_step.h"
#include "sequencer/vibrato_ahead.h"
#include "sequencer/wave_shapes.h"

namespace kmx2 {
namespace {

// One frame of the note vibrato: the end note and step follow the wave; the
// addition to the position is returned.
template <class StepOfNote>
Real48 VibratoStep(TrackState& r, StepOfNote&& stepOf) {
  // The note is taken from the phase before it moves on, so the first frame sounds at the current
  // phase.
  r.note = VibratoNote(Wave(r.noteVibrato, r.notePhase), r.noteDepth, r.noteCentre);
  r.step = stepOf(r.note);
  r.notePhase = r.notePhase + r.notePhaseStep;
  return Directed(r.direction, r.step);
}

}  // namespace

bool NoteVibrato::WithinLimits(const TrackState& r, const VoiceContext& c) {
  using namespace oscillator_limits;
  return c.sampleRate > Real48() && oscillator_limits::WithinLimits(r.notePhase, r.notePhaseStep, r.noteDepth) &&
         Below(r.noteCentre, kSwing);
}

void NoteVibrato::Advance() {
  const Real48 base = Real48(c_.Frequency(r_.sample)) / c_.sampleRate;
  r_.position = VibratoStep(r_, [base](Real48 note) { return NoteStepFrom(base, note); }) + r_.position;
}

void NoteVibrato::StepsAhead(Real48* steps, int count, InstructionTier tier) {
  if (VibratoStepsAhead(r_, c_, steps, count, tier)) return;
  // One NoteSteps serves the whole chunk, so a semitone's product is worked out once.
  NoteSteps noteSteps(Real48(c_.Frequency(r_.sample)) / c_.sampleRate, tier);
  for (int k = 0; k < count; ++k) steps[k] = VibratoStep(r_, [&noteSteps](Real48 note) { return noteSteps.At(note); });
}

void NoteVibrato::Keep(const TrackState& played) {
  r_.note = played.note;
  r_.step = played.step;
  r_.notePhase = played.notePhase;
}

}  // namespace kmx2
