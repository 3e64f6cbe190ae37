#pragma once
// Per-frame countdowns: note cut, note pause, volume gate, periodic restart.
#include "sequencer/track_state.h"

namespace kmx2 {

// Placeholders until the effects land.
inline void UpdateTimers(TrackState&) {}
inline void UpdateRetrigger(TrackState&) {}

}  // namespace kmx2
