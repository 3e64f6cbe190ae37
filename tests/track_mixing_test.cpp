#include "mixer/track_mixing.h"
#include "mixer/block_mixer.h"
#include "mixer/sample_decay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "mixer/sample_fetch.h"
#include "support/mixer_fixture.h"
#include "support/mixing_reference.h"
#include "support/render_fixture.h"
#include "support/wide_vectors_setting.h"

namespace kmx2 {
namespace {

using testing::HoldTrack;
using testing::MixDecay;
using testing::MixerFixture;
using testing::MixTrack;

std::vector<int32_t> Left(const MixerFixture& f, int frames) {
  return std::vector<int32_t>(f.run->left.data(), f.run->left.data() + frames);
}
std::vector<int32_t> Right(const MixerFixture& f, int frames) {
  return std::vector<int32_t>(f.run->right.data(), f.run->right.data() + frames);
}

void MixTrackNumber(MixerFixture& f, int track) {
  f.run->loop.currentTrack = static_cast<uint8_t>(track);
  MixTrack(*f.run);
}

class TrackMixingTest : public ::testing::Test {
 public:
  void SetUp() override {
    loud = f.AddSample16(std::vector<int16_t>(64, 32767));
    quiet = f.AddSample16(std::vector<int16_t>(64, -1000));
    std::vector<int16_t> ramp(1000);
    for (int n = 0; n < 1000; ++n) ramp[n] = static_cast<int16_t>(10 * n);
    tens = f.AddSample16(ramp);
    f.Open(512);
  }
  MixerFixture f;
  int loud = 0, quiet = 0, tens = 0;
};

TEST_F(TrackMixingTest, SteadyVoiceUsesIntegerGains) {
  struct Case {
    const char* name;
    int TrackMixingTest::*sample;
    uint8_t volume, pan;
    bool stereo;
    int32_t left, right;
  };
  const Case cases[] = {
      {"full left, full volume", &TrackMixingTest::loud, 255, 0, true, 66583567, 0},
      {"mono weighs with 255", &TrackMixingTest::loud, 255, 0, false, 66583567, 0},
      {"full right", &TrackMixingTest::loud, 255, 255, true, 0, 66583567},
      {"pan 128, volume 64", &TrackMixingTest::quiet, 64, 128, true, -254000, -256000},
      {"mono, volume 64", &TrackMixingTest::quiet, 64, 128, false, -510000, 0},
  };
  for (const Case& c : cases) {
    f.run->settings.stereo = c.stereo;
    f.SetBlockLength(16);
    f.Voice(3, this->*c.sample, 1.5, 0.75, c.volume, c.pan);
    MixTrackNumber(f, 3);
    EXPECT_EQ(Left(f, 16), std::vector<int32_t>(16, c.left)) << c.name;
    EXPECT_EQ(Right(f, 16), std::vector<int32_t>(16, c.right)) << c.name;
    EXPECT_EQ(f.run->tracks[3].position, Real48::FromDouble(1.5 + 16 * 0.75)) << c.name;
  }
}

TEST_F(TrackMixingTest, VolumeRampMovesTheGainAcrossTheBlock) {
  f.SetBlockLength(4);
  TrackState& r = f.Voice(1, loud, 0.0, 1.0, 0, 0);
  r.volume = 255;
  MixTrackNumber(f, 1);
  // Gains 0, 63.75, 127.5, 191.25: the end value applies from the next block.
  EXPECT_EQ(Left(f, 4), (std::vector<int32_t>{0, 16645891, 33291783, 49937675}));
  EXPECT_EQ(Right(f, 4), std::vector<int32_t>(4, 0));
  EXPECT_TRUE(r.volumeRamp);
  EXPECT_FALSE(r.panRamp);
}

TEST_F(TrackMixingTest, PanRampMovesThePanAcrossTheBlock) {
  f.SetBlockLength(4);
  TrackState& r = f.Voice(1, loud, 0.0, 1.0, 128, 0);
  r.pan = 255;
  MixTrackNumber(f, 1);
  // Pans 0, 63.75, 127.5, 191.25; 32767 x q x 128 / 32 and the rest of 255.
  EXPECT_EQ(Left(f, 4), (std::vector<int32_t>{33422340, 25066755, 16711170, 8355585}));
  EXPECT_EQ(Right(f, 4), (std::vector<int32_t>{0, 8355585, 16711170, 25066755}));
}

TEST_F(TrackMixingTest, VolumeRampWinsOverPanRamp) {
  f.SetBlockLength(4);
  TrackState& r = f.Voice(1, loud, 0.0, 1.0, 0, 0);
  r.volume = 255;
  r.pan = 255;  // held at panStart 0 in this block
  MixTrackNumber(f, 1);
  EXPECT_EQ(Left(f, 4), (std::vector<int32_t>{0, 16645891, 33291783, 49937675}));
  EXPECT_EQ(Right(f, 4), std::vector<int32_t>(4, 0));
  EXPECT_TRUE(r.volumeRamp);
  EXPECT_TRUE(r.panRamp);
}

TEST_F(TrackMixingTest, StartDelayHoldsTheVoiceStill) {
  f.SetBlockLength(300);
  TrackState& r = f.Voice(1, tens, 5.0, 1.0, 255, 0);
  r.startDelay = 100;
  MixTrackNumber(f, 1);
  const std::vector<int32_t> left = Left(f, 300);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(left[i], 0) << i;
  // From frame 100 the note sounds from where it stood: points 5, 6, 7, ...
  for (int i = 100; i < 300; ++i) ASSERT_EQ(left[i], (10 * (i - 95) * 255 * 255) / 32) << i;
  EXPECT_EQ(r.startDelay, 0);
  EXPECT_EQ(r.position, Real48(205));
}

TEST_F(TrackMixingTest, UnloopedSampleEndingMidBlockFallsSilent) {
  f.SetBlockLength(20);
  TrackState& r = f.Voice(1, tens, 990.0, 1.0, 255, 255);
  MixTrackNumber(f, 1);
  const std::vector<int32_t> right = Right(f, 20);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(right[i], (10 * (990 + i) * 255 * 255) / 32) << i;
  for (int i = 10; i < 20; ++i) EXPECT_EQ(right[i], 0) << i;
  EXPECT_EQ(r.sample, 0);
  EXPECT_EQ(r.position, Real48(1000));  // the ending frame does not advance
}

TEST_F(TrackMixingTest, EmptyBlockOnlySetsTheDispatchFlags) {
  f.SetBlockLength(0);
  TrackState& r = f.Voice(1, loud, 3.25, 1.0, 10, 20);
  r.volume = 30;
  r.pan = 40;
  r.note = Real48(38);
  r.startDelay = 5;
  TrackState expected;
  std::memcpy(&expected, &r, sizeof r);  // padding included, for the byte compare
  expected.volumeRamp = expected.panRamp = expected.glide = true;
  MixTrackNumber(f, 1);
  EXPECT_EQ(std::memcmp(&r, &expected, sizeof r), 0);
}

TEST_F(TrackMixingTest, VolumeVibratoGainIsClampedAtZero) {
  f.SetBlockLength(8);
  TrackState& r = f.Voice(1, loud, 0.0, 1.0, 200, 0);
  r.volumeVibrato = 1;
  r.volumeBase = 200;
  r.volumeDepth = Real48(150);
  r.volumePhase = Real48::FromExact(0.5);  // sine at 0.75 cycles: w = -1
  r.volumePhaseStep = Real48();
  MixTrackNumber(f, 1);
  EXPECT_EQ(Left(f, 8), std::vector<int32_t>(8, 0));  // 200 - 2 x 150 < 0
  EXPECT_EQ(r.volume, 0);
  EXPECT_EQ(r.position, Real48(8));
}

TEST_F(TrackMixingTest, VolumeVibratoAtItsTopPlaysTheBase) {
  f.SetBlockLength(4);
  TrackState& r = f.Voice(1, loud, 0.0, 1.0, 100, 0);
  r.volumeVibrato = 1;
  r.volumeBase = 200;
  r.volumeDepth = Real48(50);
  r.volumePhase = Real48::FromExact(-0.25);  // sine at 0 cycles: w = 0, g = 150
  r.volumePhaseStep = Real48();
  MixTrackNumber(f, 1);
  EXPECT_EQ(Left(f, 4), std::vector<int32_t>(4, 32767 * 255 * 150 / 32));
  EXPECT_EQ(r.volume, 150);
}

TEST_F(TrackMixingTest, PanVibratoDoesNotRunInMono) {
  f.run->settings.stereo = false;
  f.SetBlockLength(8);
  TrackState& r = f.Voice(1, loud, 0.0, 1.0, 255, 100);
  r.panVibrato = true;
  r.panCentre = 100;
  r.panDepth = Real48(50);
  r.panPhase = Real48::FromExact(0.125);
  r.panPhaseStep = Real48::FromExact(0.01);
  MixTrackNumber(f, 1);
  EXPECT_EQ(r.pan, 100);
  EXPECT_EQ(r.panPhase, Real48::FromExact(0.125));
  EXPECT_EQ(Left(f, 8), std::vector<int32_t>(8, 66583567));
}

TEST_F(TrackMixingTest, PanVibratoSwingsThePanInStereo) {
  f.SetBlockLength(2);
  TrackState& r = f.Voice(1, loud, 0.0, 1.0, 128, 100);
  r.panVibrato = true;
  r.panCentre = 100;
  r.panDepth = Real48(50);
  r.panPhase = Real48::FromExact(0.25);  // sine 1: pan 150
  r.panPhaseStep = Real48::FromExact(0.5);  // then sine -1: pan 50
  MixTrackNumber(f, 1);
  EXPECT_EQ(Right(f, 2), (std::vector<int32_t>{32767 * 150 * 128 / 32, 32767 * 50 * 128 / 32}));
  EXPECT_EQ(Left(f, 2), (std::vector<int32_t>{32767 * 105 * 128 / 32, 32767 * 205 * 128 / 32}));
  EXPECT_EQ(r.pan, 50);
}

TEST_F(TrackMixingTest, HoldTrackPlaysTheEndValuesWithoutEffects) {
  f.SetBlockLength(4);
  TrackState& r = f.Voice(2, loud, 0.0, 1.0, 0, 0);
  r.volume = 128;  // end values of the row
  r.pan = 255;
  r.startDelay = 3;  // not counted in a tick-delay block
  f.run->loop.currentTrack = 2;
  HoldTrack(*f.run);
  EXPECT_EQ(Right(f, 4), std::vector<int32_t>(4, 32767 * 255 * 128 / 32));
  EXPECT_EQ(Left(f, 4), std::vector<int32_t>(4, 0));
  EXPECT_EQ(r.startDelay, 3);
  EXPECT_EQ(r.position, Real48(4));
}

TEST_F(TrackMixingTest, RowMixesTheWantedTracksAndKeepsTheCurrentTrack) {
  f.SetBlockLength(4);
  f.Voice(1, loud, 0.0, 1.0, 255, 0);
  f.Voice(2, quiet, 0.0, 1.0, 64, 128);
  f.Voice(3, loud, 0.0, 1.0, 255, 255);
  std::array<bool, 33> wanted{};
  wanted[1] = wanted[2] = true;
  f.run->loop.currentTrack = 7;
  MixBlock(MixPartsOf(*f.run), BlockKind::kRow, 3, wanted);
  EXPECT_EQ(f.run->loop.currentTrack, 7);
  EXPECT_EQ(Left(f, 4), std::vector<int32_t>(4, 66583567 - 254000));
  EXPECT_EQ(Right(f, 4), std::vector<int32_t>(4, -256000));
  EXPECT_EQ(f.run->tracks[3].position, Real48());  // not wanted: not mixed
  MixBlock(MixPartsOf(*f.run), BlockKind::kTickDelay, 3, {});
  EXPECT_EQ(f.run->tracks[3].position, Real48(4));
  EXPECT_EQ(f.run->loop.currentTrack, 7);
}

// A looped note held long enough for its position to leave the 32-bit range
// (formerly run-time error 207): the position moves back by whole loops, and
// every frame reads the points its unbounded position names. The steps are
// exact in every binade, so the expected positions are exact too.
TEST(LoopedPositionPastTheRangeTest, MovesBackByWholeLoopsAndReadsTheSamePoints) {
  MixerFixture f;
  std::vector<int16_t> ramp(1000);
  for (int n = 0; n < 1000; ++n) ramp[n] = static_cast<int16_t>(10 * n);  // point n holds 10 n
  const int sample = f.AddSample16(ramp);
  f.Loop(sample, 100, 1000);
  f.Open(512);
  const auto point = [](int64_t index) -> int64_t {  // the loop's fold, by the book
    if (index >= 1000) return 100 + (index - 1000) % 900;
    if (index < 0) return 999 - (-(index + 1)) % 900;
    return index;
  };
  struct Case {
    const char* name;
    double start, step;
    int8_t direction;
  };
  const Case cases[] = {
      {"forward, a step too large to cache", 2147483648.0 - 5 * 179, 179.0, 1},
      {"forward, through the cached run", 2147483648.0 - 4.0, 0.5, 1},
      {"backward below point 0", -2147483648.0 + 4 * 179, 179.0, -1},
  };
  constexpr int kFrames = 20;
  for (const Case& c : cases) {
    f.SetBlockLength(kFrames);
    TrackState& r = f.Voice(1, sample, c.start, c.step, 255, 255);
    r.direction = c.direction;
    f.run->loop.currentTrack = 1;
    MixTrack(*f.run);
    const std::vector<int32_t> right = Right(f, kFrames);
    for (int i = 0; i < kFrames; ++i) {
      const double p = c.start + c.direction * c.step * i;
      const int64_t a = static_cast<int64_t>(p);  // toward zero, as Trunc
      const double fraction = p - static_cast<double>(a);
      const int64_t b = fraction != 0 ? a + 1 : a;
      const double value = 10.0 * point(a) * (1 - fraction) + 10.0 * point(b) * fraction;
      ASSERT_EQ(right[i], static_cast<int32_t>(value) * 255 * 255 / 32) << c.name << ", frame " << i;
    }
    const double end = r.position.value();
    EXPECT_TRUE(end > -2147483648.0 && end < 2147483648.0) << c.name;
    EXPECT_EQ(std::fmod(end - (c.start + c.direction * c.step * kFrames), 900.0), 0.0) << c.name;
    EXPECT_EQ(r.sample, sample) << c.name;
  }
}

}  // namespace
}  // namespace kmx2

