#pragma once
#include "sequencer/track_state.h"

namespace kmx2 {

struct Run;

void InitTracks(TrackStates&);
// Applies the cell of run.loop.currentTrack at run.loop.currentRow.
void InterpretRow(Run&);

}  // namespace kmx2
