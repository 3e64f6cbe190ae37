#include "mixer/voice_span.h"

#include <algorithm>
#include <bit>
#include <cstddef>

#include "common/real48_fast.h"
#include "common/real48_table.h"
#include "mixer/level_ramp.h"
#include "mixer/level_vibratos.h"
#include "mixer/mix_arithmetic.h"
#include "mixer/mixer_kernels.h"
#include "mixer/sample_stream.h"
#include "sequencer/effect_codes.h"
#include "sequencer/position_advance.h"

namespace kmx2 {
KMX2_TIER_BEGIN
namespace {

// Steady volume and pan: (s x gain) div 32. s x gain is an integer below 2^31
// in magnitude (|s| <= 32768, gain <= 255 x 255), so it and its 32nd part are
// exact doubles, and truncating the double truncates toward zero as the
// integer division does.
template <bool kStereo>
struct SteadyMix {
  int32_t* left;
  int32_t* right;
  double gainLeft;   // gain / 32
  double gainRight;
  void Add(int32_t i, double s) const {
    AddWrap(left[i], static_cast<int32_t>(s * gainLeft));
    if constexpr (kStereo) AddWrap(right[i], static_cast<int32_t>(s * gainRight));
  }
#if defined(__SSE2__)
  // Frames i and i + 1 at once; the integer additions wrap as AddWrap does.
  static constexpr bool kPacked = true;
  void AddPacked(int32_t i, __m128d s) const {
    AddTwoWrapped(left + i, _mm_cvttpd_epi32(_mm_mul_pd(s, _mm_set1_pd(gainLeft))));
    if constexpr (kStereo) AddTwoWrapped(right + i, _mm_cvttpd_epi32(_mm_mul_pd(s, _mm_set1_pd(gainRight))));
  }
#else
  static constexpr bool kPacked = false;
#endif
#if KMX2_TIER_AVX2
  // Frames i .. i + 3 at once.
  void AddFour(int32_t i, __m256d s) const {
    AddFourWrapped(left + i, _mm256_cvttpd_epi32(_mm256_mul_pd(s, _mm256_set1_pd(gainLeft))));
    if constexpr (kStereo) AddFourWrapped(right + i, _mm256_cvttpd_epi32(_mm256_mul_pd(s, _mm256_set1_pd(gainRight))));
  }
#endif
};

static_assert(sizeof(BlockFractions::Fraction) == 2 * sizeof(double) && offsetof(BlockFractions::Fraction, rest) == sizeof(double),
              "a fraction's x and rest lie side by side");

// The volume ramp: gain g = volume x x + volumeStart x (1 - x) for the
// frame's x, then Trunc(Real48(s x (255 - p)) x g / 32.0) and its partner.
// kExactSums: the frames mixed lie in the ramp's ExactFrames.
template <bool kStereo, bool kExactSums>
struct RampMix {
  int32_t* left;
  int32_t* right;
  const BlockFractions::Fraction* fractions;
  const double* xs;     // the fractions' x and rest apart (BlockFractions)
  const double* rests;
  int32_t end;    // volume
  int32_t start;  // volumeStart
  double panLeft;   // 255 - p; in mono 255
  double panRight;  // p
  double panLeft32 = panLeft / 32.0;  // the vector forms' sides
  double panRight32 = panRight / 32.0;
  void Add(int32_t i, double s) const {
    const Real48 g = LevelRamp{end, start}.At(fractions[i]);
    AddScaledByGain<kStereo>(left, right, i, s, g, panLeft, panRight);
  }
#if defined(__SSE2__)
  // Frames i and i + 1 at once: the two exact products of each gain rounded
  // (TimesSmallInteger), their sum as BoundedSumPair gives it (the products
  // are 0 or from 2^-32 to below 2^13); any lane that needs the 6-byte
  // operations sends both frames to Add.
  static constexpr bool kPacked = true;
  void AddPacked(int32_t i, __m128d s) const {
    using namespace real48_fast;
    const __m128d f0 = _mm_loadu_pd(reinterpret_cast<const double*>(&fractions[i]));
    const __m128d f1 = _mm_loadu_pd(reinterpret_cast<const double*>(&fractions[i + 1]));
    const __m128d ends = Round40Pair(_mm_mul_pd(_mm_unpacklo_pd(f0, f1), _mm_set1_pd(end)));
    const __m128d starts = Round40Pair(_mm_mul_pd(_mm_unpackhi_pd(f0, f1), _mm_set1_pd(start)));
    __m128d unsure = _mm_setzero_pd();
    const __m128d g = kExactSums ? Round40Pair(_mm_add_pd(ends, starts)) : BoundedSumPair(ends, starts, unsure);
    if (_mm_movemask_pd(unsure) == 0) {
      if (AddTwoScaledByGain<kStereo>(left, right, i, s, g, panLeft32, panRight32)) return;
    }
    AddEachOfTwo(*this, i, s);
  }
#else
  static constexpr bool kPacked = false;
#endif
#if KMX2_TIER_AVX2
  // Frames i .. i + 3 at once, as AddPacked does them.
  void AddFour(int32_t i, __m256d s) const {
    using namespace real48_fast;
    const __m256d ends = Round40Quad(_mm256_mul_pd(_mm256_loadu_pd(xs + i), _mm256_set1_pd(end)));
    const __m256d starts = Round40Quad(_mm256_mul_pd(_mm256_loadu_pd(rests + i), _mm256_set1_pd(start)));
    __m256d unsure = _mm256_setzero_pd();
    const __m256d g = kExactSums ? Round40Quad(_mm256_add_pd(ends, starts)) : BoundedSumQuad(ends, starts, unsure);
    if (_mm256_movemask_pd(unsure) == 0) {
      if (AddFourScaledByGain<kStereo>(left, right, i, s, g, panLeft32, panRight32)) return;
    }
    AddEachOfFour(*this, i, s);
  }
#endif
};

// Frames worked out ahead at a time: a row of most songs in one go (each
// chunk starts a stream, its point cache and its binade anew), and still few
// enough for the stack of a mixing thread.
constexpr int32_t kFramesAhead = 1024;

// The largest magnitude among a table's steps, and whether none is negative.
struct StepRange {
  double largest;
  bool forward;
};
#if KMX2_TIER_AVX2
// RangeOfSteps' magnitudes and lowest step four lanes at a time, from step 0
// up to a multiple of four; returns where it stopped.
int32_t RangeOfStepsFour(const Real48* steps, int32_t count, double& largest, double& lowest) {
  const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
  __m256d big = _mm256_setzero_pd();
  __m256d low = _mm256_setzero_pd();
  int32_t k = 0;
  for (; k + 3 < count; k += 4) {
    const __m256d x = _mm256_loadu_pd(reinterpret_cast<const double*>(steps + k));
    big = _mm256_max_pd(big, _mm256_and_pd(x, magnitude));
    low = _mm256_min_pd(low, x);
  }
  const __m128d big2 = _mm_max_pd(_mm256_castpd256_pd128(big), _mm256_extractf128_pd(big, 1));
  const __m128d low2 = _mm_min_pd(_mm256_castpd256_pd128(low), _mm256_extractf128_pd(low, 1));
  largest = std::max(_mm_cvtsd_f64(big2), _mm_cvtsd_f64(_mm_unpackhi_pd(big2, big2)));
  lowest = std::min(_mm_cvtsd_f64(low2), _mm_cvtsd_f64(_mm_unpackhi_pd(low2, low2)));
  return k;
}
#endif

StepRange RangeOfSteps(const Real48* steps, int32_t count) {
  double largest = 0.0;
  double lowest = 0.0;  // forward while no step lies below 0 (-0 does not)
  int32_t k = 0;
#if KMX2_TIER_AVX2
  k = RangeOfStepsFour(steps, count, largest, lowest);
#endif
#if defined(__SSE2__)
  if (k == 0) {
    // Two lanes at a time (the order of a maximum and a minimum does not matter).
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    __m128d big = _mm_setzero_pd();
    __m128d low = _mm_setzero_pd();
    for (; k + 1 < count; k += 2) {
      const __m128d x = _mm_set_pd(steps[k + 1].value(), steps[k].value());
      big = _mm_max_pd(big, _mm_and_pd(x, magnitude));
      low = _mm_min_pd(low, x);
    }
    largest = std::max(_mm_cvtsd_f64(big), _mm_cvtsd_f64(_mm_unpackhi_pd(big, big)));
    lowest = std::min(_mm_cvtsd_f64(low), _mm_cvtsd_f64(_mm_unpackhi_pd(low, low)));
  }
#endif
  for (; k < count; ++k) {
    largest = std::max(largest, std::fabs(steps[k].value()));
    lowest = std::min(lowest, steps[k].value());
  }
  return {largest, lowest >= 0.0};
}

// A gain per frame worked out ahead (the volume vibrato), frame i's at
// gains[i - first]: Trunc(Real48(s x (255 - p)) x g / 32.0) and its partner.
template <bool kStereo>
struct GainTableMix {
  int32_t* left;
  int32_t* right;
  double panLeft;   // 255 - p; in mono 255
  double panRight;  // p
  double panLeft32 = panLeft / 32.0;  // the vector forms' sides
  double panRight32 = panRight / 32.0;
  const Real48* gains = nullptr;
  int32_t first = 0;
  void Use(const Real48* table, int32_t at) {
    gains = table;
    first = at;
  }
  void Add(int32_t i, double s) const {
    const Real48 g = gains[i - first];
    AddScaledByGain<kStereo>(left, right, i, s, g, panLeft, panRight);
  }
#if defined(__SSE2__)
  static constexpr bool kPacked = true;
  void AddPacked(int32_t i, __m128d s) const {
    const __m128d g = _mm_loadu_pd(reinterpret_cast<const double*>(gains + (i - first)));
    if (AddTwoScaledByGain<kStereo>(left, right, i, s, g, panLeft32, panRight32)) return;
    AddEachOfTwo(*this, i, s);
  }
#else
  static constexpr bool kPacked = false;
#endif
#if KMX2_TIER_AVX2
  void AddFour(int32_t i, __m256d s) const {
    const __m256d g = _mm256_loadu_pd(reinterpret_cast<const double*>(gains + (i - first)));
    if (AddFourScaledByGain<kStereo>(left, right, i, s, g, panLeft32, panRight32)) return;
    AddEachOfFour(*this, i, s);
  }
#endif
};

// A pan per frame worked out ahead (the pan ramp, the pan vibrato; stereo
// only): frame i's q at pans[i - first] and 255 - q (the 6-byte difference)
// at complements[i - first]; Trunc(Real48(s) x side x Real48(v) / 32.0) for
// each side.
struct PanTableMix {
  int32_t* left;
  int32_t* right;
  double volume;  // v
  double volume32 = volume / 32.0;  // for the vector forms
  const Real48* pans = nullptr;
  const Real48* complements = nullptr;
  int32_t first = 0;
  // A chunk's tables: the pans, and their complements right after them.
  void Use(const Real48* table, int32_t at) {
    pans = table;
    complements = table + kFramesAhead;
    first = at;
  }
  void Add(int32_t i, double s) const {
    AddWrap(left[i], real48_fast::TruncPanned(s, volume, complements[i - first]));
    AddWrap(right[i], real48_fast::TruncPanned(s, volume, pans[i - first]));
  }
#if defined(__SSE2__)
  static constexpr bool kPacked = true;
  void AddPacked(int32_t i, __m128d s) const {
    using namespace real48_fast;
    const __m128d qLeft = _mm_loadu_pd(reinterpret_cast<const double*>(complements + (i - first)));
    const __m128d qRight = _mm_loadu_pd(reinterpret_cast<const double*>(pans + (i - first)));
    __m128d unsure = _mm_setzero_pd();
    const __m128i l = TruncPannedPair(s, qLeft, volume32, unsure);
    const __m128i r = TruncPannedPair(s, qRight, volume32, unsure);
    if (_mm_movemask_pd(unsure) != 0) [[unlikely]] {
      AddEachOfTwo(*this, i, s);
      return;
    }
    AddTwoWrapped(left + i, l);
    AddTwoWrapped(right + i, r);
  }
#else
  static constexpr bool kPacked = false;
#endif
#if KMX2_TIER_AVX2
  void AddFour(int32_t i, __m256d s) const {
    using namespace real48_fast;
    const __m256d qLeft = _mm256_loadu_pd(reinterpret_cast<const double*>(complements + (i - first)));
    const __m256d qRight = _mm256_loadu_pd(reinterpret_cast<const double*>(pans + (i - first)));
    __m256d unsure = _mm256_setzero_pd();
    const __m128i l = TruncPannedQuad(s, qLeft, volume32, unsure);
    const __m128i r = TruncPannedQuad(s, qRight, volume32, unsure);
    if (_mm256_movemask_pd(unsure) != 0) [[unlikely]] {
      AddEachOfFour(*this, i, s);
      return;
    }
    AddFourWrapped(left + i, l);
    AddFourWrapped(right + i, r);
  }
#endif
};

// The levels of the frames worked out a chunk ahead (a level source): the
// vibratos' VibratoLevels, the pan ramp's RampLevels. Ahead(first, count)
// fills the table for frames first .. first + count - 1 and moves what the
// frames move (an oscillator) as after all of them; Keep(frames) leaves it
// as after the first `frames` of them instead.

// Runs of at least this many frames on average are streamed run by run.
constexpr int32_t kLongRun = 32;

#if KMX2_TIER_AVX2
// The first k >= 1 from which four steps at a time no longer all equal
// step 0 (bit for bit); EndsOfRuns goes on from there.
int32_t SameStepsFour(const Real48* steps, int32_t count) {
  const __m256i first = _mm256_set1_epi64x(std::bit_cast<int64_t>(steps[0].value()));
  int32_t k = 1;
  for (; k + 3 < count; k += 4) {
    const __m256i four = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(steps + k));
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi64(four, first)) != -1) break;
  }
  return k;
}
#endif

