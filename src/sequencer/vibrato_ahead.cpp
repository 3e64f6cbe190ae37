#include "sequencer/vibrato_ahead.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "common/real48_fast.h"
#include "common/real48_sine.h"
#include "common/real48_sine_quad.h"
#include "sequencer/effect_codes.h"
#include "sequencer/note_step.h"
#include "sequencer/note_step_quad.h"
#include "sequencer/directed_step.h"
#include "sequencer/note_vibrato.h"
#include "sequencer/wave_shapes.h"

namespace kmx2 {
namespace {

// Frames of one binade's phases worked out at a time: j x grid stays an
// exact double for j below 2^13 (a grid of at most 40 significant bits).
constexpr int kPhaseRun = 1 << 12;

// (The exponents of a phase's binade lie far inside the double's range.)
using real48_fast::ExponentOf;
using real48_fast::PowerOfTwo;

// Inside one binade [2^e, 2^(e+1)) the 6-byte real's last bit is
// u = 2^(e - 39), and a phase there is a multiple of u. For a step s below
// 2^e, the sum phase + s of a phase whose sum stays in the binade is
// phase + g for one grid g, found here (false where there is none yet):
// - s not halfway between two multiples of u: g is s rounded to a multiple
//   of u (carried with 3 x 2^(e + 12), a double's last bit is u, so one
//   addition rounds it).
// - s = (m + 1/2) u: every sum is a tie, which goes to the even one of
//   q + m and q + m + 1 (q = phase / u). From an even q that is q + g / u,
//   g the multiple of 2u nearest to s (no tie: s lies u/2 from one and
//   3u/2 from the other), and the sum is even again. From an odd q there is
//   no grid; one sum by the operator gives an even phase.
// So the phases of a binade are p + j g, exact sums (multiples of u below
// 2^(e+1)), and a comparison of such a double sum with the binade's top is
// the comparison of the exact sum.
inline bool BinadeGrid(double p, double s, int e, double& grid) {
  if (!(s < PowerOfTwo(e))) return false;
  const double offset = 3.0 * PowerOfTwo(e + 12);
  grid = (offset + s) - offset;
  if (std::fabs(s - grid) != PowerOfTwo(e - 40)) return true;
  const bool evenPhase = ((std::bit_cast<uint64_t>(p) >> 13) & 1u) == 0;
  const double doubleOffset = 3.0 * PowerOfTwo(e + 13);
  grid = (doubleOffset + s) - doubleOffset;
  return evenPhase;
}

// The number of j from 0 below `frames` with j x grid < room (room > 0;
// the products are exact, see kPhaseRun).
inline int FramesBelow(double room, double grid, int frames) {
  if ((frames - 1) * grid < room) return frames;
  // Here grid > 0 and frames >= 2; the quotient is corrected for its rounding.
  int j = static_cast<int>(std::min<double>(frames - 1, std::ceil(room / grid)));
  while (j > 1 && !((j - 1) * grid < room)) --j;
  while (j * grid < room) ++j;
  return j;
}

// phases[k] := the phase of frame k, the phase moved by k steps one rounded
// sum at a time; returns the phase after the n frames (phase, step >= 0).
// The phases of a binade go by its grid (BinadeGrid); the sum that reaches
// the binade's top, and a sum without a grid, is left to the operator.
Real48 Phases(Real48 phase, Real48 step, Real48* phases, int n) {
  const double s = step.value();
  if (s == 0.0) {
    // phase + 0 is the phase itself.
    std::fill(phases, phases + n, phase);
    return phase;
  }
  int k = 0;
  while (k < n) {
    const double p = phase.value();
    double grid = 0.0;
    int e = 0;
    if (p > 0.0 && BinadeGrid(p, s, e = ExponentOf(p), grid)) {
      const double top = PowerOfTwo(e + 1);
      const int stay = FramesBelow(top - p, grid, std::min(n - k, kPhaseRun));
      for (int j = 0; j < stay; ++j) phases[k + j] = Real48::FromExact(p + j * grid);
      k += stay;
      const double last = p + (stay - 1) * grid;
      const double next = last + grid;
      phase = next < top ? Real48::FromExact(next) : Real48::FromExact(last) + step;
      continue;
    }
    phases[k++] = phase;
    phase = phase + step;
  }
  return phase;
}

// One vibrato's frames: the note and (undirected) step of a phase.
class VibratoFrames {
 public:
  VibratoFrames(const TrackState& r, Real48 base, InstructionTier tier)
      : shape_(r.noteVibrato), depth_(r.noteDepth), centre_(r.noteCentre), noteSteps_(base, tier) {}

