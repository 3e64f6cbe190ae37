#include "sequencer/row_interpretation.h"

#include "control/run.h"

namespace kmx2 {

// Placeholder until row interpretation lands.
void InitTracks(TrackStates&) {}
void InterpretRow(Run&) {}

}  // namespace kmx2
