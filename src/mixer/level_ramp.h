#pragma once
// The volume ramp and the pan ramp in one home: a level moving from its
// value at the start of the block (volumeStart, panStart) to its value at
// the end (volume, pan), end x x + start x (1 - x) for the frame's x. Its
// per-frame rule, the run of frames its sums are exact in (the fast spans
// round those without a test), and its pans worked out ahead.
#include <cstdint>

#include "common/real48.h"
#include "common/real48_fast.h"
#include "common/real48_table.h"
#include "common/wide_vectors.h"
#include "mixer/frame_run.h"
#include "sequencer/block_fractions.h"
#include "sequencer/track_state.h"

namespace kmx2 {
// Compiled once per instruction tier (see mixer_kernels.h); the code
// outside the mixer's fast path calls the portable forms.
KMX2_TIER_BEGIN

struct LevelRamp {
  int32_t end;
  int32_t start;

  static LevelRamp OfVolume(const TrackState& r) { return {r.volume, r.volumeStart}; }
  static LevelRamp OfPan(const TrackState& r) { return {r.pan, r.panStart}; }
  static bool VolumeOn(const TrackState& r) { return r.volumeStart != r.volume; }
  static bool PanOn(const TrackState& r) { return r.panStart != r.pan; }

  // The plain frame's level, Real48(end) x x + Real48(start) x rest.
  Real48 At(Real48 x, Real48 rest) const { return Real48(end) * x + Real48(start) * rest; }
  // The same from the block's fractions, each product an exact double
  // rounded once.
  Real48 At(const BlockFractions::Fraction& f) const {
    return real48_fast::TimesSmallInteger(f.x, end) + real48_fast::TimesSmallInteger(f.rest, start);
  }

  // The run of frames first .. last - 1 (frames run.first .. run.last - 1)
  // for which every sum Real48(end) x x + Real48(start) x rest is exact as
  // a double, so that rounding it once is the 6-byte sum (a midpoint being a
  // true tie): end and start from 0 to below 2^13, and the smaller term at
  // least 2^-12 of the sum in the run's first frame with x > 0 and in its
  // last. Every frame between lies within those (end x x grows with the
  // frame, start x rest falls, so each term's share of the sum moves one
  // way), and 2^-12 leaves room for the double sum's rounding against the
  // bound of 2^-13 (see real48_lanes::BoundedSum). The frames before the run give
  // end x x too small a share of the sum, those after it start x rest.
  // Empty (at first) when there is none.
  FrameRun ExactFrames(const BlockFractions::Fraction* fractions, int32_t first, int32_t last) const;

  // The levels of `count` frames from their fractions (pans[k] = At of
  // fractions[k]), and their complements 255 - pan.
  void PansAhead(const BlockFractions::Fraction* fractions, Real48* pans, Real48* complements, int32_t count) const;
};

// The pan ramp's pans for a span, worked out `kChunk` frames at a time
// (the complements kChunk entries after them); it moves nothing in the
// track, so Keep has nothing to rewind.
template <int32_t kChunk>
class RampLevels {
 public:
  RampLevels(const BlockFractions::Fraction* fractions, LevelRamp ramp) : fractions_(fractions), ramp_(ramp) {}
  const Real48* Ahead(int32_t first, int32_t count) {
    ramp_.PansAhead(fractions_ + first, pans_.data(), pans_.data() + kChunk, count);
    return pans_.data();
  }
  void Keep(int32_t) {}

 private:
  const BlockFractions::Fraction* fractions_;
  LevelRamp ramp_;
  Real48Table<2 * kChunk> pans_;
};

KMX2_TIER_END
}  // namespace kmx2
