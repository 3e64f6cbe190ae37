#pragma once
#include "sequencer/track_state.h"

namespace kmx2 {

struct Run;

// Start values for a new render (tracks 1..32; record 0 is left alone): no
// sample, pitch 0, forward, odd tracks panned right and even tracks left.
void InitTracks(TrackStates&);

// Applies the cell of run.loop.currentTrack at run.loop.currentRow of the
// decoded pattern: instrument, note and volume columns, then the instrument,
// note and volume effects. Sets run.loop.noteEnded for the track when the
// note that was sounding stops in this row.
void InterpretRow(Run&);

}  // namespace kmx2
