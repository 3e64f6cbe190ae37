#include "mixer/track_mixing.h"

#include "control/run.h"

namespace kmx2 {

// Placeholder until track mixing lands.
void MixTrack(Run&) {}
void HoldTrack(Run&) {}

}  // namespace kmx2