// ---------------------------------------------------------------------------
// The loops with their fast paths against the plain frame-by-frame reference.

namespace kmx2::equivalence {

using testing::MixerFixture;

// Sample data with the shapes that matter to the arithmetic: extremes, runs
// of equal points, silence, and noise.
std::vector<int16_t> Points16(std::mt19937_64& rng, int length) {
  std::vector<int16_t> points(length);
  std::uniform_int_distribution<int> any(-32768, 32767);
  for (int n = 0; n < length;) {
    const int run = 1 + static_cast<int>(rng() % 12);
    const int kind = static_cast<int>(rng() % 6);
    const int v = kind == 0 ? 0 : kind == 1 ? 32767 : kind == 2 ? -32768 : any(rng);
    for (int k = 0; k < run && n < length; ++k, ++n) points[n] = static_cast<int16_t>(kind >= 4 ? any(rng) : v);
  }
  return points;
}
std::vector<int8_t> Points8(std::mt19937_64& rng, int length) {
  std::vector<int8_t> points(length);
  for (int n = 0; n < length;) {
    const int run = 1 + static_cast<int>(rng() % 6);
    const int v = static_cast<int>(rng() % 256) - 128;
    for (int k = 0; k < run && n < length; ++k, ++n) points[n] = static_cast<int8_t>(rng() % 3 == 0 ? rng() % 256 - 128 : v);
  }
  return points;
}

class ReferenceFixture {
 public:
  ReferenceFixture() : rng(20240611) {
    const int lengths[] = {3000, 3000, 3000, 3000, 40, 1, 2, 600};
    for (int k = 0; k < 8; ++k) {
      const bool sixteen = k % 2 == 0;
      const int n = sixteen ? f.AddSample16(Points16(rng, lengths[k])) : f.AddSample8(Points8(rng, lengths[k]));
      f.sample(n).frequency = static_cast<uint16_t>(4000 + rng() % 40000);
    }
    // Evenly rising points: at a position m / d past a point the mix of two
    // points lies just beside an integer, where the rounding decides.
    std::vector<int16_t> rising16(3000);
    std::vector<int8_t> rising8(3000);
    for (int n = 0; n < 3000; ++n) {
      rising16[n] = static_cast<int16_t>(-30000 + n * (1 + (n / 100) % 12));
      rising8[n] = static_cast<int8_t>(-120 + n % 240);
    }
    f.AddSample16(rising16);
    f.AddSample8(rising8);
    f.Loop(1, 1000, 2900);  // 16-bit
    f.Loop(2, 0, 3000);     // 8-bit, the whole sample
    f.Loop(5, 5, 6);        // a one-point loop
    f.Loop(7, 100, 103);    // a three-point loop
    f.Open(4096);
  }