// Where the runs of one step of a table of `count` steps end (frame k ends
// one when step k differs from step k - 1; the last ends at count), at most
// `most` of them; 0 when there are more.
int32_t EndsOfRuns(const Real48* steps, int32_t count, int32_t most, int32_t* ends) {
  int32_t runs = 0;
  uint64_t step = std::bit_cast<uint64_t>(steps[0].value());
  int32_t k = 1;
#if KMX2_TIER_AVX2
  k = SameStepsFour(steps, count);
#endif
  for (; k < count; ++k) {
    const uint64_t next = std::bit_cast<uint64_t>(steps[k].value());
    if (next != step) [[unlikely]] {
      if (runs + 1 == most) return 0;
      ends[runs++] = k;
      step = next;
    }
  }
  ends[runs++] = count;
  return runs;
}

// Frames i .. i + count - 1 of a table of steps in which runs of frames
// share one step (the arpeggio's phases, the square wave's halves): each run
// with a fixed advance, which adds what the table's steps add. Returns where
// the stream stopped, as StreamFrames does.
template <bool kInterpolate, class Mix>
int32_t StreamRuns(const VoiceSpan& v, const Mix& mix, const Real48* steps, const int32_t* ends, int32_t runs,
                   int32_t i) {
  TrackState& r = *v.track;
  int32_t k = 0;
  for (int32_t n = 0; n < runs; ++n) {
    const int32_t j = ends[n];
    const int32_t stop =
        StreamFrames<kInterpolate>(r, *v.song, *v.window, FixedAdvance{steps[k]}, mix, i + k, i + j);
    if (stop < i + j) return stop;
    k = j;
  }
  return i + k;
}

