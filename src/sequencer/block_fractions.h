#pragma once
// x = Real48(i) / Real48(blockLength) and 1.0 - x for the frames i of a
// block: the ramps of volume and pan and the gliding step move by them. Worked
// out once per block length instead of once per frame and voice.
#include <cstdint>
#include <vector>

#include "common/real48.h"

namespace kmx2 {

struct BlockFractions {
  struct Fraction {
    Real48 x;     // Real48(i) / Real48(blockLength)
    Real48 rest;  // 1.0 - x
  };
  int32_t blockLength = 0;
  std::vector<Fraction> frames;  // [i] for i = 0 .. blockLength - 1
  // The same values apart, each in a row of its own: four frames' x or
  // rest in one load for the vector forms.
  std::vector<double> xs;
  std::vector<double> rests;
};

// Fills `table` for blockLength unless it holds that length already.
void PrepareBlockFractions(BlockFractions& table, int32_t blockLength);

}  // namespace kmx2