  Real48 Depth() const { return depth_; }
  Real48 Centre() const { return centre_; }

  // The wave of `phase`, the plain way but for the batch sine (Sin's value).
  Real48 WaveAt(Real48 phase) const {
    switch (shape_) {
      case kSineWave: return SineAt(phase);
      case kRampWave: return Real48::FromExact(RampOfPhase(phase.value()));
      case kSquareWave: return InRisingHalf(phase.value()) ? Real48(1) : Real48(-1);
      default: return Real48();
    }
  }
  static Real48 SineAt(Real48 phase) {
    const Real48 argument = SineArgument(phase);
    Real48 w;
    SinMany(&argument, &w, 1);
    return w;
  }
  // The note and step of wave value w.
  void OfWave(Real48 w, Real48& note, Real48& step) {
    note = VibratoNote(w, depth_, centre_);
    step = noteSteps_.At(note);
  }
  Real48 StepOfWave(Real48 w) {
    Real48 note, step;
    OfWave(w, note, step);
    return step;
  }
  Real48 StepAt(Real48 phase) { return StepOfWave(WaveAt(phase)); }
  // StepOfWave of `n` wave values, in place: the notes a piece at a time,
  // then their steps together (NoteSteps::AtMany, the notes being clamped).
  void StepsOfWaves(Real48* waves, int n) {
    constexpr int kPiece = 64;
    Real48 notes[kPiece];
    for (int first = 0; first < n; first += kPiece) {
      const int count = std::min(kPiece, n - first);
      for (int k = 0; k < count; ++k) notes[k] = VibratoNote(waves[first + k], depth_, centre_);
      noteSteps_.AtMany(notes, waves + first, count);
    }
  }

  // The products of the semitones every note of the vibrato may meet
  // (waves lie in -1..1 and the note rises or falls with the wave), for
  // WeightedStepQuad; null where that form does not hold.
  const double* Products() {
    const double a = VibratoNote(Real48(1), depth_, centre_).value();
    const double b = VibratoNote(Real48(-1), depth_, centre_).value();
    return noteSteps_.WeightedProducts(std::min(a, b), std::max(a, b));
  }

