#pragma once
#include <cstdint>

#include "sequencer/track_state.h"
#include "sequencer/voice_context.h"

namespace kmx2 {

// Start values for a new render (tracks 1..32; record 0 is left alone): no
// sample, pitch 0, forward, odd tracks panned right and even tracks left.
void InitTracks(TrackStates&);

// Applies one cell (its nine columns, CellAt) to its track: instrument, note
// and volume columns, then the instrument, note and volume effects. Sets
// noteEnded when the note that was sounding stops in this row.
void InterpretRow(TrackState&, const uint8_t* cell, const VoiceContext&, bool& noteEnded);

}  // namespace kmx2
