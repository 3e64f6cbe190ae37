// The note vibrato's fast forms of the tier this file is compiled for (once
// per tier).
#include <cmath>
#include <cstdint>

#include "common/lanes.h"
#include "common/real48_fast.h"
#include "common/real48_sine.h"
#include "common/real48_sine_quad.h"
#include "sequencer/note_step_lanes.h"
#include "sequencer/position_advance.h"
#include "sequencer/vibrato_frames.h"

namespace kmx2 {
KMX2_TIER_BEGIN
namespace {

using vibrato::VibratoFrames;

using lanes::Lanes;

// The square's directed steps from its phases (given in steps): the upper
// step in the first half of a period (InRisingHalf), the lower in the second;
// the tier's widest lanes at a time.
void HalfStepsOfTier(Real48 upper, Real48 lower, Real48* steps, int n) {
  constexpr int N = lanes::kWidest;
  const Lanes<N> up = lanes::Broadcast<N>(upper.value());
  const Lanes<N> down = lanes::Broadcast<N>(lower.value());
  const Lanes<N> half = lanes::Broadcast<N>(0.5);
  int k = 0;
  for (; k + N <= n; k += N) {
    lanes::Store<N>(steps + k, lanes::Select(lanes::Less(PhaseFractions(lanes::Load<N>(steps + k)), half), up, down));
  }
  for (; k < n; ++k) steps[k] = InRisingHalf(steps[k].value()) ? upper : lower;
}

#if KMX2_TIER_FMA
// WeightedStepsOnLanes of four notes in a register.
template <bool kExact>
__attribute__((always_inline)) inline __m256d WeightedStepQuad(__m256d note, const double* products,
                                                               __m256d& unsure) {
  lanes::Mask<4> lanesUnsure{unsure};
  const __m256d step = WeightedStepsOnLanes<kExact>(Lanes<4>{note}, products, lanesUnsure).v;
  unsure = lanesUnsure.v;
  return step;
}

// The ramp of four phases in a register.
__attribute__((always_inline)) inline __m256d RampsQuad(__m256d phase) { return RampOfPhases(Lanes<4>{phase}).v; }

// VibratoNote of four wave values with the operators' roundings. Lanes the
// rounding may give otherwise are set in `unsure`: a sum on a midpoint
// without being exact; a product on a midpoint without being exact (without
// kExact: on a midpoint at all, the cheaper test, for a first pass); and a
// product below the 6-byte range.
// kCommonSwing: the depth and the centre are as the effects set them up
// (see CommonSwing), so no product needs a midpoint test, and the sum's
// error is found by two operations.
template <bool kExact, bool kCommonSwing>
__attribute__((always_inline)) inline __m256d NotesQuad(__m256d w, __m256d d, __m256d c,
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
__attribute__((always_inline)) inline __m256d ArgumentsQuad(__m256d phase, __m256d& unsure) {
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
void RedoSines(__m256d phase, int lanes, Real48* four) {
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
void SinesOfPhasesWide(Real48* x, int n) {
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
void RedoLanes(VibratoFrames& frames, int direction, __m256d value, int lanes, Real48* four) {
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
__attribute__((always_inline)) inline __m256d StepsQuad(__m256d value, __m256d depth, __m256d centre,
                                                                      const double* products, __m256d& unsure) {
  const __m256d wave = kFromWaves ? value : RampsQuad(value);
  return WeightedStepQuad<kExact>(NotesQuad<kExact, kCommonSwing>(wave, depth, centre, unsure), products, unsure);
}

// The lanes of four groups that the exact checks find unsure, done again
// the plain way (a group a first pass found on a midpoint).
template <bool kFromWaves, bool kCommonSwing, int kGroups>
__attribute__((noinline)) void RedoExactly(VibratoFrames& frames, const double* products,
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
void NoteStepsWide(VibratoFrames& frames, const double* products, int direction, Real48* steps,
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

#if !KMX2_TIER_FMA
bool NoFastWaveSteps(VibratoFrames&, int, int, Real48*, int) { return false; }
#endif

}  // namespace
KMX2_TIER_END

#if KMX2_TIER_FMA
extern const vibrato::VibratoKernels KMX2_TIER_NAME(kVibratoKernels){WaveStepsFused, real48_sine::SinManyWide,
                                                                   HalfStepsOfTier};
#elif KMX2_TIER_AVX2
extern const vibrato::VibratoKernels KMX2_TIER_NAME(kVibratoKernels){NoFastWaveSteps, real48_sine::SinManyWide,
                                                                   HalfStepsOfTier};
#else
extern const vibrato::VibratoKernels KMX2_TIER_NAME(kVibratoKernels){NoFastWaveSteps, real48_sine::SinManyPortable,
                                                                   HalfStepsOfTier};
#endif

}  // namespace kmx2
