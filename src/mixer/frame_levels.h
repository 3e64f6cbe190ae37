#pragma once
// The passes over a chunk's tables that the level modulations
// (level_vibratos, level_ramp) work their levels out ahead with: two frames
// at a time, four on the AVX2 path, where the lanes give the 6-byte
// operators' results; a group with an unsure lane is done by the operators.
#include <cstdint>

#include "common/real48.h"
#include "common/wide_vectors.h"
#include "mixer/frame_run.h"
#include "sequencer/block_fractions.h"

namespace kmx2 {
// Compiled once per instruction tier (see mixer_kernels.h); the code
// outside the mixer's fast path calls the portable forms.
KMX2_TIER_BEGIN

// out[k] := SineArgument(phases[k] + 1/4) (quarterAhead) or SineArgument(phases[k]).
void SineArgumentsPass(const Real48* phases, Real48* out, int32_t count, bool quarterAhead);
// out[k] := the ramp (ramp) or the square of phases[k] + 1/4.
void WavesPass(const Real48* phases, Real48* out, int32_t count, bool ramp);
// table[k] := SwungLevel(base, depth, shifted, top, table[k]), in place.
void LevelsPass(Real48 base, Real48 depth, bool shifted, double top, Real48* table, int32_t count);
// complements[k] := 255 - pans[k].
void ComplementsPass(const Real48* pans, Real48* complements, int32_t count);
// pans[k] := LevelRamp{end, start}.At(fractions[k]) and complements[k] :=
// 255 - pans[k], the frames of `exact` (the ramp's ExactFrames) rounded
// without a test.
void RampPansPass(const BlockFractions::Fraction* fractions, int32_t end, int32_t start, FrameRun exact,
                  Real48* pans, Real48* complements, int32_t count);

KMX2_TIER_END
}  // namespace kmx2
