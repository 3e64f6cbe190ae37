#pragma once
// The instruction tiers a test runs the fast forms on: each one the machine
// has (the portable one, AVX2, AVX2 with the fused multiply-add), whose
// tables of kernels the test then asks for.
#include <vector>

#include "common/wide_vectors.h"

namespace kmx2::testing {

// Every tier this machine runs, its own first.
inline std::vector<InstructionTier> TiersOfThisMachine() {
  std::vector<InstructionTier> tiers;
  for (int t = static_cast<int>(MachineTier()); t >= 0; --t) tiers.push_back(static_cast<InstructionTier>(t));
  return tiers;
}

inline const char* TierName(InstructionTier tier) {
  switch (tier) {
    case InstructionTier::kAvx2Fma: return " (AVX2 with FMA)";
    case InstructionTier::kAvx2: return " (AVX2)";
    case InstructionTier::kPortable: break;
  }
  return " (portable)";
}

}  // namespace kmx2::testing