 private:
  int shape_;
  Real48 depth_;
  Real48 centre_;
  NoteSteps noteSteps_;
};

// The square's directed steps from its phases (given in steps): the upper
// step in the first half of a period, the lower in the second.
void HalfStepsPortable(Real48 upper, Real48 lower, Real48* steps, int n) {
  for (int k = 0; k < n; ++k) steps[k] = InRisingHalf(steps[k].value()) ? upper : lower;
}

#if defined(KMX2_AVX2_PATH)
// RampOfPhase of four phases >= 0.
KMX2_AVX2 __attribute__((always_inline)) inline __m256d FractionsQuad(__m256d phase) {
  return _mm256_sub_pd(phase, _mm256_round_pd(phase, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC));
}

KMX2_AVX2 __attribute__((always_inline)) inline __m256d RampsQuad(__m256d phase) {
  // -(f - 0.5) x 2 is 1 - 2f, exactly (f >= 0.5 there); for f = 0.5 it is
  // +0 instead of -0, which the sum with the centre does not tell apart.
  const __m256d f = FractionsQuad(phase);
  const __m256d rise = _mm256_add_pd(f, f);
  const __m256d fall = _mm256_sub_pd(_mm256_set1_pd(1.0), rise);
  return _mm256_blendv_pd(fall, rise, _mm256_cmp_pd(f, _mm256_set1_pd(0.5), _CMP_LT_OQ));
}

// VibratoNote of four wave values with the operators' roundings. Lanes the
// rounding may give otherwise are set in `unsure`: a sum on a midpoint
// without being exact; a product on a midpoint without being exact (without
// kExact: on a midpoint at all, the cheaper test, for a first pass); and a
// product below the 6-byte range.
// kCommonSwing: the depth and the centre are as the effects set them up
// (see CommonSwing), so no product needs a midpoint test, and the sum's
// error is found by two operations.
template <bool kExact, bool kCommonSwing>
KMX2_AVX2_FMA __attribute__((always_inline)) inline __m256d NotesQuad(__m256d w, __m256d d, __m256d c,
                                                                      __m256d& unsure) {
  using namespace real48_fast;
  const __m256d product = _mm256_mul_pd(w, d);
  const __m256d rounded = Round40Quad(product);
  const __m256d sum = _mm256_add_pd(rounded, c);
  // A sum below the range is 0 for the operator, but the clamp makes
  // either 1.0; a product below it would change the sum.
  const __m256d least = _mm256_set1_pd(real48_detail::kUnderflowLimit);
  const __m256d vanishing = _mm256_andnot_pd(_mm256_cmp_pd(product, _mm256_setzero_pd(), _CMP_EQ_OQ),
                                             _mm256_cmp_pd(MagnitudeQuad(product), least, _CMP_LT_OQ));
  if constexpr (kCommonSwing) {
    // The centre's magnitude is the larger: the sum's exact error is
    // rounded - (sum - centre) (Fast2Sum).
    const __m256d error = _mm256_sub_pd(rounded, _mm256_sub_pd(sum, c));
    const __m256d sumUnsure =
        _mm256_andnot_pd(_mm256_cmp_pd(error, _mm256_setzero_pd(), _CMP_EQ_OQ), MidpointLanesQuad(sum));
    unsure = _mm256_or_pd(unsure, _mm256_or_pd(sumUnsure, vanishing));
  } else {
    const __m256d productUnsure = kExact ? InexactMidpointProductQuad(w, d, product) : MidpointLanesQuad(product);
    // (A sum of two 6-byte values is often exact on a midpoint, a tie: its test is always exact.)
    const __m256d sumUnsure = InexactMidpointSumQuad(rounded, c, sum);
    unsure = _mm256_or_pd(unsure, _mm256_or_pd(_mm256_or_pd(productUnsure, sumUnsure), vanishing));
  }
  return _mm256_min_pd(_mm256_max_pd(Round40Quad(sum), _mm256_set1_pd(1.0)), _mm256_set1_pd(kHighestNote));
}

// The sine's arguments (phase x 2.0) x pi of four phases: the doubling is
// exact, and the argument neither tiny nor large (phases are 0 or 6-byte
// values below 2^30). A lane on a midpoint of the product is set in
// `unsure` (such a product is seldom exact: pi has 40 significant bits, the
// phases of a vibrato as many).
KMX2_AVX2_FMA __attribute__((always_inline)) inline __m256d ArgumentsQuad(__m256d phase, __m256d& unsure) {
  using namespace real48_fast;
  const __m256d product = _mm256_mul_pd(_mm256_add_pd(phase, phase), _mm256_set1_pd(kPi.value()));
  unsure = _mm256_or_pd(unsure, MidpointLanesQuad(product));
  return Round40Quad(product);
}

// Phases below this give arguments (phase x 2.0) x pi (rounded) within the
// batch sine's range.
constexpr double kInRangePhaseLimit = real48_sine::kFastArgumentLimit / 8.0;

// The lanes set in `lanes` by Sin itself (the batch sine would only find
// them unsure again).
KMX2_AVX2 void RedoSines(__m256d phase, int lanes, Real48* four) {
  alignas(32) double phases[4];
  _mm256_store_pd(phases, phase);
  for (int j = 0; j < 4; ++j) {
    if ((lanes >> j) & 1) four[j] = SineWave(Real48::FromExact(phases[j]));
  }
}

// Sines of the arguments of n phases, in place, eight at a time; a lane
// the argument or SinQuad is unsure of goes to Sin. kInRange: every
// argument lies within the batch sine's range.
template <bool kInRange>
KMX2_AVX2_FMA void SinesOfPhasesWide(Real48* x, int n) {
  int k = 0;
  for (; k + 8 <= n; k += 8) {
    double* eight = reinterpret_cast<double*>(x + k);
    const __m256d low = _mm256_loadu_pd(eight);
    const __m256d high = _mm256_loadu_pd(eight + 4);
    __m256d unsureLow = _mm256_setzero_pd();
    __m256d unsureHigh = _mm256_setzero_pd();
    _mm256_storeu_pd(eight, real48_sine::SinQuad<kInRange>(ArgumentsQuad(low, unsureLow), unsureLow));
    _mm256_storeu_pd(eight + 4, real48_sine::SinQuad<kInRange>(ArgumentsQuad(high, unsureHigh), unsureHigh));
    const int lanesLow = _mm256_movemask_pd(unsureLow);
    const int lanesHigh = _mm256_movemask_pd(unsureHigh);
    if ((lanesLow | lanesHigh) != 0) [[unlikely]] {
      if (lanesLow != 0) RedoSines(low, lanesLow, x + k);
      if (lanesHigh != 0) RedoSines(high, lanesHigh, x + k + 4);
    }
  }
  for (; k < n; ++k) x[k] = VibratoFrames::SineAt(x[k]);
}

// The frames of the lanes set in `lanes` the plain way, from their phases
// (or, kFromWaves, their waves).
template <bool kFromWaves>
KMX2_AVX2 void RedoLanes(VibratoFrames& frames, int direction, __m256d value, int lanes, Real48* four) {
  alignas(32) double values[4];
  _mm256_store_pd(values, value);
  for (int j = 0; j < 4; ++j) {
    if ((lanes >> j) & 1) {
      const Real48 v = Real48::FromExact(values[j]);
      four[j] = Directed(direction, kFromWaves ? frames.StepOfWave(v) : frames.StepAt(v));
    }
  }
}

// A frame's step from its wave (kFromWaves) or its phase (the ramp), four
// lanes, with the checks of NotesQuad and WeightedStepQuad.
template <bool kFromWaves, bool kCommonSwing, bool kExact>
KMX2_AVX2_FMA __attribute__((always_inline)) inline __m256d StepsQuad(__m256d value, __m256d depth, __m256d centre,
                                                                      const double* products, __m256d& unsure) {
  const __m256d wave = kFromWaves ? value : RampsQuad(value);
  return WeightedStepQuad<kExact>(NotesQuad<kExact, kCommonSwing>(wave, depth, centre, unsure), products, unsure);
}

// The lanes of four groups that the exact checks find unsure, done again
// the plain way (a group a first pass found on a midpoint).
template <bool kFromWaves, bool kCommonSwing, int kGroups>
KMX2_AVX2_FMA __attribute__((noinline)) void RedoExactly(VibratoFrames& frames, const double* products,
                                                         int direction, const __m256d* value, Real48* steps) {
  const __m256d depth = _mm256_set1_pd(frames.Depth().value());
  const __m256d centre = _mm256_set1_pd(frames.Centre().value());
  for (int g = 0; g < kGroups; ++g) {
    __m256d unsure = _mm256_setzero_pd();
    StepsQuad<kFromWaves, kCommonSwing, true>(value[g], depth, centre, products, unsure);
    const int lanes = _mm256_movemask_pd(unsure);
    if (lanes != 0) RedoLanes<kFromWaves>(frames, direction, value[g], lanes, steps + 4 * g);
  }
}

// The directed steps of the frames from their waves (kFromWaves: the sines,
// worked out before) or their phases (the ramp), given in steps, sixteen
// frames at a time in one pass: the wave, note and step with the operators'
// roundings, each stage for four groups of four side by side (each frame's
// values are one long chain of dependent operations). The pass tests only
// for midpoints; the few groups with one are tested again exactly, and a
// lane still unsure is done again the plain way.
template <bool kFromWaves, bool kCommonSwing>
KMX2_AVX2_FMA void NoteStepsWide(VibratoFrames& frames, const double* products, int direction, Real48* steps,
                                 int n) {
  constexpr int kGroups = 4;
  const __m256d depth = _mm256_set1_pd(frames.Depth().value());
  const __m256d centre = _mm256_set1_pd(frames.Centre().value());
  const __m256d sign = _mm256_set1_pd(direction == -1 ? -0.0 : 0.0);
  int k = 0;
  for (; k + 4 * kGroups <= n; k += 4 * kGroups) {
    double* group = reinterpret_cast<double*>(steps + k);
    __m256d value[kGroups], unsure[kGroups], step[kGroups];
    for (int g = 0; g < kGroups; ++g) {
      value[g] = _mm256_loadu_pd(group + 4 * g);
      unsure[g] = _mm256_setzero_pd();
    }
    for (int g = 0; g < kGroups; ++g) step[g] = kFromWaves ? value[g] : RampsQuad(value[g]);
    for (int g = 0; g < kGroups; ++g) step[g] = NotesQuad<false, kCommonSwing>(step[g], depth, centre, unsure[g]);
    for (int g = 0; g < kGroups; ++g) step[g] = WeightedStepQuad<false>(step[g], products, unsure[g]);
    __m256d any = _mm256_setzero_pd();
    for (int g = 0; g < kGroups; ++g) {
      _mm256_storeu_pd(group + 4 * g, _mm256_xor_pd(step[g], sign));
      any = _mm256_or_pd(any, unsure[g]);
    }
    if (_mm256_movemask_pd(any) != 0) [[unlikely]] {
      // A copy, so that the group's values need not live in memory.
      __m256d values[kGroups];
      for (int g = 0; g < kGroups; ++g) values[g] = value[g];
      RedoExactly<kFromWaves, kCommonSwing, kGroups>(frames, products, direction, values, steps + k);
    }
  }
  for (; k + 4 <= n; k += 4) {
    double* four = reinterpret_cast<double*>(steps + k);
    const __m256d value = _mm256_loadu_pd(four);
    __m256d unsure = _mm256_setzero_pd();
    const __m256d step = StepsQuad<kFromWaves, kCommonSwing, true>(value, depth, centre, products, unsure);
    _mm256_storeu_pd(four, _mm256_xor_pd(step, sign));
    const int lanes = _mm256_movemask_pd(unsure);
    if (lanes != 0) [[unlikely]] RedoLanes<kFromWaves>(frames, direction, value, lanes, steps + k);
  }
  for (; k < n; ++k) {
    steps[k] = Directed(direction, kFromWaves ? frames.StepOfWave(steps[k]) : frames.StepAt(steps[k]));
  }
}

// True when the depth and the centre are as the effects set them up: a
// depth of at most kShortSignificandBits bits (every product w x depth is
// exact, its midpoints ties) and no larger than the centre in magnitude
// (so |centre| >= |w x depth| rounded, as |w| <= 1).
bool CommonSwing(Real48 depth, Real48 centre) {
  const double d = std::fabs(depth.value());
  return real48_fast::HasShortSignificand(d) && std::fabs(centre.value()) >= d;
}

template <bool kFromWaves>
void NoteStepsWide(VibratoFrames& frames, const double* products, int direction, Real48* steps, int n) {
  if (CommonSwing(frames.Depth(), frames.Centre())) {
    NoteStepsWide<kFromWaves, true>(frames, products, direction, steps, n);
  } else {
    NoteStepsWide<kFromWaves, false>(frames, products, direction, steps, n);
  }
}

// The square's directed steps, four at a time.
KMX2_AVX2 void HalfStepsWide(Real48 upper, Real48 lower, Real48* steps, int n) {
  const __m256d up = _mm256_set1_pd(upper.value());
  const __m256d down = _mm256_set1_pd(lower.value());
  const __m256d half = _mm256_set1_pd(0.5);
  int k = 0;
  for (; k + 4 <= n; k += 4) {
    double* four = reinterpret_cast<double*>(steps + k);
    const __m256d inUpper = _mm256_cmp_pd(FractionsQuad(_mm256_loadu_pd(four)), half, _CMP_LT_OQ);
    _mm256_storeu_pd(four, _mm256_blendv_pd(down, up, inUpper));
  }
  HalfStepsPortable(upper, lower, steps + k, n - k);
}
#endif

// The bounds of the vibrato this way takes: the vibrato's limits, with
// phases and steps from 0 on, played forward or backward.
bool WithinBounds(const TrackState& r, const VoiceContext& c) {
  return NoteVibrato::WithinLimits(r, c) && (r.direction == 1 || r.direction == -1) &&
         r.notePhase.value() >= 0.0 && r.notePhaseStep.value() >= 0.0;
}

#if defined(KMX2_AVX2_PATH)
// The sine's and the ramp's steps the fused way, where the vibrato's notes
// have their products (false, with nothing changed, where not).
bool WaveStepsFused(VibratoFrames& frames, int shape, int direction, Real48* steps, int n) {
  const double* products = frames.Products();
  if (products == nullptr) return false;
  if (shape == kSineWave) {
    // The phases rise from the first to the last.
    if (steps[n - 1].value() < kInRangePhaseLimit) {
      SinesOfPhasesWide<true>(steps, n);
    } else {
      SinesOfPhasesWide<false>(steps, n);
    }
    NoteStepsWide<true>(frames, products, direction, steps, n);
  } else {
    NoteStepsWide<false>(frames, products, direction, steps, n);
  }
  return true;
}
#endif

bool NoFastWaveSteps(VibratoFrames&, int, int, Real48*, int) { return false; }

// The vibrato's fast forms of one instruction tier.
struct VibratoKernels {
  bool (*waveSteps)(VibratoFrames& frames, int shape, int direction, Real48* steps, int n);
  void (*sines)(const Real48* x, Real48* out, int n);  // SinMany's form
  void (*halfSteps)(Real48 upper, Real48 lower, Real48* steps, int n);
};

// Plainest tier first.
constexpr VibratoKernels kKernels[] = {
    {NoFastWaveSteps, real48_sine::SinManyPortable, HalfStepsPortable},
#if defined(KMX2_AVX2_PATH)
    {NoFastWaveSteps, real48_sine::SinManyWide, HalfStepsWide},
    {WaveStepsFused, real48_sine::SinManyWide, HalfStepsWide},
#endif
};

// (`tier` one the machine has.)
const VibratoKernels& KernelsFor(InstructionTier tier) { return kKernels[static_cast<size_t>(tier)]; }

// The sine's and the ramp's steps from their phases (given in steps).
void WaveSteps(VibratoFrames& frames, const VibratoKernels& kernels, int shape, int direction, Real48* steps,
               int n) {
  if (kernels.waveSteps(frames, shape, direction, steps, n)) return;
  // The waves of all frames first (the sines in one batch), then their steps.
  if (shape == kSineWave) {
    for (int k = 0; k < n; ++k) steps[k] = SineArgument(steps[k]);
    kernels.sines(steps, steps, n);
  } else {
    for (int k = 0; k < n; ++k) steps[k] = frames.WaveAt(steps[k]);
  }
  frames.StepsOfWaves(steps, n);
  if (direction != 1) {
    for (int k = 0; k < n; ++k) steps[k] = Directed(direction, steps[k]);
  }
}

// The square's steps (and a shape without a wave: one note) from their
// phases; the vibrato's note and step as the last frame's.
void HalfSteps(VibratoFrames& frames, const VibratoKernels& kernels, TrackState& r, Real48* steps, int n) {
  const bool square = r.noteVibrato == kSquareWave;
  Real48 upperNote, upperStep, lowerNote, lowerStep;
  frames.OfWave(frames.WaveAt(Real48()), upperNote, upperStep);
  if (square) {
    frames.OfWave(frames.WaveAt(Real48::FromExact(0.5)), lowerNote, lowerStep);
  } else {
    lowerNote = upperNote;
    lowerStep = upperStep;
  }
  const bool upperAtEnd = InRisingHalf(steps[n - 1].value());
  r.note = upperAtEnd ? upperNote : lowerNote;
  r.step = upperAtEnd ? upperStep : lowerStep;
  const Real48 upper = Directed(r.direction, upperStep);
  const Real48 lower = Directed(r.direction, lowerStep);
  kernels.halfSteps(upper, lower, steps, n);
}

}  // namespace

bool VibratoStepsAhead(TrackState& r, const VoiceContext& c, Real48* steps, int count, InstructionTier tier) {
  if (!WithinBounds(r, c)) return false;
  tier = std::min(tier, MachineTier());
  if (count <= 0) return true;
  VibratoFrames frames(r, Real48(c.Frequency(r.sample)) / c.sampleRate, tier);
  const VibratoKernels& kernels = KernelsFor(tier);
  r.notePhase = Phases(r.notePhase, r.notePhaseStep, steps, count);
  if (r.noteVibrato == kSineWave || r.noteVibrato == kRampWave) {
    // The vibrato's note and step end as the last frame's.
    frames.OfWave(frames.WaveAt(steps[count - 1]), r.note, r.step);
    WaveSteps(frames, kernels, r.noteVibrato, r.direction, steps, count);
  } else {
    HalfSteps(frames, kernels, r, steps, count);
  }
  return true;
}

}  // namespace kmx2
