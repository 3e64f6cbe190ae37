#include "output/volume_compensation.h"

#include "control/run.h"

namespace kmx2 {

// Placeholder until volume compensation lands.
void FindLoudestBlock(Run&) {}
void CompensateBlock(Run&, int16_t) {}
void CompensateVolume(Run&) {}

}  // namespace kmx2