  double Uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }
  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
  bool Chance(int percent) { return Int(0, 99) < percent; }
  Real48 Real(double lo, double hi) { return Real48::FromDouble(Uniform(lo, hi)); }

  Real48 RandomPosition(const SampleInfo& s) {
    switch (Int(0, 9)) {
      case 0: return Real(-4.0, 1.0);
      case 1: return Real48(Int(0, 3000));
      case 2: return Real48(Int(0, 3000)) + Real48::FromExact(0.5);
      case 3: return Real(s.loopEnd - 3.0, s.loopEnd + 1.0);
      case 4: return Real(s.length - 3.0, s.length + 1.0);
      case 5: {  // just below a power of two: the advance crosses into the next binade
        const double top = std::ldexp(1.0, Int(1, 20));
        return Real(top - 2.0, top);
      }
      case 6: return Real(1e5, 3e7);
      case 7: {  // a fraction m / d: the mix of two points lands next to an integer
        const int d = Int(2, 40);
        return Real48::FromDouble(Int(1, 2990) + static_cast<double>(Int(1, d - 1)) / d);
      }
      default: return Real(0.0, 3000.0);
    }
  }

  Real48 RandomStep() {
    switch (Int(0, 9)) {
      case 0: return Real48();
      case 1: return Real48::FromExact(0.5);
      case 2: return Real48::FromExact(0.25);
      case 3: return Real48(1);
      case 4: return Real48(Int(2, 7));
      case 5: return Real(1e-7, 1e-3);
      case 6: return Real(3.0, 120.0);
      case 7: return Real48(1) / Real48(Int(3, 40));
      default: return Real(0.05, 2.5);
    }
  }

