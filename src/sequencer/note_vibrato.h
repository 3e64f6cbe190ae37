#pragma once
// The note vibrato in one home: its per-frame rule (the end note and step
// follow the wave of the phase, the position moves by the step), its steps
// worked out ahead for the fast spans (the fast forms in vibrato_ahead), its
// rewind to the frames a span really played, and the limits inside which it
// may be worked out ahead. It alone reads the vibrato's fields (shape,
// phase, phase step, depth, centre) and moves the note, step and phase.
#include "common/real48.h"
#include "common/wide_vectors.h"
#include "sequencer/effect_codes.h"
#include "sequencer/track_state.h"
#include "sequencer/voice_context.h"

namespace kmx2 {

// The vibrato's note for wave value w, brought into 1..108 (the vibrato
// never takes the note below 1.0; the row's clamp stops at 0.0).
inline Real48 VibratoNote(Real48 w, Real48 depth, Real48 centre) {
  Real48 note = w * depth + centre;
  if (note < Real48(1)) {
    note = Real48(1);
  } else if (note > Real48(kHighestNote)) {
    note = Real48(kHighestNote);
  }
  return note;
}

class NoteVibrato {
 public:
  NoteVibrato(TrackState& r, const VoiceContext& c) : r_(r), c_(c) {}

  static bool On(const TrackState& r) { return r.noteVibrato != 0; }
  // The square holds each of its two steps for half a period.
  static bool HoldsSteps(const TrackState& r) { return r.noteVibrato == kSquareWave; }
  // Far from every limit of the 6-byte arithmetic (as every effect sets it
  // up): its steps can be worked out ahead of the frames without meeting a
  // run-time error the frames themselves would not meet.
  static bool WithinLimits(const TrackState& r, const VoiceContext& c);

  // One frame: the end note and step follow the wave, then the position.
  void Advance();
  // What the next `count` frames add to the position (steps[k] the k-th
  // frame's), the note, step and phase as after the last of them; the
  // position is not moved. The fast forms are `tier`'s.
  void StepsAhead(Real48* steps, int count, InstructionTier tier);
  // The vibrato's fields as in `played` (a copy of the track moved on by
  // the frames a span played).
  void Keep(const TrackState& played);

 private:
  TrackState& r_;
  const VoiceContext& c_;
};

}  // namespace kmx2
