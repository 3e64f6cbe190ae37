#pragma once
// The glide in one home: while the note changes within the row the step
// moves linearly from stepStart to step across the block (its steps worked
// out ahead for the fast spans are the mixer's, from the block's fractions).
// A pause does not hold the position here and an arpeggio does not sound.
#include <cstdint>

#include "common/real48.h"
#include "sequencer/directed_step.h"
#include "sequencer/track_state.h"
#include "sequencer/voice_context.h"

namespace kmx2 {

class Glide {
 public:
  explicit Glide(TrackState& r) : r_(r) {}

  static bool On(const TrackState& r) { return r.noteStart != r.note; }

  // Frame `i` of the block: the position moves by
  // (stepStart x (1 - x) + step x x) x direction.
  void Advance(const VoiceContext& c, int32_t i) {
    const Real48 x = Real48(i) / Real48(c.blockLength);
    const Real48 wStart = Real48(1) - x;
    const Real48 wEnd = x;
    r_.position = r_.position + Directed(r_.direction, r_.stepStart * wStart + r_.step * wEnd);
  }

 private:
  TrackState& r_;
};

}  // namespace kmx2
