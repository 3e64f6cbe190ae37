#pragma once
#include <array>
#include <cstdint>

namespace kmx2 {

struct Run;

// Mix run.loop.currentTrack into the mix buffers for the current block.
void MixTrack(Run&);
void HoldTrack(Run&);

// The row loop's mixing step for all tracks of a row at once: mixes every
// track t = 1..patternTracks with wanted[t] (tracks may be mixed in parallel;
// the sums do not depend on the order). Leaves run.loop.currentTrack as it was.
void MixTracksOfRow(Run&, uint8_t patternTracks, const std::array<bool, 33>& wanted);
// HoldTrack for tracks 1..patternTracks (a tick-delay block).
void HoldTracksOfBlock(Run&, uint8_t patternTracks);

}  // namespace kmx2
