#include "mixer/track_mixing.h"

#include "control/run.h"

namespace kmx2 {

// Placeholder until track mixing lands.
void MixTrack(Run&) {}
void HoldTrack(Run&) {}
void MixTracksOfRow(Run& run, uint8_t patternTracks, const std::array<bool, 33>& wanted) {
  const uint8_t saved = run.loop.currentTrack;
  for (uint8_t t = 1; t <= patternTracks; ++t) {
    if (!wanted[t]) continue;
    run.loop.currentTrack = t;
    MixTrack(run);
  }
  run.loop.currentTrack = saved;
}
void HoldTracksOfBlock(Run& run, uint8_t patternTracks) {
  const uint8_t saved = run.loop.currentTrack;
  for (uint8_t t = 1; t <= patternTracks; ++t) {
    run.loop.currentTrack = t;
    HoldTrack(run);
  }
  run.loop.currentTrack = saved;
}

}  // namespace kmx2
