#pragma once
#include "module/song_model.h"
#include "sequencer/track_state.h"

namespace kmx2 {

// Replaces the track's position by the place inside its sample that the fetch
// would read there: a looped sample's position past the loop end (or below 0)
// is moved into the loop by whole loop lengths, keeping the fraction. Used
// before the loop is stopped or the direction reversed, so play continues
// from the frame that was audible.
void FoldPosition(TrackState&, const SongModel&);

}  // namespace kmx2
