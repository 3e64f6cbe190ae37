#pragma once
// The volume-effect column: volume slides, the volume gate, volume vibrato,
// pan, pan slides and pan vibrato. Volumes 0..254, pans 0..255.
#include <cstdint>

namespace kmx2 {

struct Run;

// For run.loop.currentTrack; effects 1..10, anything else does nothing.
void ApplyVolumeEffect(Run&, uint8_t effect, uint8_t parameter);

}  // namespace kmx2
