// Renders with /PEAK, /MUTE and /SOLO: the loudest sample lands exactly on
// the level asked for, and a mix without some tracks is the render of the
// song those tracks never played in, normalised as a mix of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "output/peak_target.h"
#include "support/render_fixture.h"
#include "support/sample_values.h"

namespace kmx2 {
namespace {

using testing::ModuleBuilder;
using testing::RenderFixture;
using testing::Sample;
using testing::TempFolder;
using Bytes = std::vector<uint8_t>;

// Two tracks growing louder row by row (so that the compensation pass has
// early blocks to do), the second ended at row 2 and left to fade.
ModuleBuilder TwoTracks(bool first = true, bool second = true) {
  ModuleBuilder m;
  m.Tracks(2);
  m.AddSample(Sample::Sine16(4000, 37.0, 30000).Loop(0, 4000));
  m.AddSample(Sample::Square8(3000, 23.0, 100).Loop(0, 3000));
  auto& p = m.AddPattern(6).Beat(4);
  const uint8_t volumes[] = {20, 60, 120, 200, 255, 90};
  for (uint16_t row = 0; row < 6; ++row) {
    if (first) p.Put(1, row, {.instrument = row == 0 ? uint8_t{1} : uint8_t{0}, .note = row == 0 ? uint8_t{49} : uint8_t{0}, .volume = volumes[row]});
  }
  if (second) {
    p.Put(2, 0, {.instrument = 2, .note = 40, .volume = 250});
    p.Put(2, 2, {.note = 255});  // note off: a fade
  }
  return m;
}

using Format = testing::SampleFormat;
constexpr const auto& kFormats = testing::kSampleFormats;

class LevelsRenderTest : public RenderFixture {
 protected:
  Bytes Render(const ModuleBuilder& m, const Format& f, const LevelOptions& levels = {}) {
    run = std::make_unique<kmx2::Run>(host);
    SetUpSettings();
    SetRate(8000, 5);
    run->settings.stereo = f.stereo;
    run->settings.eightBit = f.eightBit;
    run->settings.levels = levels;
    EXPECT_EQ(RenderAll(m), -1);
    return TempFolder::Read(folder.path() / "OUT.WAV");
  }
};

std::vector<int32_t> Values(const Bytes& wav, bool eightBit) { return testing::SignedSamples(wav, eightBit); }

int32_t Loudest(const std::vector<int32_t>& values) {
  int32_t most = 0;
  for (int32_t x : values) most = std::max(most, std::abs(x));
  return most;
}

TEST_F(LevelsRenderTest, TheLoudestSampleLandsOnThePeakLevel) {
  const ModuleBuilder song = TwoTracks();
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.name);
    const std::vector<int32_t> full = Values(Render(song, f), f.eightBit);
    const int32_t fullScale = f.eightBit ? 127 : 32767;
    ASSERT_EQ(Loudest(full), fullScale);
    for (const int32_t tenths : {-1, -5, -10, -30, -60, -119, -200}) {
      SCOPED_TRACE(tenths);
      LevelOptions levels;
      levels.peakTenths = tenths;
      const Bytes wav = Render(song, f, levels);
      const std::vector<int32_t> quiet = Values(wav, f.eightBit);
      ASSERT_EQ(quiet.size(), full.size());
      const int32_t target = PeakTargetSample(tenths, f.eightBit);
      EXPECT_EQ(Loudest(quiet), target);
      // Only the final scale moved: each sample is the full-scale one times
      // target / full scale, within the steps of the two truncations.
      const double ratio = static_cast<double>(target) / fullScale;
      for (size_t i = 0; i < full.size(); ++i) {
        ASSERT_LE(std::abs(quiet[i] - full[i] * ratio), 2.0) << "sample " << i;
      }
    }
  }
  // -1 dB: the figures the option is known by.
  LevelOptions minusOne;
  minusOne.peakTenths = -10;
  EXPECT_EQ(Loudest(Values(Render(song, kFormats[0], minusOne), false)), 29204);
  EXPECT_EQ(Loudest(Values(Render(song, kFormats[1], minusOne), true)), 113);
}

TEST_F(LevelsRenderTest, AMixWithoutTracksIsTheSongWithoutThem) {
  const ModuleBuilder both = TwoTracks();
  const ModuleBuilder firstOnly = TwoTracks(true, false);
  const ModuleBuilder secondOnly = TwoTracks(false, true);
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.name);
    const Bytes withoutSecond = Render(firstOnly, f);
    const Bytes withoutFirst = Render(secondOnly, f);
    ASSERT_NE(withoutSecond, withoutFirst);
    ASSERT_NE(withoutSecond, Render(both, f));
    struct Mute {
      const char* name;
      std::vector<int> muted, soloed;
      const Bytes& expected;
    };
    const Mute mutes[] = {
        {"/MUTE=2", {2}, {}, withoutSecond},
        {"/SOLO=1", {}, {1}, withoutSecond},
        {"/MUTE=1", {1}, {}, withoutFirst},
        {"/SOLO=2,3", {}, {2, 3}, withoutFirst},
        {"/MUTE=1 /SOLO=2", {1}, {2}, withoutFirst},
    };
    for (const Mute& m : mutes) {
      SCOPED_TRACE(m.name);
      LevelOptions levels;
      for (int t : m.muted) levels.muted[static_cast<size_t>(t - 1)] = true;
      for (int t : m.soloed) levels.soloed[static_cast<size_t>(t - 1)] = true;
      levels.soloGiven = !m.soloed.empty();
      EXPECT_EQ(Render(both, f, levels), m.expected);
    }
  }
}

}  // namespace
}  // namespace kmx2