  void RandomTrack(TrackState& r, int32_t blockLength) {
    r = TrackState{};
    r.sample = static_cast<uint8_t>(Chance(3) ? Int(0, 255) : Int(1, 10));
    const SampleInfo& s = f.sample(r.sample);
    r.looped = Chance(10) ? !s.looped : s.looped;
    r.position = RandomPosition(s);
    r.direction = static_cast<int8_t>(Chance(15) ? -1 : Chance(2) ? 0 : 1);
    r.noteStart = r.note = Real(1.0, 108.0);
    r.stepStart = r.step = RandomStep();
    if (Chance(10) && r.position.value() >= 1.0 &&
        r.stepStart.value() < std::ldexp(1.0, std::ilogb(r.position.value()))) {
      // A step halfway between two last bits of the position: each sum is a
      // tie, decided by the evenness of the position. (Only a step below the
      // position's binade holds such a value as a 6-byte real.)
      const double unit = std::ldexp(1.0, std::ilogb(r.position.value()) - 39);
      r.stepStart = r.step = Real48::FromExact((std::floor(r.stepStart.value() / unit) + 0.5) * unit);
    }
    if (Chance(15)) {  // a glide
      r.note = Real(1.0, 108.0);
      r.step = RandomStep();
    }
    r.volumeStart = r.volume = static_cast<uint8_t>(Int(0, 254));
    r.panStart = r.pan = static_cast<uint8_t>(Int(0, 255));
    if (Chance(15)) r.volume = static_cast<uint8_t>(Int(0, 254));
    if (Chance(15)) r.pan = static_cast<uint8_t>(Int(0, 255));
    r.advancing = !Chance(5);
    r.audible = !Chance(5);
    if (Chance(10)) r.startDelay = Int(-2, blockLength + 2);
    if (Chance(10)) {
      r.retrigger = true;
      r.retriggerLength = Int(0, blockLength);
      r.retriggerCount = Int(0, r.retriggerLength);
    }
    if (Chance(10)) {
      r.cutting = true;
      r.cutCount = Int(0, blockLength + 2);
    }
    if (Chance(10)) {
      r.pausing = true;
      r.playLength = Int(0, 300);
      r.pauseLength = Int(0, 300);
      r.playCount = Int(0, r.playLength);
      r.pauseCount = Int(0, r.pauseLength);
    }
    if (Chance(10)) {
      r.gating = true;
      r.soundLength = Int(0, 300);
      r.muteLength = Int(0, 300);
      r.soundCount = Int(0, r.soundLength);
      r.muteCount = Int(0, r.muteLength);
    }
    if (Chance(10)) {
      r.arpeggio = true;
      r.arpeggioCount = Int(0, 600);
      r.arpeggioPhase = static_cast<uint8_t>(Int(0, 3));
      r.arpeggioStep1 = RandomStep();
      r.arpeggioStep2 = RandomStep();
    }
    if (Chance(15)) {
      r.noteVibrato = static_cast<uint8_t>(Int(1, 3));
      // Centres near both clamps (1.0 and 108.0) and in between.
      r.noteCentre = Chance(20) ? Real(0.0, 2.5) : Chance(20) ? Real(106.0, 108.0) : Real(1.0, 100.0);
      // Depths in eighths of a note and phase steps as the effects set them
      // up (products and sums that often land exactly halfway), or any.
      r.noteDepth = Chance(50) ? Real48(Int(1, 16)) / Real48(8) : Real(0.1, 2.0);
      // Phases just before a half period, where the ramp and the square
      // jump, and from 0 (a new note).
      r.notePhase = Chance(20)   ? Real48::FromDouble(Int(0, 3) + 0.5 - Uniform(0.0, 0.002))
                    : Chance(15) ? Real48()
                                 : Real(-1.0, 3.0);
      r.notePhaseStep = Chance(10)   ? Real48()
                        : Chance(50) ? (Real48(1) / Real48(Int(1, 16))) / Real48(std::max(blockLength, 1))
                                     : Real(0.0, 0.001);
    }
    const Real48 rowLength(std::max(blockLength, 1));
    if (Chance(20)) {
      r.volumeVibrato = static_cast<uint8_t>(Int(1, 3));
      r.volumeBase = static_cast<uint8_t>(Chance(20) ? 254 : Int(0, 254));
      if (Chance(50)) {  // as the effect sets it up
        r.volumeDepth = (Real48(Int(1, 16)) / Real48(32)) * Real48(r.volumeBase);
        r.volumePhaseStep = (Real48(2) / Real48(Int(1, 16))) / rowLength;
      } else {
        r.volumeDepth = Real(0.0, 150.0);
        r.volumePhaseStep = Chance(10) ? Real48() : Real(0.0, 0.01);
      }
      // The wave's phase is a quarter ahead: phases next to k + 1/4 and k - 1/4
      // are where the ramp and the square jump.
      r.volumePhase = Chance(20)   ? Real48::FromDouble(Int(-1, 3) + (Chance(50) ? 0.25 : -0.25) - Uniform(0.0, 0.002))
                      : Chance(3) ? Real(0x1p30, 0x1p30 + 1000.0)  // beyond the oscillator's limits
                                   : Real(-1.0, 3.0);
    }
    if (Chance(20)) {
      r.panVibrato = true;
      r.panCentre = static_cast<uint8_t>(Chance(20) ? (Chance(50) ? 0 : 255) : Int(0, 255));
      if (Chance(70)) {  // as the effect sets it up
        r.panDepth = Real48(7 * Int(1, 16));
        r.panPhaseStep = (Real48(1) / Real48(Int(1, 16))) / rowLength;
      } else {
        r.panDepth = Real(0.0, 200.0);
        r.panPhaseStep = Real(0.0, 0.01);
      }
      r.panPhase = Chance(3) ? Real(0x1p30, 0x1p30 + 1000.0) : Real(-1.0, 3.0);
    }
  }

