#pragma once
// The instrument-effect column: stop, restart, delay, offset or reverse the
// sample a track plays. Timings are fractions of the row (blockLength).
#include <cstdint>

namespace kmx2 {

struct Run;

// For run.loop.currentTrack; effects 1..10, anything else does nothing.
void ApplyInstrumentEffect(Run&, uint8_t effect, uint8_t parameter);

}  // namespace kmx2