template <bool kInterpolate, class Mix>
int32_t StreamAhead(const VoiceSpan& v, const Mix& mix, int32_t i, int32_t end) {
  TrackState& r = *v.track;
  // Filled a chunk at a time, with the entry after the chunk's steps (see
  // TableMoves) set to 0: left uninitialised, not cleared whole.
  Real48Table<kFramesAhead + 1> table;
  Real48* const steps = table.data();
  StepsAheadSource pitch(r, *v.context, kThisTier);
  const bool heldSteps = pitch.HoldsSteps();
  while (i < end) {
    const int32_t count = std::min(kFramesAhead, end - i);
    pitch.Ahead(steps, count);
    steps[count] = Real48();
    int32_t stop;
    int32_t ends[kFramesAhead / kLongRun + 1];
    const int32_t runs = heldSteps ? EndsOfRuns(steps, count, count / kLongRun + 1, ends) : 0;
    if (runs > 0) {
      stop = StreamRuns<kInterpolate>(v, mix, steps, ends, runs, i);
    } else {
      const auto [largest, forward] = RangeOfSteps(steps, count);
      const TableAdvance advance{steps, i, largest, forward};
      stop = StreamFrames<kInterpolate>(r, *v.song, *v.window, advance, mix, i, i + count);
    }
    if (stop < i + count) {
      // Frames i .. stop - 1 advanced: the advance's fields as after them.
      pitch.Keep(steps, stop - i);
      return stop;
    }
    i = stop;
  }
  return i;
}

