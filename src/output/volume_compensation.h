#pragma once
#include <cstdint>

#include "common/real48.h"
#include "output/block_table.h"
#include "output/block_writer.h"

namespace kmx2 {

struct CompensationState {
  Real48 minFactor;
  // Block numbers; the state file keeps them in 16 bits (-1 as 0xFFFF).
  int32_t lastCompensated = -1;
  int32_t compensateIndex = 0;
};

class Console;

// The parts of a run the pass works on.
struct CompensationParts {
  OutputState& output;
  BlockTable& blocks;
  WavFormat format;
  bool interactive;  // a refusal shows its box
  Console& console;  // the progress line; a refusal's box
  CompensationState& compensation;
};

// Sets minFactor (the smallest factor) and lastCompensated (the block before
// the first block that carries it; -1 when none needs rescaling).
void FindLoudestBlock(const CompensationParts&);
// 44 + the bytes of every block before `block` (32-bit arithmetic).
int32_t BlockOffset(const BlockTable&, const WavFormat&, int32_t block);
// Moves block `block` between the WAV file and the block buffer. A block the
// tables do not hold, or one longer than the buffer (tables restored from a
// damaged state file), is refused: the box, "KMX2 abgebrochen.", exit code 1.
void ReadBackBlock(const CompensationParts&, int32_t block);
void RewriteBlock(const CompensationParts&, int32_t block);
// Reads, rescales by minFactor / factor and rewrites one block, with its
// progress line.
void CompensateBlock(const CompensationParts&, int32_t block);

}  // namespace kmx2
