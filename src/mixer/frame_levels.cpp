#include "mixer/frame_levels.h"

#include <algorithm>
#include <cmath>

#include "common/lanes.h"
#include "common/real48_fast.h"
#include "common/real48_fast_lanes.h"
#include "common/real48_sine.h"
#include "common/real48_table.h"
#include "common/wide_vectors.h"
#include "sequencer/effect_codes.h"
#include "sequencer/position_advance.h"

namespace kmx2 {
KMX2_TIER_BEGIN
namespace {

const Real48 kQuarter = Real48::FromExact(0.25);

// The volume vibrato's gain for wave value w, clamped: the vibrato tops out
// at 254, like every volume an effect sets.
inline Real48 VolumeGain(const TrackState& r, Real48 w) {
  Real48 g = Real48(r.volumeBase) + (w - Real48(1)) * r.volumeDepth;
  if (g < Real48()) g = Real48();
  if (g > Real48(254)) g = Real48(254);
  return g;
}

inline Real48 VibratoPan(const TrackState& r, Real48 w) {
  Real48 q = Real48(r.panCentre) + w * r.panDepth;
  if (q < Real48()) q = Real48();
  if (q > Real48(255)) q = Real48(255);
  return q;
}

Real48 VolumeWave(uint8_t shape, Real48 x) {
  switch (shape) {
    case kSineWave: return Sin(x * Real48(2) * kPi);
    case kRampWave: return RampWave(x);
    case kSquareWave: return SquareWave(x);
    default: return Real48();  // no other shape is ever set up
  }
}

}  // namespace

Real48 StepVolumeVibrato(TrackState& r) {
  const Real48 g = VolumeGain(r, VolumeWave(r.volumeVibrato, r.volumePhase + kQuarter));
  r.volume = static_cast<uint8_t>(Trunc(g));
  r.volumePhase = r.volumePhase + r.volumePhaseStep;
  return g;
}

Real48 StepPanVibrato(TrackState& r) {
  const Real48 q = VibratoPan(r, Sin(r.panPhase * Real48(2) * kPi));
  r.pan = static_cast<uint8_t>(Trunc(q));
  r.panPhase = r.panPhase + r.panPhaseStep;
  return q;
}

namespace {

// The phases before each of `count` frames of an oscillator moving by `step`
// a frame (phases[k + 1] = phases[k] + step, the 6-byte sums); returns the
// phase after the last. A positive phase is carried in the grid of its binade
// (as the sample positions are): there one double sum is the 6-byte sum, and
// only a sum that leaves the binade is done the plain way.
Real48 PhasesAhead(Real48 phase, Real48 step, Real48* phases, int32_t count) {
  int32_t k = 0;
  while (k < count) {
    phases[k++] = phase;
    if (!(phase.value() > 0.0)) {
      phase = phase + step;
      continue;
    }
    const real48_fast::Binade bin = real48_fast::BinadeOf(phase.value());
    const double d = step.value();
    double y = phase.value() + bin.offset;  // exact
    // Inside the binade each sum adds the same multiple D of the last bit
    // (the step rounded to the grid), unless the step lies halfway between
    // two grid points (then the rounding to even depends on the phase: the
    // two sums below differ). The phases y + j D are then exact, and
    // independent of one another, as long as they stay inside.
    const double grid = (y + d) - y;
    if (grid >= 0.0 && grid == ((y + bin.unit) + d) - (y + bin.unit)) {
      // floor - 1: the division's rounding cannot take the last one out.
      const double fit = grid > 0.0 ? std::floor((bin.high - y) / grid) - 1.0 : static_cast<double>(count);
      const int32_t n = static_cast<int32_t>(std::min(fit, static_cast<double>(count - k)));
      for (int32_t j = 1; j <= n; ++j) {
        phases[k + j - 1] = Real48::FromExact((y + static_cast<double>(j) * grid) - bin.offset);
      }
      if (n > 0) {
        k += n;
        y += static_cast<double>(n) * grid;
      }
    }
    double next = y + d;
    while (k < count && next > bin.low && next < bin.high) {
      y = next;
      phases[k++] = Real48::FromExact(y - bin.offset);
      next = y + d;
    }
    phase = next > bin.low && next < bin.high ? Real48::FromExact(next - bin.offset)
                                              : Real48::FromExact(y - bin.offset) + step;
  }
  return phase;
}

// RampWave and SquareWave of x >= 0 (below 2^31): the fraction x - Trunc(x)
// and the wave's sums and doublings of it are exact in doubles (each result
// has no more bits than x), so no 6-byte rounding is needed. A negative x
// takes the plain functions.
Real48 FastRampWave(Real48 x) {
  if (!(x.value() >= 0.0)) return RampWave(x);
  const double f = x.value() - static_cast<double>(static_cast<int32_t>(x.value()));
  // 1 - 2f for the falling half: (0.5 - f) x 2 is exact and, as the 6-byte
  // operations give, +0 at f = 0.5.
  return Real48::FromExact(f < 0.5 ? f * 2.0 : (0.5 - f) * 2.0);
}

Real48 FastSquareWave(Real48 x) {
  if (!(x.value() >= 0.0)) return SquareWave(x);
  const double f = x.value() - static_cast<double>(static_cast<int32_t>(x.value()));
  return f < 0.5 ? Real48(1) : Real48(-1);
}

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
  Real48 One(Real48 x) const { return (ahead ? x + kQuarter : x) * Real48(2) * kPi; }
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
// wave from it are exact doubles (see FastRampWave).
struct Waves {
  bool ramp;
  Real48 One(Real48 x) const { return ramp ? FastRampWave(x + kQuarter) : FastSquareWave(x + kQuarter); }
  template <int N>
  Lanes<N> At(const Real48* at, Mask<N>& unsure) const {
    const Lanes<N> x = lanes::Load<N>(at);
    unsure |= OutsideFastPhases(x);
    // No conversion of a value out of range: those lanes are unsure already.
    const Lanes<N> y = lanes::Round40(lanes::KeepWhere(lanes::Less(x, Broadcast<N>(kLargestFastPhase)), x) + 0.25);
    const Lanes<N> f = y - lanes::TruncateWhole(y);
    const Mask<N> rising = lanes::Less(f, Broadcast<N>(0.5));
    const Lanes<N> up = ramp ? f + f : Broadcast<N>(1.0);
    const Lanes<N> down = ramp ? (0.5 - f) * 2.0 : Broadcast<N>(-1.0);
    return lanes::Select(rising, up, down);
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
  Real48 One(Real48 w) const {
    Real48 g = level + (shifted ? w - Real48(1) : w) * depth;
    if (g < Real48()) g = Real48();
    if (g > Real48::FromExact(top)) g = Real48::FromExact(top);
    return g;
  }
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
// 2^13), or, kExactSums (every frame in ExactRampFrames), rounded once.
static_assert(sizeof(BlockFractions::Fraction) == 2 * sizeof(double), "a fraction's x and rest lie side by side");
template <bool kExactSums>
struct PanRamp {
  int32_t end, start;
  Real48 One(const BlockFractions::Fraction& f) const {
    return TimesSmallInteger(f.x, end) + TimesSmallInteger(f.rest, start);
  }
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

// The levels of the waves in `table`, in place.
void PassOfLevels(const Levels& levels, Real48* table, int32_t count) {
  if (LevelsWithinBounds(levels.level, levels.depth)) {
    Pass(levels, table, table, count);
  } else {
    for (int32_t k = 0; k < count; ++k) table[k] = levels.One(table[k]);
  }
}

}  // namespace

void VolumeVibratoAhead(TrackState& r, Real48* gains, Real48* phases, int32_t count) {
  if (count <= 0) {
    phases[0] = r.volumePhase;
    return;
  }
  // Pass by pass (phases, waves, gains): the frames of a pass do not wait
  // for one another.
  r.volumePhase = PhasesAhead(r.volumePhase, r.volumePhaseStep, phases, count);
  phases[count] = r.volumePhase;
  switch (r.volumeVibrato) {
    case kSineWave:
      Pass(Angles{true}, phases, gains, count);
      SinMany(gains, gains, count, kThisTier);
      break;
    case kRampWave: Pass(Waves{true}, phases, gains, count); break;
    case kSquareWave: Pass(Waves{false}, phases, gains, count); break;
    default:
      for (int32_t k = 0; k < count; ++k) gains[k] = Real48();
      break;
  }
  const Levels levels{Real48(r.volumeBase), r.volumeDepth, true, 254.0, HasShortSignificand(r.volumeDepth.value())};
  PassOfLevels(levels, gains, count);
  r.volume = static_cast<uint8_t>(Trunc(gains[count - 1]));
}

void PanVibratoAhead(TrackState& r, Real48* pans, Real48* complements, Real48* phases, int32_t count) {
  if (count <= 0) {
    phases[0] = r.panPhase;
    return;
  }
  r.panPhase = PhasesAhead(r.panPhase, r.panPhaseStep, phases, count);
  phases[count] = r.panPhase;
  Pass(Angles{false}, phases, pans, count);
  SinMany(pans, pans, count, kThisTier);
  const Levels levels{Real48(r.panCentre), r.panDepth, false, 255.0, HasShortSignificand(r.panDepth.value())};
  PassOfLevels(levels, pans, count);
  Pass(Complements{}, pans, complements, count);
  r.pan = static_cast<uint8_t>(Trunc(pans[count - 1]));
}

namespace {

// Frames of a skip worked out ahead at a time (the tables on the stack).
constexpr int32_t kSkipChunk = 256;

}  // namespace

void SkipVolumeVibrato(TrackState& r, int32_t count) {
  Real48Table<kSkipChunk> gains;
  Real48Table<kSkipChunk + 1> phases;
  while (count > 0) {
    if (!OscillatorWithinLimits(r.volumePhase, r.volumePhaseStep, r.volumeDepth)) {
      for (; count > 0; --count) StepVolumeVibrato(r);
      return;
    }
    const int32_t n = std::min(count, kSkipChunk);
    VolumeVibratoAhead(r, gains.data(), phases.data(), n);
    count -= n;
  }
}

void SkipPanVibrato(TrackState& r, int32_t count) {
  Real48Table<kSkipChunk> pans, complements;
  Real48Table<kSkipChunk + 1> phases;
  while (count > 0) {
    if (!OscillatorWithinLimits(r.panPhase, r.panPhaseStep, r.panDepth)) {
      for (; count > 0; --count) StepPanVibrato(r);
      return;
    }
    const int32_t n = std::min(count, kSkipChunk);
    PanVibratoAhead(r, pans.data(), complements.data(), phases.data(), n);
    count -= n;
  }
}

namespace {

// The share of end x x (ofEnd) or of start x rest in frame i's sum is at
// least 2^-12 (see ExactRampFrames).
bool ShareAtLeast(const BlockFractions::Fraction* fractions, int32_t end, int32_t start, int32_t i, bool ofEnd) {
  const double e = TimesSmallInteger(fractions[i].x, end).value();
  const double t = TimesSmallInteger(fractions[i].rest, start).value();
  return (ofEnd ? e : t) >= 0x1p-12 * (e + t);
}

}  // namespace

FrameRun ExactRampFrames(const BlockFractions::Fraction* fractions, int32_t end, int32_t start, int32_t first,
                         int32_t last) {
  if (end < 0 || start < 0 || end >= kSmallIntegerLimit || start >= kSmallIntegerLimit) return {first, first};
  if (end == 0 || start == 0 || first >= last) return {first, last};  // one term is 0 in every frame
  // A frame at x = 0 has a first term of 0: exact, whatever follows.
  const int32_t from = fractions[first].x.value() == 0.0 ? first + 1 : first;
  if (from >= last) return {first, last};
  // The first frame whose end share holds (from there on they all do), then
  // the first after it whose start share does not: found by halving, each
  // end of the run checked itself.
  int32_t low = from, high = last;
  while (low < high) {
    const int32_t middle = low + (high - low) / 2;
    if (ShareAtLeast(fractions, end, start, middle, true)) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  const int32_t runFirst = low;
  high = last;
  while (low < high) {
    const int32_t middle = low + (high - low) / 2;
    if (ShareAtLeast(fractions, end, start, middle, false)) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  if (runFirst >= low) return {first, first};
  return {runFirst == from ? first : runFirst, low};
}

void PanRampAhead(const BlockFractions::Fraction* fractions, int32_t pan, int32_t panStart, Real48* pans,
                  Real48* complements, int32_t count) {
  const FrameRun run = ExactRampFrames(fractions, pan, panStart, 0, count);
  Pass(PanRamp<false>{pan, panStart}, fractions, pans, run.first);
  Pass(PanRamp<true>{pan, panStart}, fractions + run.first, pans + run.first, run.last - run.first);
  Pass(PanRamp<false>{pan, panStart}, fractions + run.last, pans + run.last, count - run.last);
  Pass(Complements{}, pans, complements, count);
}

KMX2_TIER_END
}  // namespace kmx2
