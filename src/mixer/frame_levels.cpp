#include "mixer/frame_levels.h"

#include <algorithm>
#include <cmath>

#include "common/lanes.h"
#include "common/real48_fast.h"
#include "common/real48_fast_lanes.h"
#include "common/wide_vectors.h"
#include "mixer/level_ramp.h"
#include "mixer/level_vibratos.h"
#include "sequencer/oscillator_limits.h"
#include "sequencer/wave_shapes.h"

namespace kmx2 {
KMX2_TIER_BEGIN
namespace {

const Real48 kQuarter = Real48::FromExact(0.25);

// A pass over a table, out[k] := op.One(in[k]) for 0 <= k < count: N
// frames at a time where op.At<N>(in + k) gives the 6-byte results (the
// tier's widest lanes first, then two), the rest one by one; a group with
// an unsure lane is done by One.
using lanes::Lanes;
using lanes::Mask;
template <int N, class Op, class In>
int32_t PassLanes(const Op& op, const In* in, Real48* out, int32_t count, int32_t k) {
  for (; k + N - 1 < count; k += N) {
    Mask<N> unsure = lanes::NoLanes<N>();
    const Lanes<N> r = op.template At<N>(in + k, unsure);
    const auto one = [&](int j) { out[k + j] = op.One(in[k + j]); };
    if (!lanes::PlainWhereUnsure(unsure, one)) [[likely]] lanes::Store<N>(out + k, r);
  }
  return k;
}

template <class Op, class In>
void Pass(const Op& opIn, const In* in, Real48* out, int32_t count) {
  const Op op = opIn;  // a copy in locals: the stores to out cannot touch it
  int32_t k = PassLanes<lanes::kWidest>(op, in, out, count, 0);
  if constexpr (lanes::kWidest > 2) k = PassLanes<2>(op, in, out, count, k);
  for (; k < count; ++k) out[k] = op.One(in[k]);
}

// The passes' operations: One the operators' (the way out of an unsure
// lane), At the same on N lanes (the lane forms of real48_lanes: the 6-byte
// operators' results, or unsure).
using namespace real48_fast;
using lanes::Broadcast;
using real48_lanes::BoundedSum;

// Phases whose lanes the fast forms take: 0, or from kLeastFastPhase to below
// kLargestFastPhase (the oscillators' own limit). There x + 1/4 is exact as
// a double (x's last bit is at least 2^-52, 1/4 a multiple of it, and the
// sum below 2^53 of those last bits), so rounding it to 40 bits is the
// 6-byte sum, a midpoint being a true tie; and no result comes near a limit
// of the 6-byte range.
constexpr double kLeastFastPhase = 0x1p-13;
constexpr double kLargestFastPhase = oscillator_limits::kPhase;
static_assert(kLargestFastPhase <= 0x1p30, "the bound this reasoning was made for");

template <int N>
inline Mask<N> OutsideFastPhases(Lanes<N> x) {
  const Mask<N> small = lanes::NotGreaterEqual(x, Broadcast<N>(kLeastFastPhase)) & lanes::NotZero(x);
  return small | lanes::NotLess(x, Broadcast<N>(kLargestFastPhase));
}

// The sine's angle (x + 1/4) x 2 x pi of the volume vibrato (`ahead`), or
// x x 2 x pi of the pan vibrato. Doubling is exact; the product with pi is
// rounded from its double, unsure on a midpoint.
struct Angles {
  bool ahead;
  Real48 One(Real48 x) const { return SineArgument(ahead ? x + kQuarter : x); }
  template <int N>
  Lanes<N> At(const Real48* at, Mask<N>& unsure) const {
    const Lanes<N> x = lanes::Load<N>(at);
    const Lanes<N> y = ahead ? lanes::Round40(x + 0.25) : x;
    const Lanes<N> p = (y + y) * kPi.value();
    unsure |= OutsideFastPhases(x) | lanes::Midpoints(p);
    return lanes::Round40(p);
  }
};

// The ramp or square wave of x + 1/4: the fraction f of the period and the
// wave from it are exact doubles (see wave_shapes.h).
struct Waves {
  bool ramp;
  Real48 One(Real48 x) const { return ramp ? FastRampWave(x + kQuarter) : FastSquareWave(x + kQuarter); }
  template <int N>
  Lanes<N> At(const Real48* at, Mask<N>& unsure) const {
    const Lanes<N> x = lanes::Load<N>(at);
    unsure |= OutsideFastPhases(x);
    // No conversion of a value out of range: those lanes are unsure already.
    const Lanes<N> y = lanes::Round40(lanes::KeepWhere(lanes::Less(x, Broadcast<N>(kLargestFastPhase)), x) + 0.25);
    return ramp ? RampOfPhases(y) : SquareOfPhases(y);
  }
};

// Bounds of the fast lanes of Levels: the level an integer below 2^20 in
// magnitude, the depth 0 or of a magnitude from kLeastFastDepth to below
// 2^20, the wave |w| <= 1 and 0 or at least kLeastFastWave (smaller ones are
// unsure). Then w - 1 is exact as a double (w's last bit is at least 2^-52,
// the difference below 2), and the product, unless 0, lies between 2^-113
// and 2^21: rounded from their doubles both are the 6-byte results (the
// product's double unsure on a midpoint, unless the depth is short and the
// product exact). The sum with the level is exact as a double where the
// product is at least 2^-13 of the sum (the product's last bit is then no
// finer than the sum's last double bit); only a midpoint of a smaller product
// is unsure. No sum but 0 comes below 2^-40.
constexpr double kLeastFastDepth = 0x1p-60;
constexpr double kLargestFastDepth = 0x1p20;
constexpr double kLeastFastWave = 0x1p-13;
inline bool LevelsWithinBounds(Real48 level, Real48 depth) {
  const double d = std::fabs(depth.value());
  return std::fabs(level.value()) < 0x1p20 && level.value() == std::trunc(level.value()) &&
         (d == 0.0 || (d >= kLeastFastDepth && d < kLargestFastDepth));
}

// level + (w - shift) x depth for wave value w, clamped to 0 .. top: the
// volume vibrato's gain (shift 1, top 254) or the pan vibrato's pan (shift
// 0, top 255). `exact`: depth has a short significand (every product exact).
// The fast lanes need LevelsWithinBounds.
struct Levels {
  Real48 level, depth;
  bool shifted;  // w - 1 first
  double top;
  bool exact;
  Real48 One(Real48 w) const { return SwungLevel(level, depth, shifted, top, w); }
  template <int N>
  Lanes<N> At(const Real48* at, Mask<N>& unsure) const {
    using namespace lanes;
    const Lanes<N> w = Load<N>(at);
    const Mask<N> small = Less(Magnitude(w), Broadcast<N>(kLeastFastWave)) & NotZero(w);
    const Lanes<N> a = shifted ? Round40(w + -1.0) : w;
    const Lanes<N> p = a * depth.value();
    const Lanes<N> r = Round40(p);
    const Lanes<N> sum = Broadcast<N>(level.value()) + r;
    const Mask<N> inexact = Less(Magnitude(r), Magnitude(sum) * 0x1p-13);
    Mask<N> doubtful = small | (inexact & Midpoints(sum));
    if (!exact) doubtful |= Midpoints(p);
    unsure |= doubtful;
    // As the comparisons do (a zero is +0 after the maximum).
    return Min(Max(Round40(sum), Zero<N>()), Broadcast<N>(top));
  }
};

// 255 - q for a pan q: exact as a double where q is 0 or at least
// kLeastFastPan (q's last bit is then at least 2^-45, the difference below
// 256), so rounding it is the 6-byte difference; smaller q are unsure.
constexpr double kLeastFastPan = 0x1p-6;
struct Complements {
  Real48 One(Real48 q) const { return Real48(255) - q; }
  template <int N>
  Lanes<N> At(const Real48* at, Mask<N>& unsure) const {
    const Lanes<N> q = lanes::Load<N>(at);
    unsure |= lanes::NotGreaterEqual(q, Broadcast<N>(kLeastFastPan)) & lanes::NotZero(q);
    return lanes::Round40(255.0 - q);
  }
};

// The pan ramp's Real48(end) x x + Real48(start) x rest of a frame's
// fractions: both products exact doubles rounded once (TimesSmallInteger),
// the sum as BoundedSum gives it (the products are 0 or from 2^-32 to below
// 2^13), or, kExactSums (every frame in the ramp's ExactFrames), rounded once.
static_assert(sizeof(BlockFractions::Fraction) == 2 * sizeof(double), "a fraction's x and rest lie side by side");
template <bool kExactSums>
struct PanRamp {
  int32_t end, start;
  Real48 One(const BlockFractions::Fraction& f) const { return LevelRamp{end, start}.At(f); }
  template <int N>
  Lanes<N> At(const BlockFractions::Fraction* f, Mask<N>& unsure) const {
    Lanes<N> xs, rests;
    lanes::LoadPairs<N>(reinterpret_cast<const double*>(f), xs, rests);
    const Lanes<N> ends = lanes::Round40(xs * end);
    const Lanes<N> starts = lanes::Round40(rests * start);
    if constexpr (kExactSums) return lanes::Round40(ends + starts);
    return BoundedSum(ends, starts, unsure);
  }
};

}  // namespace

void SineArgumentsPass(const Real48* phases, Real48* out, int32_t count, bool quarterAhead) {
  Pass(Angles{quarterAhead}, phases, out, count);
}

void WavesPass(const Real48* phases, Real48* out, int32_t count, bool ramp) {
  Pass(Waves{ramp}, phases, out, count);
}

void LevelsPass(Real48 base, Real48 depth, bool shifted, double top, Real48* table, int32_t count) {
  const Levels levels{base, depth, shifted, top, HasShortSignificand(depth.value())};
  if (LevelsWithinBounds(levels.level, levels.depth)) {
    Pass(levels, table, table, count);
  } else {
    for (int32_t k = 0; k < count; ++k) table[k] = levels.One(table[k]);
  }
}

void ComplementsPass(const Real48* pans, Real48* complements, int32_t count) {
  Pass(Complements{}, pans, complements, count);
}

void RampPansPass(const BlockFractions::Fraction* fractions, int32_t end, int32_t start, FrameRun exact,
                  Real48* pans, Real48* complements, int32_t count) {
  Pass(PanRamp<false>{end, start}, fractions, pans, exact.first);
  Pass(PanRamp<true>{end, start}, fractions + exact.first, pans + exact.first, exact.last - exact.first);
  Pass(PanRamp<false>{end, start}, fractions + exact.last, pans + exact.last, count - exact.last);
  Pass(Complements{}, pans, complements, count);
}

KMX2_TIER_END
}  // namespace kmx2
