#pragma once
// Per-frame movement of a track's position, called by the mixing loops.
#include <cstdint>

#include "common/real48.h"
#include "sequencer/track_state.h"
#include "sequencer/voice_context.h"

namespace kmx2 {

Real48 RampWave(Real48 x);
Real48 SquareWave(Real48 x);

// Placeholders until the note effects land.
inline void AdvancePosition(TrackState& r, const VoiceContext&) {
  if (r.advancing) r.position = Real48(r.direction) * r.stepStart + r.position;
}
inline void AdvanceGlide(TrackState& r, const VoiceContext& c, uint16_t) { AdvancePosition(r, c); }

}  // namespace kmx2
