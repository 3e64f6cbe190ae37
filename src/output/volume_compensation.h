#pragma once
#include <cstdint>

#include "common/real48.h"

namespace kmx2 {

struct Run;

struct CompensationState {
  Real48 minFactor;
  int16_t lastCompensated = -1;
  int16_t compensateIndex = 0;
};

void FindLoudestBlock(Run&);
void CompensateBlock(Run&, int16_t block);
void CompensateVolume(Run&);

}  // namespace kmx2