// steps[k] := (stepStart x rest + step x x) x direction for the fractions of
// `count` frames, in the order and with the roundings of the 6-byte operators.
#if KMX2_TIER_AVX2
// GlideSteps' paired loop four frames at a time, from frame k on; returns
// the first frame not done (at most three short of count).
int32_t GlideStepsFour(Real48 stepStart, Real48 step, Real48 direction,
                                 const BlockFractions::Fraction* fractions, const double* xs, const double* rests,
                                 int32_t count, Real48* steps, int32_t k) {
  using namespace real48_fast;
  const __m256d a = _mm256_set1_pd(stepStart.value());
  const __m256d b = _mm256_set1_pd(step.value());
  const __m256d sign = _mm256_set1_pd(direction == Real48(-1) ? -0.0 : 0.0);
  for (; k + 3 < count; k += 4) {
    __m256d unsure = _mm256_setzero_pd();
    // Within the paired bounds (checked by the caller): no range checks.
    const __m256d sum = PairedSumQuad(PairedProductQuad(a, _mm256_loadu_pd(rests + k), unsure),
                                      PairedProductQuad(b, _mm256_loadu_pd(xs + k), unsure), unsure);
    alignas(32) double results[4];
    _mm256_store_pd(results, _mm256_xor_pd(sum, sign));
    if (_mm256_movemask_pd(unsure) != 0) [[unlikely]] {
      for (int n = 0; n < 4; ++n) {
        steps[k + n] = (stepStart * fractions[k + n].rest + step * fractions[k + n].x) * direction;
      }
      continue;
    }
    for (int n = 0; n < 4; ++n) steps[k + n] = Real48::FromExact(results[n]);
  }
  return k;
}
#endif

