#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/real48.h"

namespace kmx2 {

// A table entry's length is 16 bits (in memory and in the state file): a
// longer block takes several entries, each with the block's factor, which the
// compensation pass rescales alike. A block of 0 frames takes one entry.
constexpr int32_t kMaxEntryFrames = 65535;
constexpr int32_t EntriesOfBlock(int64_t frames) {
  return frames <= kMaxEntryFrames ? 1 : static_cast<int32_t>((frames + kMaxEntryFrames - 1) / kMaxEntryFrames);
}

// Per written block (or piece of one): its scale factor and its length in frames.
struct BlockTable {
  std::vector<Real48> factors;
  std::vector<uint16_t> lengths;

  void AllocateFactors(int32_t estimatedBlocks) { factors.assign(static_cast<size_t>(estimatedBlocks), Real48()); }
  void AllocateLengths(int32_t estimatedBlocks) { lengths.assign(static_cast<size_t>(estimatedBlocks), 0); }
  void SetFactor(uint16_t index, Real48 factor) { factors[index] = factor; }
  Real48 GetFactor(uint16_t index) const { return factors[index]; }
  void SetLength(uint16_t index, uint16_t length) { lengths[index] = length; }
  uint16_t GetLength(uint16_t index) const { return lengths[index]; }
  size_t capacity() const { return lengths.size(); }
};

}  // namespace kmx2
