#pragma once
// The volume-effect column: volume slides, the volume gate, volume vibrato,
// pan, pan slides and pan vibrato. Volumes 0..254, pans 0..255.
#include <cstdint>

#include "sequencer/track_state.h"

namespace kmx2 {

// Effects 1..10 (VolumeEffect), anything else does nothing; blockLength is
// the row's length in frames.
void ApplyVolumeEffect(TrackState&, int32_t blockLength, uint8_t effect, uint8_t parameter);

}  // namespace kmx2
