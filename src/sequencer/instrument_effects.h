#pragma once
// The instrument-effect column: stop, restart, delay, offset or reverse the
// sample a track plays. Timings are fractions of the row (blockLength).
#include <cstdint>

#include "sequencer/track_state.h"
#include "sequencer/voice_context.h"

namespace kmx2 {

// Effects 1..10 (InstrumentEffect), anything else does nothing. Sets
// noteEnded when the note that was sounding stops (a stop or a restart).
void ApplyInstrumentEffect(TrackState&, const VoiceContext&, uint8_t effect, uint8_t parameter, bool& noteEnded);

}  // namespace kmx2
