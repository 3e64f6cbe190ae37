#pragma once
// Per-frame movement of a track's position, called by the mixing loops after
// every mixed frame. The plain advance is the hot case: it stays inline and
// simple, so a loop whose direction and step do not change within a block can
// hoist direction x stepStart and add it frame by frame with the same result.
#include <cstdint>

#include "common/real48.h"
#include "common/wide_vectors.h"
#include "sequencer/track_state.h"
#include "sequencer/voice_context.h"

namespace kmx2 {

// Wave shapes 2 and 3 of the note and volume vibratos, one period per unit of x.
Real48 RampWave(Real48 x);
Real48 SquareWave(Real48 x);

// direction x s, as the 6-byte product: exact for +1 and -1, which are the
// only directions a render produces, so those skip the rounding.
inline Real48 Directed(int8_t direction, Real48 s) {
  if (direction == 1) return s;
  if (direction == -1) return -s;
  return Real48(direction) * s;
}

// The note vibrato: moves the end note and step with the wave, then the position.
void AdvanceVibrato(TrackState&, const VoiceContext&);

// What AdvancePosition adds to the position in each of the next `count`
// frames of a note vibrato or an arpeggio, worked out ahead: steps[k] is the
// k-th frame's addition, and every other field the advance changes (the
// vibrato's note, step and phase, the arpeggio's count and phase) is left as
// after the last of them. The position itself is not moved. The fast forms
// are `tier`'s (by default the machine's); every tier gives the
// same values.
void StepsAhead(TrackState&, const VoiceContext&, Real48* steps, int count, InstructionTier tier = MachineTier());
// After StepsAhead worked out a chunk from `before` and only its first
// `frames` frames were played: every field the advance changes as after
// those frames (worked out again into `scratch`, from the sample that played
// them even when it has ended since); the other fields of r stay.
void KeepStepsAhead(TrackState& r, const TrackState& before, const VoiceContext&, Real48* scratch, int frames,
                    InstructionTier tier = MachineTier());

// Four phases of rateDiv80 + 1 frames (the first of a row one frame shorter):
// base step, first raised step, second raised step, second raised step again.
void AdvanceArpeggio(TrackState&, const VoiceContext&);

inline void AdvancePosition(TrackState& r, const VoiceContext& c) {
  if (!r.advancing) return;  // note pause or note cut: the position stands still
  if (r.noteVibrato != 0) {
    AdvanceVibrato(r, c);
  } else if (r.arpeggio) {
    AdvanceArpeggio(r, c);
  } else {
    r.position = Directed(r.direction, r.stepStart) + r.position;
  }
}

// While the note changes within the row the step moves linearly from stepStart
// to step across the block. A pause does not hold the position here and an
// arpeggio does not sound.
inline void AdvanceGlide(TrackState& r, const VoiceContext& c, int32_t sampleIndex) {
  if (r.noteVibrato != 0) {
    AdvanceVibrato(r, c);
    return;
  }
  const Real48 x = Real48(sampleIndex) / Real48(c.blockLength);
  const Real48 wStart = Real48(1) - x;
  const Real48 wEnd = x;
  r.position = r.position + Directed(r.direction, r.stepStart * wStart + r.step * wEnd);
}

}  // namespace kmx2