  std::array<uint8_t, kTrackStateBytes> Stored(const TrackState& r) {
    std::array<uint8_t, kTrackStateBytes> bytes{};
    StoreTrackState(r, bytes.data());
    return bytes;
  }

  MixerFixture f;
  std::mt19937_64 rng;
};


TEST(TrackMixingMatchesReference, OverRandomStates) {
  // The same states on the AVX2 loops (where the processor has them) and on the portable ones.
  for (const InstructionTier tier : testing::TiersOfThisMachine()) {
    ReferenceFixture x;
    kmx2::Run& run = *x.f.run;
    std::vector<int32_t> refLeft(4096), refRight(4096);
    BlockFractions fractions;
    for (int round = 0; round < 6000; ++round) {
      const int32_t blockLength = x.Chance(5) ? x.Int(0, 3) : x.Int(1, 4096);
      const bool stereo = !x.Chance(20);
      const bool interpolationOn = !x.Chance(15);
      const bool hold = x.Chance(20);
      TrackState& r = run.tracks[1];
      x.RandomTrack(r, blockLength);
      TrackState expected = r;
      for (int32_t i = 0; i < blockLength; ++i) {
        refLeft[i] = run.left.data()[i] = static_cast<int32_t>(x.rng());
        refRight[i] = run.right.data()[i] = static_cast<int32_t>(x.rng());
      }
      VoiceSetup setup;
      setup.context.song = &run.song;
      setup.context.sampleRate = Real48(44100);
      setup.context.rateDiv80 = 551;
      setup.context.blockLength = blockLength;
      setup.stereo = stereo;
      setup.interpolationOn = interpolationOn;
      setup.kernels = &MixerKernelsFor(tier);
      // Most rounds let ramps and glides take the fast path; some keep them on the plain loop.
      if (!x.Chance(20)) {
        PrepareBlockFractions(fractions, blockLength);
        setup.fractions = &fractions;
      }
      const TrackState before = r;
      const VoiceTarget target{run.left.data(), run.right.data(), &run.window};
      const testing::reference::Output refTarget{refLeft.data(), refRight.data(), &run.window};
      if (hold) {
        HoldVoice(r, setup, target);
        testing::reference::HoldTrack(expected, setup.context, stereo, interpolationOn, refTarget);
      } else {
        MixVoice(r, setup, target);
        testing::reference::MixTrack(expected, setup.context, stereo, interpolationOn, refTarget);
      }
      const std::string what = "round " + std::to_string(round) + testing::TierName(tier) + (hold ? " hold" : " mix") +
                               " sample " + std::to_string(before.sample) + " position " +
                               std::to_string(before.position.value()) + " step " +
                               std::to_string(before.stepStart.value()) + " direction " +
                               std::to_string(before.direction) + " block " + std::to_string(blockLength) +
                               (before.arpeggio ? " arpeggio" : "") + (before.noteVibrato ? " vibrato" : "") +
                               (before.volumeVibrato ? " volume vibrato" : "") + (before.panVibrato ? " pan vibrato" : "") +
                               (before.advancing ? "" : " still") + (before.audible ? "" : " muted") + " ends at " +
                               std::to_string(r.position.value()) + " / " + std::to_string(expected.position.value());
      ASSERT_EQ(x.Stored(r), x.Stored(expected)) << what;
      ASSERT_TRUE(std::equal(refLeft.begin(), refLeft.begin() + blockLength, run.left.data())) << what;
      if (stereo) {
        ASSERT_TRUE(std::equal(refRight.begin(), refRight.begin() + blockLength, run.right.data())) << what;
      }
    }
  }
}

