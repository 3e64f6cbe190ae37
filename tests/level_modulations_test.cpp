// The level modulations worked out ahead (and skipped, and rewound) against
// the same modulations frame by frame.
#include "mixer/level_ramp.h"
#include "mixer/level_vibratos.h"
#include "common/real48_fast.h"
#include "mixer/mixer_kernels.h"
#include "support/wide_vectors_setting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <algorithm>
#include <vector>

namespace kmx2 {
namespace {

class LevelModulationsTest : public ::testing::Test {
 public:
  double Uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }
  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

  // Phases where the arithmetic has its edges: 0, negative, just below a
  // power of two (the next sums cross into the next binade), just before the
  // jumps of the ramp and the square and the zeros of the sines (waves next
  // to 0), tiny ones, and large ones up to beyond 2^30.
  Real48 Phase() {
    switch (Int(0, 8)) {
      case 0: return Real48();
      case 1: return Real48::FromDouble(Uniform(-2.0, 0.0));
      case 2: return Real48::FromDouble(std::ldexp(1.0, Int(-12, 20)) - Uniform(0.0, 0.01));
      case 3: return Real48::FromDouble(Int(0, 5) + (Int(0, 1) ? 0.25 : -0.25) - Uniform(0.0, 0.001));
      case 4: return Real48::FromDouble(Uniform(1e6, 0x1p29));
      case 5: return Real48::FromDouble(0.5 * Int(0, 9) - Uniform(0.0, 1e-6));
      case 6: return Real48::FromDouble(std::ldexp(Uniform(1.0, 2.0), Int(-24, -10)));
      case 7: return Real48::FromDouble(Uniform(0x1p30 - 1.0, 0x1p30 + 1.0));
      default: return Real48::FromDouble(Uniform(0.0, 4.0));
    }
  }
  // A phase x of 2^-16 or so whose x + 1/4 lies a hair (2^-55) beside the
  // midpoint of two 6-byte values: the double sum rounds onto the midpoint
  // half the time, and the 6-byte sum goes the other way.
  Real48 PhaseBesideAMidpoint() {
    const double odd = 2.0 * Int(1 << 24, (1 << 25) - 1) + 1.0;
    return Real48::FromExact(odd * 0x1p-42 + 0x1p-55);
  }
  // Depths as the effects set them up (short: every product exact), long
  // ones, tiny ones (products near the range limits), and small ones (pans
  // next to 0 when the centre is 0).
  Real48 Depth(int32_t base, int32_t shortUnit) {
    switch (Int(0, 4)) {
      case 0: return Real48(shortUnit * Int(1, 16)) / Real48(32) * Real48(base);
      case 1: return Real48::FromDouble(std::ldexp(Uniform(1.0, 2.0), Int(-127, -50)));
      case 2: return Real48::FromDouble(std::ldexp(Uniform(1.0, 2.0), Int(-12, -4)));
      default: return Real48::FromDouble(Uniform(0.0, 300.0));
    }
  }
  // Steps as the effects set them up, tiny ones, and steps halfway between
  // two last bits of the phase (each sum a tie, decided by evenness).
  Real48 Step(Real48 phase, int32_t rowLength) {
    switch (Int(0, 3)) {
      case 0: return (Real48(2) / Real48(Int(1, 16))) / Real48(rowLength);
      case 1: return Real48::FromDouble(Uniform(0.0, 1e-9));
      case 2: {
        if (!(phase.value() > 0.0)) return Real48();
        const double unit = std::ldexp(1.0, std::ilogb(phase.value()) - 39);
        return Real48::FromExact((Int(0, 1 << 20) + 0.5) * unit);
      }
      default: return Real48::FromDouble(Uniform(0.0, 0.05));
    }
  }