void GlideSteps(Real48 stepStart, Real48 step, Real48 direction, const BlockFractions& table, int32_t first,
                int32_t count, Real48* steps) {
  const BlockFractions::Fraction* fractions = table.frames.data() + first;
  const auto one = [&](int32_t k) {
    steps[k] = (stepStart * fractions[k].rest + step * fractions[k].x) * direction;
  };
  int32_t k = 0;
#if defined(__SSE2__)
  using namespace real48_fast;
  // Two frames at a time where the operators' range checks change nothing:
  // steps of one sign within the paired bounds, the direction +1 or -1 (an
  // exact sign), and no lane at a midpoint (those frames are done again).
  const bool oneSign = (stepStart >= Real48() && step >= Real48()) || (stepStart <= Real48() && step <= Real48());
  if (oneSign && PairedStepInRange(stepStart) && PairedStepInRange(step) &&
      (direction == Real48(1) || direction == Real48(-1))) {
#if KMX2_TIER_AVX2
    k = GlideStepsFour(stepStart, step, direction, fractions, table.xs.data() + first, table.rests.data() + first,
                       count, steps, k);
#endif
    const __m128d a = _mm_set1_pd(stepStart.value());
    const __m128d b = _mm_set1_pd(step.value());
    const __m128d sign = _mm_set1_pd(direction == Real48(-1) ? -0.0 : 0.0);
    for (; k + 1 < count; k += 2) {
      // Each fraction's x and rest side by side: one load each.
      const __m128d f0 = _mm_loadu_pd(reinterpret_cast<const double*>(&fractions[k]));
      const __m128d f1 = _mm_loadu_pd(reinterpret_cast<const double*>(&fractions[k + 1]));
      __m128d unsure = _mm_setzero_pd();
      const __m128d p1 = ProductPair(a, _mm_unpackhi_pd(f0, f1), unsure);  // stepStart x rest
      const __m128d p2 = ProductPair(b, _mm_unpacklo_pd(f0, f1), unsure);  // step x x
      // A sum exactly halfway between two 6-byte values is common here (two
      // products of nearly one size); where the double sum is exact it is a
      // true tie, and SumPair rounds it as the operator does.
      const __m128d sum = SumPair(p1, p2, unsure);
      if (_mm_movemask_pd(unsure) != 0) [[unlikely]] {
        one(k);
        one(k + 1);
        continue;
      }
      // x (+1 or -1): the sign flips exactly, as the operator's product does.
      const __m128d result = _mm_xor_pd(sum, sign);
      steps[k] = Real48::FromExact(_mm_cvtsd_f64(result));
      steps[k + 1] = Real48::FromExact(_mm_cvtsd_f64(_mm_unpackhi_pd(result, result)));
    }
  }
#endif
  for (; k < count; ++k) one(k);
}

