#pragma once
// The frame-by-frame gains and pans of the volume vibrato, the pan vibrato
// and the pan ramp: the vibratos' oscillators one frame at a time (the plain
// loops), and the levels of a run of frames worked out ahead (the fast
// path), exactly as the frames one by one give them.
#include <cmath>
#include <cstdint>

#include "common/real48.h"
#include "common/wide_vectors.h"
#include "mixer/block_fractions.h"
#include "sequencer/oscillator_limits.h"
#include "sequencer/track_state.h"

namespace kmx2 {
// Compiled once per instruction tier (see mixer_kernels.h); the code
// outside the mixer's fast path calls the portable forms.
KMX2_TIER_BEGIN

// Volume-vibrato oscillator: the gain of this frame; keeps Trunc of it in `volume`.
Real48 StepVolumeVibrato(TrackState& r);

// Pan-vibrato oscillator: the pan of this frame; keeps Trunc of it in `pan`.
Real48 StepPanVibrato(TrackState& r);

// An oscillator whose values are far from every limit of the 6-byte
// arithmetic (as every effect sets them up): a run of its frames worked out
// ahead meets no run-time error the frames themselves would not meet.
inline bool OscillatorWithinLimits(Real48 phase, Real48 phaseStep, Real48 depth) {
  return oscillator_limits::WithinLimits(phase, phaseStep, depth);
}

// The gains of the next `count` frames of the volume vibrato: gains[k] is
// what StepVolumeVibrato returns in the k-th of them, phases[k] the phase
// before it (phases[count] the phase after the last). The track is left as
// after the last of them. Needs OscillatorWithinLimits.
void VolumeVibratoAhead(TrackState& r, Real48* gains, Real48* phases, int32_t count);

// The pans of the next `count` frames of the pan vibrato, as
// VolumeVibratoAhead does for the gains, and their complements 255 - pan.
void PanVibratoAhead(TrackState& r, Real48* pans, Real48* complements, Real48* phases, int32_t count);

// The oscillator moved on by `count` frames that add nothing (a start delay,
// a muted phase of the gate), as that many steps move it.
void SkipVolumeVibrato(TrackState& r, int32_t count);
void SkipPanVibrato(TrackState& r, int32_t count);

// The run of frames first .. last - 1 (frames run.first .. run.last - 1)
// for which every sum Real48(end) x x + Real48(start) x rest is exact as a
// double, so that rounding it once is the 6-byte sum (a midpoint being a
// true tie): end and start from 0 to below 2^13, and the smaller term at
// least 2^-12 of the sum in the run's first frame with x > 0 and in its
// last. Every frame between lies within those (end x x grows with the
// frame, start x rest falls, so each term's share of the sum moves one
// way), and 2^-12 leaves room for the double sum's rounding against the
// bound of 2^-13 (see real48_lanes::BoundedSum). The frames before the run give
// end x x too small a share of the sum, those after it start x rest. Empty
// (at first) when there is none.
struct FrameRun {
  int32_t first;
  int32_t last;
};
FrameRun ExactRampFrames(const BlockFractions::Fraction* fractions, int32_t end, int32_t start, int32_t first,
                         int32_t last);

// The pan ramp's pans pan x x + panStart x (1 - x) for the `count`
// fractions given (Real48(pan) x x + Real48(panStart) x rest, as the
// operators give them), and their complements 255 - pan.
void PanRampAhead(const BlockFractions::Fraction* fractions, int32_t pan, int32_t panStart, Real48* pans,
                  Real48* complements, int32_t count);

KMX2_TIER_END
}  // namespace kmx2