TEST(TrackMixingMatchesReference, BesideAnIntegerTheRealRoundingDecides) {
  // Points rising by 7 and a position 2/7 past a point: every mix of two
  // points lies a hair beside an integer, and the rounding of the 6-byte
  // products decides which way it truncates. Doubles alone get some wrong.
  MixerFixture f;
  std::vector<int16_t> rising(3000);
  for (int n = 0; n < 3000; ++n) rising[n] = static_cast<int16_t>(17089 + 7 * (n - 1896));
  const int sample = f.AddSample16(rising);
  f.Open(2048);
  TrackState& r = f.Voice(1, sample, 0.0, 1.0, 254, 0);
  r.position = Real48::FromDouble(1000 + 2.0 / 7);
  TrackState expected = r;
  VoiceSetup setup;
  setup.context.song = &f.run->song;
  setup.context.blockLength = 1900;
  std::vector<int32_t> refLeft(1900), refRight(1900);
  MixVoice(r, setup, VoiceTarget{f.run->left.data(), f.run->right.data(), &f.run->window});
  testing::reference::MixTrack(expected, setup.context, true, true,
                               testing::reference::Output{refLeft.data(), refRight.data(), &f.run->window});
  EXPECT_TRUE(std::equal(refLeft.begin(), refLeft.end(), f.run->left.data()));
  int doublesDiffer = 0;
  for (int i = 0; i < 1900; ++i) {
    const double p = 1000 + i + Real48::FromDouble(2.0 / 7 + 1000).value() - 1000;
    const int a = static_cast<int>(p);
    const int naive = static_cast<int>(rising[a] + (rising[a + 1] - rising[a]) * (p - a));
    if (naive * 255 * 254 / 32 != refLeft[i]) ++doublesDiffer;
  }
  EXPECT_GT(doublesDiffer, 0);
}