// The gliding advance: the step of frame i, (stepStart x (1 - x) + step x x)
// x direction with the frame's x, worked out ahead a chunk at a time.
template <bool kInterpolate, class Mix>
int32_t StreamGlide(const VoiceSpan& v, const Mix& mix, int32_t i, int32_t end) {
  TrackState& r = *v.track;
  const Real48 direction(r.direction);
  // Filled a chunk at a time, with the entry after the chunk's steps (see
  // TableMoves) set to 0: left uninitialised, not cleared whole.
  Real48Table<kFramesAhead + 1> table;
  Real48* const steps = table.data();
  while (i < end) {
    const int32_t count = std::min(kFramesAhead, end - i);
    GlideSteps(r.stepStart, r.step, direction, *v.fractions, i, count, steps);
    steps[count] = Real48();
    const auto [largest, forward] = RangeOfSteps(steps, count);
    // Steps of both signs (only from a damaged state) leave the rest to the frame-by-frame loop.
    if (!forward && largest > 0.0 && std::any_of(steps, steps + count, [](Real48 x) { return x.value() > 0.0; })) {
      return i;
    }
    const int32_t stop =
        StreamFrames<kInterpolate>(r, *v.song, *v.window, TableAdvance{steps, i, largest, forward}, mix, i, i + count);
    if (stop < i + count) return stop;
    i = stop;
  }
  return i;
}

#if KMX2_TIER_AVX2
// StreamStill's frames four at a time from frame i on; returns the first not done.
template <class Mix>
int32_t StillFour(const Mix& mix, double s, int32_t i, int32_t end) {
  const __m256d values = _mm256_set1_pd(s);
  for (; i + 3 < end; i += 4) mix.AddFour(i, values);
  return i;
}
#endif

// A voice that stands still: the fetch of the first frame (which may end
// the sample, or move a looped position back into range) gives the value of
// every frame; nothing moves. The mixes take values of at most 32768 in
// magnitude, as every position from 0 on gives; one before a loop's start
// can lie outside (its weights are no longer between 0 and 1): such frames
// are left to the frame-by-frame loop.
template <bool kInterpolate, class Mix>
int32_t StreamStill(const VoiceSpan& v, const Mix& mix, int32_t i, int32_t end) {
  TrackState& r = *v.track;
  const int32_t value = FetchSample(r, *v.song, *v.window, kInterpolate);
  if (r.sample == 0 || value < -32768 || value > 32768) return i;
  const double s = value;
#if KMX2_TIER_AVX2
  if constexpr (AddsFourFrames<Mix>) i = StillFour(mix, s, i, end);
#endif
  for (; i < end; ++i) mix.Add(i, s);
  return end;
}

template <bool kInterpolate, class Mix>
int32_t Stream(const VoiceSpan& v, const Mix& mix, int32_t first, int32_t end) {
  TrackState& r = *v.track;
  if (StandsStill(r, v.gliding)) return StreamStill<kInterpolate>(v, mix, first, end);
  if (StepsAheadSource::Takes(r, v.glide)) return StreamAhead<kInterpolate>(v, mix, first, end);
  if (v.glide) return StreamGlide<kInterpolate>(v, mix, first, end);
  // The plain advance: position := direction x stepStart + position.
  return StreamFrames<kInterpolate>(r, *v.song, *v.window, FixedAdvance{Real48(r.direction) * r.stepStart}, mix,
                                    first, end);
}

