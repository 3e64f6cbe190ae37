#include "sequencer/arpeggio.h"

#include <algorithm>

#include "sequencer/directed_step.h"

namespace kmx2 {

// The step of the arpeggio's phase.
Real48 Arpeggio::PhaseStep() const {
  return r_.arpeggioPhase == 0 ? r_.stepStart : r_.arpeggioPhase == 1 ? r_.arpeggioStep1 : r_.arpeggioStep2;
}

// One frame of the arpeggio: the step of its phase; the addition to the position is returned.
Real48 Arpeggio::Step() {
  if (r_.arpeggioCount > 0) {
    --r_.arpeggioCount;
  } else {
    r_.arpeggioCount = c_.rateDiv80;
    r_.arpeggioPhase = r_.arpeggioPhase == 3 ? 0 : static_cast<uint8_t>(r_.arpeggioPhase + 1);
  }
  return Directed(r_.direction, PhaseStep());
}

void Arpeggio::Advance() { r_.position = Step() + r_.position; }

void Arpeggio::StepsAhead(Real48* steps, int count) {
  // In runs of one phase: the frames that only count down repeat the step
  // of the frame before them.
  int k = 0;
  while (k < count) {
    if (r_.arpeggioCount > 0) {
      const int run = std::min(count - k, r_.arpeggioCount);
      const Real48 s = Directed(r_.direction, PhaseStep());
      std::fill(steps + k, steps + k + run, s);
      r_.arpeggioCount -= run;
      k += run;
    } else {
      steps[k++] = Step();
    }
  }
}

void Arpeggio::Keep(const TrackState& played) {
  r_.arpeggioCount = played.arpeggioCount;
  r_.arpeggioPhase = played.arpeggioPhase;
}

}  // namespace kmx2