  // After a chunk worked out ahead from `start`, the vibrato rewound to
  // `played` of its frames is the track after that many frames, and a skip
  // of the chunk is the track after all of them.
  template <class Vibrato>
  static void ExpectKeepAndSkip(const TrackState& start, const std::vector<Real48>& levels,
                                const std::vector<Real48>& phases, int32_t played, const TrackState& after) {
    TrackState oneByOne = start;
    for (int32_t k = 0; k < played; ++k) Vibrato(oneByOne).Frame();
    TrackState before = start;
    TrackState kept = after;
    Vibrato(kept).Keep(levels.data(), phases.data(), played, Vibrato(before).Level());
    EXPECT_EQ(kept, oneByOne) << played;
    TrackState skipped = start;
    Vibrato(skipped).Skip(static_cast<int32_t>(levels.size()));
    EXPECT_EQ(skipped, after);
  }

  std::mt19937_64 rng{777};
};

TEST_F(LevelModulationsTest, VolumeVibratoAheadIsTheFramesOneByOne) {
  // On the AVX2 path (where the processor has it) and on the portable one.
  const auto tiers = testing::TiersOfThisMachine();
  for (int round = 0; round < 6000; ++round) {
    const MixerKernels& kernels = MixerKernelsFor(tiers[round % tiers.size()]);
    TrackState r;
    r.volumeVibrato = static_cast<uint8_t>(Int(1, 3));
    r.volumeBase = static_cast<uint8_t>(Int(0, 254));
    r.volumeDepth = Depth(r.volumeBase, 1);
    r.volumePhase = round % 7 == 3 ? PhaseBesideAMidpoint() : Phase();
    r.volumePhaseStep = round % 7 == 3 ? Real48() : Step(r.volumePhase, Int(1, 4000));
    r.volume = 77;
    const int32_t count = Int(1, 600);
    const TrackState start = r;
    TrackState oneByOne = r;
    std::vector<Real48> gains(count);
    std::vector<Real48> phases(count + 1);
    kernels.volumeVibratoAhead(r, gains.data(), phases.data(), count);
    for (int32_t k = 0; k < count; ++k) {
      ASSERT_EQ(phases[k], oneByOne.volumePhase) << round << " frame " << k;
      ASSERT_EQ(gains[k].value(), VolumeVibrato(oneByOne).Frame().value()) << round << " frame " << k;
    }
    ASSERT_EQ(phases[count], oneByOne.volumePhase) << round;
    ASSERT_EQ(r, oneByOne) << round;
    if (round % 10 == 0) ExpectKeepAndSkip<VolumeVibrato>(start, gains, phases, Int(0, count), r);
  }
}

TEST_F(LevelModulationsTest, PanVibratoAheadIsTheFramesOneByOne) {
  // On the AVX2 path (where the processor has it) and on the portable one.
  const auto tiers = testing::TiersOfThisMachine();
  for (int round = 0; round < 6000; ++round) {
    const MixerKernels& kernels = MixerKernelsFor(tiers[round % tiers.size()]);
    TrackState r;
    r.panVibrato = true;
    r.panCentre = static_cast<uint8_t>(Int(0, 3) == 0 ? 0 : Int(0, 255));
    r.panDepth = Depth(32, 7);
    r.panPhase = Phase();
    r.panPhaseStep = Step(r.panPhase, Int(1, 4000));
    r.pan = 13;
    const int32_t count = Int(1, 600);
    const TrackState start = r;
    TrackState oneByOne = r;
    std::vector<Real48> pans(count), complements(count);
    std::vector<Real48> phases(count + 1);
    kernels.panVibratoAhead(r, pans.data(), complements.data(), phases.data(), count);
    for (int32_t k = 0; k < count; ++k) {
      ASSERT_EQ(phases[k], oneByOne.panPhase) << round << " frame " << k;
      const Real48 q = PanVibrato(oneByOne).Frame();
      ASSERT_EQ(pans[k].value(), q.value()) << round << " frame " << k;
      ASSERT_EQ(complements[k].value(), (Real48(255) - q).value()) << round << " frame " << k;
    }
    ASSERT_EQ(r, oneByOne) << round;
    if (round % 10 == 0) ExpectKeepAndSkip<PanVibrato>(start, pans, phases, Int(0, count), r);
  }
}

}  // namespace
}  // namespace kmx2

