#include "mixer/voice_span.h"

#include <algorithm>
#include <bit>
#include <cstddef>

#include "common/lanes.h"
#include "common/real48_fast.h"
#include "common/real48_fast_lanes.h"
#include "common/real48_table.h"
#include "mixer/level_ramp.h"
#include "mixer/level_vibratos.h"
#include "mixer/mix_arithmetic.h"
#include "mixer/mixer_kernels.h"
#include "mixer/sample_stream.h"
#include "sequencer/effect_codes.h"
#include "sequencer/glide.h"
#include "sequencer/position_advance.h"

namespace kmx2 {
KMX2_TIER_BEGIN
namespace {

using lanes::Lanes;
using lanes::Mask;
using lanes::Whole;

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
  // Frames i .. i + N - 1 at once; the integer additions wrap as AddWrap does.
  template <int N>
  void AddLanes(int32_t i, Lanes<N> s) const {
    lanes::AddWrapped(left + i, lanes::Truncate(s * gainLeft));
    if constexpr (kStereo) lanes::AddWrapped(right + i, lanes::Truncate(s * gainRight));
  }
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
  // Frames i .. i + N - 1 at once: the two exact products of each gain
  // rounded (TimesSmallInteger), their sum as BoundedSum gives it (the
  // products are 0 or from 2^-32 to below 2^13); any lane that needs the
  // 6-byte operations sends every frame of the group to Add.
  template <int N>
  void AddLanes(int32_t i, Lanes<N> s) const {
    const Lanes<N> ends = lanes::Round40(lanes::Load<N>(xs + i) * end);
    const Lanes<N> starts = lanes::Round40(lanes::Load<N>(rests + i) * start);
    Mask<N> unsure = lanes::NoLanes<N>();
    const Lanes<N> g = kExactSums ? lanes::Round40(ends + starts) : real48_lanes::BoundedSum(ends, starts, unsure);
    if (!lanes::Any(unsure)) {
      if (AddLanesScaledByGain<kStereo>(left, right, i, s, g, panLeft32, panRight32)) return;
    }
    AddEachLane(*this, i, s);
  }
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
// RangeOfSteps' magnitudes and lowest step N lanes at a time, from step k
// on; returns where it stopped (the order of a maximum and a minimum does
// not matter).
template <int N>
int32_t RangeOfStepsLanes(const Real48* steps, int32_t count, double& largest, double& lowest, int32_t k) {
  Lanes<N> big = lanes::Zero<N>();
  Lanes<N> low = lanes::Zero<N>();
  for (; k + N - 1 < count; k += N) {
    const Lanes<N> x = lanes::Load<N>(steps + k);
    big = lanes::Max(big, lanes::Magnitude(x));
    low = lanes::Min(low, x);
  }
  alignas(32) double bigs[N];
  alignas(32) double lows[N];
  lanes::Store<N>(bigs, big);
  lanes::Store<N>(lows, low);
  for (int n = 0; n < N; ++n) {
    largest = std::max(largest, bigs[n]);
    lowest = std::min(lowest, lows[n]);
  }
  return k;
}

StepRange RangeOfSteps(const Real48* steps, int32_t count) {
  double largest = 0.0;
  double lowest = 0.0;  // forward while no step lies below 0 (-0 does not)
  int32_t k = RangeOfStepsLanes<lanes::kWidest>(steps, count, largest, lowest, 0);
  if constexpr (lanes::kWidest > 2) k = RangeOfStepsLanes<2>(steps, count, largest, lowest, k);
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
  template <int N>
  void AddLanes(int32_t i, Lanes<N> s) const {
    const Lanes<N> g = lanes::Load<N>(gains + (i - first));
    if (AddLanesScaledByGain<kStereo>(left, right, i, s, g, panLeft32, panRight32)) return;
    AddEachLane(*this, i, s);
  }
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
  template <int N>
  void AddLanes(int32_t i, Lanes<N> s) const {
    const Lanes<N> qLeft = lanes::Load<N>(complements + (i - first));
    const Lanes<N> qRight = lanes::Load<N>(pans + (i - first));
    Mask<N> unsure = lanes::NoLanes<N>();
    const Whole<N> l = real48_lanes::TruncPanned(s, qLeft, volume32, unsure);
    const Whole<N> r = real48_lanes::TruncPanned(s, qRight, volume32, unsure);
    if (lanes::Any(unsure)) [[unlikely]] {
      AddEachLane(*this, i, s);
      return;
    }
    lanes::AddWrapped(left + i, l);
    lanes::AddWrapped(right + i, r);
  }
};

// The levels of the frames worked out a chunk ahead (a level source): the
// vibratos' VibratoLevels, the pan ramp's RampLevels. Ahead(first, count)
// fills the table for frames first .. first + count - 1 and moves what the
// frames move (an oscillator) as after all of them; Keep(frames) leaves it
// as after the first `frames` of them instead.

// Runs of at least this many frames on average are streamed run by run.
constexpr int32_t kLongRun = 32;

// The first k >= 1 from which N steps at a time no longer all equal step 0
// (bit for bit); EndsOfRuns goes on from there.
template <int N>
int32_t SameStepsLanes(const Real48* steps, int32_t count) {
  const Lanes<N> first = lanes::Broadcast<N>(steps[0].value());
  int32_t k = 1;
  for (; k + N - 1 < count; k += N) {
    if (!lanes::SameBits(lanes::Load<N>(steps + k), first)) break;
  }
  return k;
}

// Where the runs of one step of a table of `count` steps end (frame k ends
// one when step k differs from step k - 1; the last ends at count), at most
// `most` of them; 0 when there are more.
int32_t EndsOfRuns(const Real48* steps, int32_t count, int32_t most, int32_t* ends) {
  int32_t runs = 0;
  uint64_t step = std::bit_cast<uint64_t>(steps[0].value());
  int32_t k = 1;
  k = SameStepsLanes<lanes::kWidest>(steps, count);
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
  TrackState& r = *v.sample.track;
  int32_t k = 0;
  for (int32_t n = 0; n < runs; ++n) {
    const int32_t j = ends[n];
    const int32_t stop =
        StreamFrames<kInterpolate>(r, *v.sample.song, *v.sample.window, FixedAdvance{steps[k]}, mix, i + k, i + j);
    if (stop < i + j) return stop;
    k = j;
  }
  return i + k;
}

template <bool kInterpolate, class Mix>
int32_t StreamAhead(const VoiceSpan& v, const Mix& mix, int32_t i, int32_t end) {
  TrackState& r = *v.sample.track;
  // Filled a chunk at a time, with the entry after the chunk's steps (see
  // TableMoves) set to 0: left uninitialised, not cleared whole.
  Real48Table<kFramesAhead + 1> table;
  Real48* const steps = table.data();
  StepsAheadSource pitch(r, *v.pitch.context, kThisTier);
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
      stop = StreamFrames<kInterpolate>(r, *v.sample.song, *v.sample.window, advance, mix, i, i + count);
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

// The gliding advance: the step of frame i, (stepStart x (1 - x) + step x x)
// x direction with the frame's x, worked out ahead a chunk at a time.
template <bool kInterpolate, class Mix>
int32_t StreamGlide(const VoiceSpan& v, const Mix& mix, int32_t i, int32_t end) {
  TrackState& r = *v.sample.track;
  const GlideAhead glide = GlideAhead::Of(r);
  // Filled a chunk at a time, with the entry after the chunk's steps (see
  // TableMoves) set to 0: left uninitialised, not cleared whole.
  Real48Table<kFramesAhead + 1> table;
  Real48* const steps = table.data();
  while (i < end) {
    const int32_t count = std::min(kFramesAhead, end - i);
    glide.StepsAhead(*v.pitch.fractions, i, count, steps);
    steps[count] = Real48();
    const auto [largest, forward] = RangeOfSteps(steps, count);
    if (!GlideAhead::OneWay(steps, count, forward)) return i;
    const TableAdvance advance{steps, i, largest, forward};
    const int32_t stop = StreamFrames<kInterpolate>(r, *v.sample.song, *v.sample.window, advance, mix, i, i + count);
    if (stop < i + count) return stop;
    i = stop;
  }
  return i;
}

// StreamStill's frames N at a time from frame i on; returns the first not done.
template <int N, class Mix>
int32_t StillLanes(const Mix& mix, double s, int32_t i, int32_t end) {
  const Lanes<N> values = lanes::Broadcast<N>(s);
  for (; i + N - 1 < end; i += N) mix.template AddLanes<N>(i, values);
  return i;
}


// A voice that stands still: the fetch of the first frame (which may end
// the sample, or move a looped position back into range) gives the value of
// every frame; nothing moves. The mixes take values of at most 32768 in
// magnitude, as every position from 0 on gives; one before a loop's start
// can lie outside (its weights are no longer between 0 and 1): such frames
// are left to the frame-by-frame loop.
template <bool kInterpolate, class Mix>
int32_t StreamStill(const VoiceSpan& v, const Mix& mix, int32_t i, int32_t end) {
  TrackState& r = *v.sample.track;
  const int32_t value = FetchSample(r, *v.sample.song, *v.sample.window, kInterpolate);
  if (r.sample == 0 || value < -32768 || value > 32768) return i;
  const double s = value;
  if constexpr (lanes::kWidest > 2) i = StillLanes<lanes::kWidest>(mix, s, i, end);
  for (; i < end; ++i) mix.Add(i, s);
  return end;
}

template <bool kInterpolate, class Mix>
int32_t Stream(const VoiceSpan& v, const Mix& mix, int32_t first, int32_t end) {
  TrackState& r = *v.sample.track;
  if (StandsStill(r, v.pitch.gliding)) return StreamStill<kInterpolate>(v, mix, first, end);
  if (StepsAheadSource::Takes(r, v.pitch.glide)) return StreamAhead<kInterpolate>(v, mix, first, end);
  if (v.pitch.glide) return StreamGlide<kInterpolate>(v, mix, first, end);
  // The plain advance: position := direction x stepStart + position.
  const FixedAdvance advance{Real48(r.direction) * r.stepStart};
  return StreamFrames<kInterpolate>(r, *v.sample.song, *v.sample.window, advance, mix, first, end);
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
  using Kind = VoiceSpan::Level::Kind;
  const VoiceSpan::Level& level = v.level;
  int32_t* const left = v.target.left;
  int32_t* const right = v.target.right;
  const int32_t p = level.pan;
  const double panLeft = kStereo ? 255.0 - p : 255.0;
  switch (level.kind) {
    case Kind::kVolumeRamp: {
      // The run of frames whose sums are exact without a test, and the
      // frames before and after it with the test.
      const BlockFractions::Fraction* fractions = level.fractions->frames.data();
      const int32_t to = level.rampEnd;
      const int32_t from = level.volume;
      const FrameRun run = LevelRamp{to, from}.ExactFrames(fractions, first, end);
      const double* xs = level.fractions->xs.data();
      const double* rests = level.fractions->rests.data();
      const RampMix<kStereo, false> tested{left, right, fractions, xs, rests, to, from, panLeft, double(p)};
      const RampMix<kStereo, true> exact{left, right, fractions, xs, rests, to, from, panLeft, double(p)};
      int32_t i = first;
      if (i < run.first && (i = Stream<kInterpolate>(v, tested, i, run.first)) < run.first) return i;
      if (i < run.last && (i = Stream<kInterpolate>(v, exact, i, run.last)) < run.last) return i;
      return i < end ? Stream<kInterpolate>(v, tested, i, end) : i;
    }
    case Kind::kVolumeVibrato: {
      VibratoLevels<VolumeVibrato, kFramesAhead> levels(*v.sample.track);
      return StreamLevels<kInterpolate>(v, levels, GainTableMix<kStereo>{left, right, panLeft, double(p)}, first, end);
    }
    case Kind::kPanRamp:
      if constexpr (kStereo) {
        RampLevels<kFramesAhead> levels(level.fractions->frames.data(), LevelRamp{level.rampEnd, p});
        return StreamLevels<kInterpolate>(v, levels, PanTableMix{left, right, double(level.volume)}, first, end);
      }
      break;
    case Kind::kPanVibrato:
      if constexpr (kStereo) {
        VibratoLevels<PanVibrato, kFramesAhead> levels(*v.sample.track);
        return StreamLevels<kInterpolate>(v, levels, PanTableMix{left, right, double(level.volume)}, first, end);
      }
      break;
    case Kind::kSteady: break;
  }
  const int32_t gainLeft = kStereo ? MulWrap(255 - p, level.volume) : MulWrap(255, level.volume);
  const SteadyMix<kStereo> mix{left, right, gainLeft / 32.0, MulWrap(p, level.volume) / 32.0};
  return Stream<kInterpolate>(v, mix, first, end);
}

}  // namespace

int32_t MixVoiceSpanOnTier(const VoiceSpan& v, int32_t first, int32_t end) {
  if (v.target.stereo) {
    return v.sample.interpolationOn ? Mix<true, true>(v, first, end) : Mix<true, false>(v, first, end);
  }
  return v.sample.interpolationOn ? Mix<false, true>(v, first, end) : Mix<false, false>(v, first, end);
}

KMX2_TIER_END
}  // namespace kmx2