// Frames whose gains or pans `levels` works out a chunk ahead: each chunk
// streamed with its table; when the stream stops early, the levels are left
// as after the frames it mixed.
template <bool kInterpolate, class Levels, class Mix>
int32_t StreamLevels(const VoiceSpan& v, Levels& levels, Mix mix, int32_t i, int32_t end) {
  while (i < end) {
    const int32_t count = std::min(kFramesAhead, end - i);
    mix.Use(levels.Ahead(i, count), i);
    const int32_t stop = Stream<kInterpolate>(v, mix, i, i + count);
    if (stop < i + count) {
      levels.Keep(stop - i);
      return stop;
    }
    i = stop;
  }
  return i;
}

template <bool kStereo, bool kInterpolate>
int32_t Mix(const VoiceSpan& v, int32_t first, int32_t end) {
  using Level = VoiceSpan::Level;
  const int32_t p = v.pan;
  const double panLeft = kStereo ? 255.0 - p : 255.0;
  switch (v.level) {
    case Level::kVolumeRamp: {
      // The run of frames whose sums are exact without a test, and the
      // frames before and after it with the test.
      const BlockFractions::Fraction* fractions = v.fractions->frames.data();
      const FrameRun run = LevelRamp{v.rampEnd, v.volume}.ExactFrames(fractions, first, end);
      const double* xs = v.fractions->xs.data();
      const double* rests = v.fractions->rests.data();
      const RampMix<kStereo, false> tested{v.left, v.right, fractions, xs, rests, v.rampEnd, v.volume, panLeft, double(p)};
      const RampMix<kStereo, true> exact{v.left, v.right, fractions, xs, rests, v.rampEnd, v.volume, panLeft, double(p)};
      int32_t i = first;
      if (i < run.first && (i = Stream<kInterpolate>(v, tested, i, run.first)) < run.first) return i;
      if (i < run.last && (i = Stream<kInterpolate>(v, exact, i, run.last)) < run.last) return i;
      return i < end ? Stream<kInterpolate>(v, tested, i, end) : i;
    }
    case Level::kVolumeVibrato: {
      VibratoLevels<VolumeVibrato, kFramesAhead> levels(*v.track);
      return StreamLevels<kInterpolate>(v, levels, GainTableMix<kStereo>{v.left, v.right, panLeft, double(p)}, first,
                                        end);
    }
    case Level::kPanRamp:
      if constexpr (kStereo) {
        RampLevels<kFramesAhead> levels(v.fractions->frames.data(), LevelRamp{v.rampEnd, v.pan});
        return StreamLevels<kInterpolate>(v, levels, PanTableMix{v.left, v.right, double(v.volume)}, first, end);
      }
      break;
    case Level::kPanVibrato:
      if constexpr (kStereo) {
        VibratoLevels<PanVibrato, kFramesAhead> levels(*v.track);
        return StreamLevels<kInterpolate>(v, levels, PanTableMix{v.left, v.right, double(v.volume)}, first, end);
      }
      break;
    case Level::kSteady: break;
  }
  const int32_t gainLeft = kStereo ? MulWrap(255 - p, v.volume) : MulWrap(255, v.volume);
  const SteadyMix<kStereo> mix{v.left, v.right, gainLeft / 32.0, MulWrap(p, v.volume) / 32.0};
  return Stream<kInterpolate>(v, mix, first, end);
}

}  // namespace

int32_t MixVoiceSpanOnTier(const VoiceSpan& v, int32_t first, int32_t end) {
  TrackState& r = *v.track;
  int32_t i;
  if (v.stereo) {
    i = v.interpolationOn ? Mix<true, true>(v, first, end) : Mix<true, false>(v, first, end);
  } else {
    i = v.interpolationOn ? Mix<false, true>(v, first, end) : Mix<false, false>(v, first, end);
  }
  if (r.sample == 0 && v.advanceOnEnd) {
    // The sample has ended in frame i: the hold loop still advances the
    // position in that frame; the mixing loops do not.
    AdvancePosition(r, *v.context);
    return i + 1;
  }
  return i;
}

KMX2_TIER_END
}  // namespace kmx2
