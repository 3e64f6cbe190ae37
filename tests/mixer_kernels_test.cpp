#include "mixer/mixer_kernels.h"

#include <gtest/gtest.h>

#include "support/wide_vectors_setting.h"

namespace kmx2 {
namespace {

// A tier whose table fell back to a plainer one's kernels would let the
// tests of every tier run the same code: each tier the machine has hands out
// its own, compiled for it; one it lacks, the machine's best.
TEST(MixerKernels, EachTierOfTheMachineHasItsOwnTable) {
  const std::vector<InstructionTier> tiers = testing::TiersOfThisMachine();
  for (const InstructionTier tier : tiers) {
    const MixerKernels& kernels = MixerKernelsFor(tier);
    EXPECT_EQ(kernels.tier, tier) << testing::TierName(tier);
    for (const InstructionTier other : tiers) {
      if (other == tier) continue;
      const MixerKernels& theirs = MixerKernelsFor(other);
      EXPECT_NE(kernels.mixVoiceSpan, theirs.mixVoiceSpan) << testing::TierName(tier) << testing::TierName(other);
      EXPECT_NE(kernels.mixFade, theirs.mixFade) << testing::TierName(tier) << testing::TierName(other);
      EXPECT_NE(kernels.panRampAhead, theirs.panRampAhead) << testing::TierName(tier) << testing::TierName(other);
    }
  }
  EXPECT_EQ(&MixerKernelsFor(InstructionTier::kAvx2Fma), &MixerKernelsFor(MachineTier()));
  EXPECT_EQ(&MachineMixerKernels(), &MixerKernelsFor(MachineTier()));
}

}  // namespace
}  // namespace kmx2