TEST(TrackMixingMatchesReference, ALoopStartingBelowPointZero) {
  // Loop start 0x80000001, loop end 1000: past the end the points fold far
  // below point 0. The cached run once took a - folded there, beyond the
  // 32-bit range. The block is the fetch's frame by frame.
  MixerFixture f;
  std::vector<int16_t> rising(2000);
  for (int n = 0; n < 2000; ++n) rising[n] = static_cast<int16_t>(3 * n + 1);
  const int sample = f.AddSample16(rising);
  f.Loop(sample, static_cast<int32_t>(0x80000001u), 1000);
  f.Open(64);
  for (double start : {990.25, 1500.5}) {
    f.SetBlockLength(64);
    TrackState& r = f.Voice(1, sample, start, 0.75, 200, 40);
    TrackState frameByFrame = r;
    VoiceSetup setup;
    setup.context.song = &f.run->song;
    setup.context.blockLength = 64;
    setup.stereo = true;
    setup.interpolationOn = true;
    MixVoice(r, setup, VoiceTarget{f.run->left.data(), f.run->right.data(), &f.run->window});
    for (int i = 0; i < 64; ++i) {
      const int64_t v = FetchSample(frameByFrame, f.run->song, f.run->window, true);
      ASSERT_EQ(f.run->left.data()[i], v * (255 - 40) * 200 / 32) << start << ", frame " << i;
      ASSERT_EQ(f.run->right.data()[i], v * 40 * 200 / 32) << start << ", frame " << i;
      frameByFrame.position = frameByFrame.position + frameByFrame.stepStart;
    }
    EXPECT_EQ(r.position, frameByFrame.position) << start;
  }
}

}  // namespace kmx2::equivalence

// ---------------------------------------------------------------------------
// One thread and many give the same file.

namespace kmx2::threads {

class MixingThreadsTest : public testing::RenderFixture {
 public:
  // A busy song: 12 tracks on a looped 16-bit, an unlooped 8-bit and a short
  // looped sample, notes every few rows (so fades overlap the tracks), slides,
  // vibratos, a volume gate, restarts, reversals, arpeggios and tick delays.
  static testing::ModuleBuilder BusySong() {
    using testing::Cell;
    using testing::Sample;
    testing::ModuleBuilder m;
    m.Tracks(12);
    m.AddSample(Sample::Sine16(6000, 37.3, 30000).Loop(200, 5900).Frequency(16000));
    m.AddSample(Sample::Generated8(3000, [](int32_t i) { return (i * 7) % 200 - 100; }).Frequency(11025));
    m.AddSample(Sample::Square8(64, 16.0, 100).Loop(0, 64).Frequency(8363).Volume(180));
    auto& p = m.AddPattern(48).Beat(4);
    p.Global(5, 4, 0x23);  // tick delay: two held blocks and a fraction
    for (int t = 1; t <= 12; ++t) {
      for (int row = (t % 3); row < 48; row += 3 + t % 4) {
        Cell c{.instrument = static_cast<uint8_t>(1 + (t + row) % 3),
               .note = static_cast<uint8_t>(25 + (t * 7 + row * 5) % 48),
               .volume = static_cast<uint8_t>(60 + (t * 31 + row * 13) % 190)};
        switch ((t + row) % 9) {
          case 0: c.volumeEffect = 1, c.volumeParam = 40; break;   // volume slide
          case 1: c.volumeEffect = 9, c.volumeParam = 90; break;   // pan slide
          case 2: c.volumeEffect = 4, c.volumeParam = 0x13; break; // volume vibrato
          case 3: c.volumeEffect = 10, c.volumeParam = 0x05; break;  // pan vibrato
          case 4: c.noteEffect = 4, c.noteParam = 0x20; break;     // slide up
          case 5: c.noteEffect = 8, c.noteParam = 0x13; break;     // vibrato
          case 6: c.noteEffect = 3, c.noteParam = 0x37; break;     // arpeggio
          case 7: c.instrumentEffect = 5, c.instrumentParam = 60; break;  // restarts
          default: c.instrumentEffect = 10; c.volumeEffect = 3, c.volumeParam = 0x21; break;
        }
        p.Put(t, static_cast<uint16_t>(row), c);
      }
    }
    m.Orders({0, 0});
    return m;
  }

