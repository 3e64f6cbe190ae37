/*
 * Works out a block's ramp fractions in Real48 and mirrors them as plain doubles, redoing this
 * only when the length changes.
 */
#include "sequencer/block_fractions.h"

namespace kmx2 {

void PrepareBlockFractions(BlockFractions& table, int32_t blockLength) {
  if (table.blockLength == blockLength && static_cast<int32_t>(table.frames.size()) == blockLength) return;
  // A negative length counts as 0: empty rows, no division.
  const size_t count = static_cast<size_t>(blockLength > 0 ? blockLength : 0);
  table.frames.resize(count);
  table.xs.resize(count);
  table.rests.resize(count);
  const Real48 length(blockLength);
  for (int32_t i = 0; i < blockLength; ++i) {
    // Length 4 gives x 0, 0.25, 0.5, 0.75, never 1.
    const Real48 x = Real48(i) / length;
    table.frames[i] = {x, Real48(1) - x};
    table.xs[i] = table.frames[i].x.value();
    table.rests[i] = table.frames[i].rest.value();
  }
  table.blockLength = blockLength;
}

}  // namespace kmx2
