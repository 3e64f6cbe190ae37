#pragma once

namespace kmx2 {

struct Run;

// Mix run.loop.currentTrack into the mix buffers for the current block.
void MixTrack(Run&);
void HoldTrack(Run&);

}  // namespace kmx2