  std::vector<uint8_t> Render(int threads) {
    run = std::make_unique<kmx2::Run>(host);
    SetUpSettings();
    run->settings.targetName = (folder.path() / ("OUT" + std::to_string(threads) + ".WAV")).string();
    run->mixThreads = threads;
    EXPECT_EQ(RenderAll(BusySong()), -1);
    return testing::TempFolder::Read(run->settings.targetName);
  }
};

TEST_F(MixingThreadsTest, OneThreadAndManyGiveTheSameFile) {
  const std::vector<uint8_t> one = Render(1);
  ASSERT_GT(one.size(), 100000u);
  // 0 follows the machine and lets the mixer choose block by block.
  for (int threads : {2, 5, 16, 0}) EXPECT_TRUE(Render(threads) == one) << threads << " threads";
}

}  // namespace kmx2::threads

namespace kmx2::threads {

// A block's tracks and fades mixed in one pass on several threads give what
// the tracks mixed one after the other and then MixDecay give on one.
class BlockMixerTest : public ::testing::Test {
 public:
  void SetUp() override {
    for (testing::MixerFixture* f : {&together, &inTurn}) {
      std::vector<int16_t> points(3000);
      for (int n = 0; n < 3000; ++n) points[n] = static_cast<int16_t>((n * 977) % 60000 - 30000);
      f->AddSample16(points);
      f->Loop(1, 100, 2900);
      f->Open(8192);
      f->run->settings.decayLength = 882;
      f->run->settings.interpolationOn[3] = false;  // track 4 reads without interpolation
      f->SetBlockLength(6000);
      for (int t = 1; t <= 3; ++t) f->Voice(t, 1, 10.0 * t + 0.3, 0.37 * t, 200, static_cast<uint8_t>(60 * t));
      f->run->tracks[2].volume = 90;  // a volume ramp
      for (int i = 1; i <= 5; ++i) {
        DecaySlot& slot = f->run->decay.Slot(i);
        slot.track = static_cast<uint8_t>(i);
        slot.sample = 1;
        slot.looped = true;
        slot.position = Real48::FromDouble(500.25 + 97 * i);
        slot.step = Real48::FromDouble(0.21 * i);
        slot.volume = 150;
        slot.pan = static_cast<uint8_t>(40 * i);
        slot.remaining = 700 + 40 * i;
      }
    }
    together.run->mixThreads = 4;
    inTurn.run->mixThreads = 1;
    wanted.fill(false);
    wanted[1] = wanted[2] = wanted[3] = true;
  }

  // The tracks one by one (MixTrack or HoldTrack), then MixDecay borrowing `current`.
  void MixInTurn(bool hold, int current) {
    kmx2::Run& run = *inTurn.run;
    for (int t = 1; t <= 3; ++t) {
      run.loop.currentTrack = static_cast<uint8_t>(t);
      if (hold) {
        HoldTrack(run);
      } else {
        MixTrack(run);
      }
    }
    run.loop.currentTrack = static_cast<uint8_t>(current);
    MixDecay(run);
  }

  void ExpectSame() {
    EXPECT_TRUE(std::equal(inTurn.run->left.data(), inTurn.run->left.data() + 6000, together.run->left.data()));
    EXPECT_TRUE(std::equal(inTurn.run->right.data(), inTurn.run->right.data() + 6000, together.run->right.data()));
    for (int i = 1; i <= kDecaySlots; ++i) {
      uint8_t a[kDecaySlotBytes], b[kDecaySlotBytes];
      StoreDecaySlot(together.run->decay.Slot(i), a);
      StoreDecaySlot(inTurn.run->decay.Slot(i), b);
      EXPECT_EQ(std::memcmp(a, b, kDecaySlotBytes), 0) << "slot " << i;
    }
    for (int t = 0; t <= 4; ++t) {
      std::array<uint8_t, kTrackStateBytes> a{}, b{};
      StoreTrackState(together.run->tracks[t], a.data());
      StoreTrackState(inTurn.run->tracks[t], b.data());
      EXPECT_EQ(a, b) << "track " << t;
    }
  }

  testing::MixerFixture together, inTurn;
  std::array<bool, 33> wanted{};
};

TEST_F(BlockMixerTest, ARowsTracksAndFadesInOnePass) {
  together.run->loop.currentTrack = 3;
  MixBlock(MixPartsOf(*together.run), BlockKind::kRow, 3, wanted);
  MixInTurn(false, 3);
  ExpectSame();
}

TEST_F(BlockMixerTest, TheFadesBorrowTheCurrentTracksInterpolation) {
  // Track 4 reads without interpolation: so do the fades while it is current.
  together.run->loop.currentTrack = 4;
  MixBlock(MixPartsOf(*together.run), BlockKind::kRow, 3, wanted);
  MixInTurn(false, 4);
  ExpectSame();
}

TEST_F(BlockMixerTest, ATickDelayBlockHoldsEveryTrackOfThePattern) {
  together.run->loop.currentTrack = 3;
  MixBlock(MixPartsOf(*together.run), BlockKind::kTickDelay, 3, {});
  MixInTurn(true, 3);
  ExpectSame();
}

}  // namespace kmx2::threads
