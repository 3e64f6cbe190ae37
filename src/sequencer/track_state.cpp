#include "sequencer/track_state.h"

#include <cstring>

namespace kmx2 {

// Placeholder until the track state's field table lands.
void StoreTrackState(const TrackState&, uint8_t out[kTrackStateBytes]) { std::memset(out, 0, kTrackStateBytes); }
TrackState LoadTrackState(const uint8_t*) { return TrackState{}; }

}  // namespace kmx2
