#pragma once
// The volume compensation pass over the finished blocks of the WAV file, with
// the way out of it: Esc before a block opens the compensation menu, a signal
// leaves a state file.
#include <cstdint>

#include "output/volume_compensation.h"

namespace kmx2 {

struct Run;

CompensationParts CompensationPartsOf(Run&);

// The whole pass: finds the loudest block, then rescales every block before it.
void CompensateVolume(Run&);
// The blocks from firstBlock to lastCompensated, with minFactor as it stands.
void CompensateBlocksFrom(Run&, int32_t firstBlock);

}  // namespace kmx2
