#pragma once
#include <cstdint>

#include "common/real48.h"

namespace kmx2 {

struct Run;

struct CompensationState {
  Real48 minFactor;
  // Block numbers; the state file keeps them in 16 bits (-1 as 0xFFFF).
  int32_t lastCompensated = -1;
  int32_t compensateIndex = 0;
};

// Sets minFactor (the smallest factor) and lastCompensated (the block before
// the first block that carries it; -1 when none needs rescaling).
void FindLoudestBlock(Run&);
// 44 + the bytes of every block before `block` (32-bit arithmetic).
int32_t BlockOffset(const Run&, int32_t block);
// Moves block `block` between the WAV file and the block buffer.
void ReadBackBlock(Run&, int32_t block);
void RewriteBlock(Run&, int32_t block);
// Reads, rescales by minFactor / factor and rewrites one block, with its
// progress line.
void CompensateBlock(Run&, int32_t block);
// The whole pass; Esc before a block opens the compensation menu.
void CompensateVolume(Run&);

}  // namespace kmx2
