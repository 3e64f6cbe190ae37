#pragma once
// The value of the current sample point of a track, read through the module
// window, interpolated and folded into the loop.
#include <cstdint>

#include "module/module_window.h"
#include "module/song_model.h"
#include "sequencer/track_state.h"

namespace kmx2 {

// Placeholder until the sample fetch lands.
inline int32_t FetchSample(TrackState&, const SongModel&, ModuleWindow&, bool /*interpolationOn*/) { return 0; }

}  // namespace kmx2
