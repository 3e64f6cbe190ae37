#pragma once
// The glide in one home: while the note changes within the row the step
// moves linearly from stepStart to step across the block. Its frame rule,
// its steps worked out ahead for the fast spans (from the block's
// fractions) and the limits those spans keep to. A pause does not hold the
// position here and an arpeggio does not sound.
#include <algorithm>
#include <cstdint>

#include "common/lanes.h"
#include "common/real48.h"
#include "common/real48_fast.h"
#include "common/real48_fast_lanes.h"
#include "common/wide_vectors.h"
#include "mixer/block_fractions.h"
#include "sequencer/directed_step.h"
#include "sequencer/track_state.h"
#include "sequencer/voice_context.h"

namespace kmx2 {

class Glide {
 public:
  explicit Glide(TrackState& r) : r_(r) {}

  static bool On(const TrackState& r) { return r.noteStart != r.note; }

  // Frame `i` of the block: the position moves by
  // (stepStart x (1 - x) + step x x) x direction.
  void Advance(const VoiceContext& c, int32_t i) {
    const Real48 x = Real48(i) / Real48(c.blockLength);
    const Real48 wStart = Real48(1) - x;
    const Real48 wEnd = x;
    r_.position = r_.position + Directed(r_.direction, r_.stepStart * wStart + r_.step * wEnd);
  }

 private:
  TrackState& r_;
};

// Compiled once per instruction tier, in the mixer's fast path (see
// mixer/mixer_kernels.h), which it is written out in; the frame rule above
// is every tier's.
KMX2_TIER_BEGIN
namespace glide_lanes {

// StepsAhead's frames N at a time from frame k on, for steps of one sign
// within the paired bounds and the direction +1 or -1 (checked by the
// caller: the operators' range checks change nothing there, and the sign
// flips exactly, as the operator's product does); a group with a lane at a
// midpoint is done by one(k). Returns the first frame not done.
template <int N, class One>
inline int32_t StepsLanes(Real48 stepStart, Real48 step, bool down, const double* xs, const double* rests, int32_t count,
                   Real48* steps, int32_t k, const One& one) {
  using lanes::Lanes;
  using real48_lanes::Range;
  const Lanes<N> a = lanes::Broadcast<N>(stepStart.value());
  const Lanes<N> b = lanes::Broadcast<N>(step.value());
  const Lanes<N> sign = lanes::Broadcast<N>(down ? -0.0 : 0.0);
  for (; k + N - 1 < count; k += N) {
    lanes::Mask<N> unsure = lanes::NoLanes<N>();
    // A sum exactly halfway between two 6-byte values is common here (two
    // products of nearly one size); where the double sum is exact it is a
    // true tie, and Sum rounds it as the operator does.
    const Lanes<N> sum =
        real48_lanes::Sum<Range::kWithinPairedBounds>(
            real48_lanes::Product<Range::kWithinPairedBounds>(a, lanes::Load<N>(rests + k), unsure),  // stepStart x rest
            real48_lanes::Product<Range::kWithinPairedBounds>(b, lanes::Load<N>(xs + k), unsure),     // step x x
            unsure);
    if (lanes::PlainWhereUnsure(unsure, [&](int n) { one(k + n); })) [[unlikely]] continue;
    lanes::Store<N>(steps + k, lanes::FlipSign(sum, sign));
  }
  return k;
}

}  // namespace glide_lanes

// The glide's steps ahead: what Glide::Advance adds to the position in each
// frame, from the block's fractions instead of dividing per frame.
struct GlideAhead {
  Real48 stepStart;
  Real48 step;
  Real48 direction;

  static GlideAhead Of(const TrackState& r) { return {r.stepStart, r.step, Real48(r.direction)}; }

  // steps[k] := (stepStart x rest + step x x) x direction for the fractions
  // of frames first .. first + count - 1, in the order and with the
  // roundings of the 6-byte operators.
  // Kept out of line: it runs once a chunk, and inlined into each of the
  // span's gliding streams it would crowd out their frames' inlining.
  [[gnu::noinline]] void StepsAhead(const BlockFractions& table, int32_t first, int32_t count, Real48* steps) const {
    const BlockFractions::Fraction* fractions = table.frames.data() + first;
    const auto one = [&](int32_t k) {
      steps[k] = (stepStart * fractions[k].rest + step * fractions[k].x) * direction;
    };
    int32_t k = 0;
    const bool oneSign = (stepStart >= Real48() && step >= Real48()) || (stepStart <= Real48() && step <= Real48());
    if (oneSign && real48_fast::PairedStepInRange(stepStart) && real48_fast::PairedStepInRange(step) &&
        (direction == Real48(1) || direction == Real48(-1))) {
      const bool down = direction == Real48(-1);
      const double* xs = table.xs.data() + first;
      const double* rests = table.rests.data() + first;
      k = glide_lanes::StepsLanes<lanes::kWidest>(stepStart, step, down, xs, rests, count, steps, k, one);
      if constexpr (lanes::kWidest > 2) {
        k = glide_lanes::StepsLanes<2>(stepStart, step, down, xs, rests, count, steps, k, one);
      }
    }
    for (; k < count; ++k) one(k);
  }

  // The fast spans take a table of steps that runs one way (`forward`: none
  // below 0). Steps of both signs come only from a damaged state; their
  // frames are left to the frame-by-frame loop.
  static bool OneWay(const Real48* steps, int32_t count, bool forward) {
    return forward || !std::any_of(steps, steps + count, [](Real48 x) { return x.value() > 0.0; });
  }
};

KMX2_TIER_END
}  // namespace kmx2
