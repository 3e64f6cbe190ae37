#pragma once
// The arpeggio in one home: four phases of rateDiv80 + 1 frames each (the
// first of a row one frame shorter): base step, first raised step, second
// raised step, second raised step again. Its per-frame rule, its steps
// worked out ahead (in runs of one phase), its rewind and its limit. It
// alone reads the arpeggio's steps and moves its count and phase.
#include "common/real48.h"
#include "sequencer/track_state.h"
#include "sequencer/voice_context.h"

namespace kmx2 {

class Arpeggio {
 public:
  Arpeggio(TrackState& r, const VoiceContext& c) : r_(r), c_(c) {}

  static bool On(const TrackState& r) { return r.arpeggio; }
  // The arpeggio's three steps move the position the same way (or not at
  // all): the fast spans take only such an arpeggio.
  static bool OneWay(const TrackState& r) {
    const bool up = r.stepStart >= Real48() && r.arpeggioStep1 >= Real48() && r.arpeggioStep2 >= Real48();
    const bool down = r.stepStart <= Real48() && r.arpeggioStep1 <= Real48() && r.arpeggioStep2 <= Real48();
    return up || down;
  }

  // One frame: the position moves by the step of the phase.
  void Advance();
  // What the next `count` frames add to the position, the count and phase
  // as after the last of them; the position is not moved.
  void StepsAhead(Real48* steps, int count);
  // The arpeggio's count and phase as in `played`.
  void Keep(const TrackState& played);

 private:
  Real48 Step();
  Real48 PhaseStep() const;
  TrackState& r_;
  const VoiceContext& c_;
};

}  // namespace kmx2
