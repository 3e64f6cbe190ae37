#include "mixer/track_mixing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/mixer_fixture.h"

namespace kmx2 {
namespace {

using testing::MixerFixture;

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
  MixTracksOfRow(*f.run, 3, wanted);
  EXPECT_EQ(f.run->loop.currentTrack, 7);
  EXPECT_EQ(Left(f, 4), std::vector<int32_t>(4, 66583567 - 254000));
  EXPECT_EQ(Right(f, 4), std::vector<int32_t>(4, -256000));
  EXPECT_EQ(f.run->tracks[3].position, Real48());  // not wanted: not mixed
  HoldTracksOfBlock(*f.run, 3);
  EXPECT_EQ(f.run->tracks[3].position, Real48(4));
  EXPECT_EQ(f.run->loop.currentTrack, 7);
}

}  // namespace
}  // namespace kmx2