namespace kmx2 {
namespace {

TEST_F(LevelModulationsTest, RampSumsSaidExactAreExact) {
  // Wherever ExactFrames vouches for a run of frames, each double sum of
  // the two rounded products is exact (its TwoSum error is 0); it vouches for
  // ramps of like volumes, and not for a ramp from far below.
  int vouched = 0;
  for (int round = 0; round < 3000; ++round) {
    BlockFractions fractions;
    const int32_t length = round % 3 == 0 ? 1 << Int(0, 12) : Int(1, 8000);
    PrepareBlockFractions(fractions, length);
    int32_t end = Int(0, 2) == 0 ? Int(0, 3) : Int(0, 255);
    int32_t start = Int(0, 2) == 0 ? Int(250, 255) : Int(0, 255);
    int32_t first = Int(0, length - 1);
    int32_t last = Int(first + 1, length);
    if (round % 4 == 1 && length > 100) {
      // A few frames at the start of a ramp from far below: no run at all.
      end = Int(1, 2);
      start = Int(250, 255);
      first = Int(1, 20);
      last = first + Int(1, 10);
    }
    const FrameRun run = LevelRamp{end, start}.ExactFrames(fractions.frames.data(), first, last);
    ASSERT_TRUE(run.first >= first && run.last <= last && (run.first < run.last || run.first == first));
    if (run.first == first && run.last == last) ++vouched;
    for (int32_t i = run.first; i < run.last; ++i) {
      const double a = real48_fast::TimesSmallInteger(fractions.frames[i].x, end).value();
      const double b = real48_fast::TimesSmallInteger(fractions.frames[i].rest, start).value();
      const double sum = a + b;
      const double bb = sum - a;
      ASSERT_EQ((a - (sum - bb)) + (b - bb), 0.0) << end << " " << start << " " << length << " frame " << i;
    }
  }
  EXPECT_GT(vouched, 1000);
  BlockFractions fractions;
  PrepareBlockFractions(fractions, 882);
  const FrameRun like = LevelRamp{200, 191}.ExactFrames(fractions.frames.data(), 0, 882);
  EXPECT_TRUE(like.first == 0 && like.last == 882);
  // A ramp from far below: its first frames are tested, the rest is a run.
  const FrameRun run = LevelRamp{1, 255}.ExactFrames(fractions.frames.data(), 0, 882);
  EXPECT_GT(run.first, 1);
  EXPECT_LT(run.first, 100);
  EXPECT_EQ(run.last, 882);
}

TEST_F(LevelModulationsTest, PanRampAheadIsThePlainRamp) {
  // Block lengths whose fractions have short significands (many sums exactly
  // halfway between two 6-byte values) and long ones.
  const auto tiers = testing::TiersOfThisMachine();
  for (int round = 0; round < 400; ++round) {
    const MixerKernels& kernels = MixerKernelsFor(tiers[round % tiers.size()]);
    BlockFractions fractions;
    const int32_t length = round % 3 == 0 ? 1 << Int(0, 12) : Int(1, 4000);
    PrepareBlockFractions(fractions, length);
    const int32_t pan = Int(0, 255), panStart = Int(0, 255);
    const int32_t first = Int(0, length - 1);
    const int32_t count = std::min(Int(1, 300), length - first);
    std::vector<Real48> pans(count), complements(count);
    kernels.panRampAhead(fractions.frames.data() + first, pan, panStart, pans.data(), complements.data(), count);
    for (int32_t k = 0; k < count; ++k) {
      const Real48 x = Real48(first + k) / Real48(length);
      const Real48 q = Real48(pan) * x + Real48(panStart) * (Real48(1) - x);
      const LevelRamp ramp{pan, panStart};
      ASSERT_EQ(q.value(), ramp.At(x, Real48(1) - x).value());
      ASSERT_EQ(pans[k].value(), q.value()) << length << " frame " << first + k;
      ASSERT_EQ(complements[k].value(), (Real48(255) - q).value()) << length << " frame " << first + k;
    }
  }
}

}  // namespace
}  // namespace kmx2
