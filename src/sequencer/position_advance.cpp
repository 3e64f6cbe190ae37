/*
 * Picks the vibrato or else the arpeggio to work out steps ahead, and rewinds to a shorter run by
 * replaying it.
 */
#include "sequencer/position_advance.h"

namespace kmx2 {

void StepsAhead(TrackState& r, const VoiceContext& c, Real48* steps, int count, InstructionTier tier) {
  if (NoteVibrato::On(r)) {
    NoteVibrato(r, c).StepsAhead(steps, count, tier);
  } else {
    Arpeggio(r, c).StepsAhead(steps, count);
  }
}

void KeepStepsAhead(TrackState& r, const TrackState& before, const VoiceContext& c, Real48* scratch, int frames,
                    InstructionTier tier) {
  // The replay runs on a copy, so r's position stays as the span left it.
  TrackState played = before;
  StepsAhead(played, c, scratch, frames, tier);
  NoteVibrato(r, c).Keep(played);
  Arpeggio(r, c).Keep(played);
}

}  // namespace kmx2
