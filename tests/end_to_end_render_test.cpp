// Whole renders of tiny modules, checked sample by sample against values
// worked out from the mixing rules. At 8000 Hz a sample of frequency 8000
// plays note 37 with a step of exactly 1.0 and note 25 with 0.5, so the
// positions are exact; a rendered row at 32 ticks has Round(8000 / 33 * 4) =
// 970 frames, a fade 8000 div 50 = 160 + 1 frames. Track 1 starts panned
// fully right, so the left channel stays 0 and the right one carries
// (s * 255 * volume) div 32, normalised to the song's loudest sum.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/render_fixture.h"

namespace kmx2 {
namespace {

using testing::ModuleBuilder;
using testing::RenderFixture;
using testing::Sample;

constexpr int kRow = 970;
constexpr int kFade = 160;

// Small points with one loud one, so the loudest sum is known: point 123.
std::vector<int16_t> Points(int length) {
  std::vector<int16_t> p(static_cast<size_t>(length));
  for (int i = 0; i < length; ++i) p[static_cast<size_t>(i)] = static_cast<int16_t>((i * 7919) % 2001 - 1000);
  p[123] = 30000;
  return p;
}

int32_t Steady(int32_t s, int volume) { return (s * 255 * volume) / 32; }

// The block writer's conversion with the factor of the loudest sum.
std::vector<int16_t> Normalised(const std::vector<int32_t>& sums) {
  int32_t peak = 1;
  for (int32_t x : sums) peak = std::max(peak, x < 0 ? -x : x);
  const Real48 factor = Real48(32767) / Real48(peak);
  std::vector<int16_t> out;
  for (int32_t x : sums) out.push_back(static_cast<int16_t>(Trunc(Real48(x) * factor)));
  return out;
}

class EndToEndRenderTest : public RenderFixture {
 protected:
  EndToEndRenderTest() { SetRate(8000); }

  ModuleBuilder OneTrack(Sample sample, uint16_t rows) {
    ModuleBuilder m;
    m.Tracks(1);
    m.AddSample(std::move(sample.Frequency(8000)));
    m.AddPattern(rows);
    return m;
  }

  // Renders and checks: left all 0, right as expected.
  void ExpectRight(const ModuleBuilder& m, const std::vector<int32_t>& sums) {
    ASSERT_EQ(RenderAll(m), -1);
    const std::vector<int16_t> samples = Samples16();
    const std::vector<int16_t> expected = Normalised(sums);
    ASSERT_EQ(samples.size(), 2 * expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      ASSERT_EQ(samples[2 * i], 0) << "left, frame " << i;
      ASSERT_EQ(samples[2 * i + 1], expected[i]) << "right, frame " << i;
    }
  }
};

TEST_F(EndToEndRenderTest, ASteadyNote) {
  const std::vector<int16_t> p = Points(2000);
  ModuleBuilder m = OneTrack(Sample::Sixteen(p), 1);
  m.pattern(0).Note(1, 0, 1, 37);
  // The sample's volume 255 becomes 254 when struck.
  std::vector<int32_t> sums;
  for (int i = 0; i < kRow; ++i) sums.push_back(Steady(p[static_cast<size_t>(i)], 254));
  ExpectRight(m, sums);
}

TEST_F(EndToEndRenderTest, ANoteOffHandsTheNoteToAFade) {
  const std::vector<int16_t> p = Points(2000);
  ModuleBuilder m = OneTrack(Sample::Sixteen(p), 2);
  m.pattern(0).Note(1, 0, 1, 37).Put(1, 1, {.note = 255});
  std::vector<int32_t> sums;
  for (int i = 0; i < kRow; ++i) sums.push_back(Steady(p[static_cast<size_t>(i)], 254));
  // Row 2: the track is silent; its note fades from where it stood, with
  // the gain falling from 254 to 0 over 160 frames.
  for (int j = 0; j < kRow; ++j) {
    int32_t x = 0;
    if (j <= kFade) {
      const int32_t s = p[static_cast<size_t>(kRow + j)];
      const Real48 g = (Real48(1) - Real48(kFade - (kFade - j)) / Real48(kFade)) * Real48(254);
      x = Trunc(Real48(s * 255) * g / Real48(32));
    }
    sums.push_back(x);
  }
  ExpectRight(m, sums);
}

TEST_F(EndToEndRenderTest, AVolumeSlideRampsAcrossTheRow) {
  const std::vector<int16_t> p = Points(2000);
  ModuleBuilder m = OneTrack(Sample::Sixteen(p), 1);
  m.pattern(0).Put(1, 0, {.instrument = 1, .note = 37, .volumeEffect = 2, .volumeParam = 100});
  std::vector<int32_t> sums;
  for (int i = 0; i < kRow; ++i) {
    const Real48 x = Real48(i) / Real48(kRow);
    const Real48 g = Real48(154) * x + Real48(254) * (Real48(1) - x);
    sums.push_back(Trunc(Real48(p[static_cast<size_t>(i)] * 255) * g / Real48(32)));
  }
  ExpectRight(m, sums);
}

TEST_F(EndToEndRenderTest, ALoopedSampleCrossesItsSeamInterpolated) {
  // 100 points looped from 20 on, played at half speed: every other frame
  // lies halfway between two points, and past point 99 comes point 20.
  std::vector<int16_t> p(100);
  for (int i = 0; i < 100; ++i) p[static_cast<size_t>(i)] = static_cast<int16_t>((i * 311) % 2001 - 1000);
  p[50] = 20000;
  ModuleBuilder m = OneTrack(Sample::Sixteen(p).Loop(20, 100), 1);
  m.pattern(0).Note(1, 0, 1, 25);
  auto folded = [](int index) { return index < 100 ? index : 20 + (index - 100) % 80; };
  std::vector<int32_t> sums;
  for (int i = 0; i < kRow; ++i) {
    const int a = i / 2;
    int32_t s = p[static_cast<size_t>(folded(a))];
    if (i % 2 == 1) {
      const Real48 half = Real48(1) / Real48(2);
      s = Trunc(Real48(p[static_cast<size_t>(folded(a + 1))]) * half + Real48(s) * half);
    }
    sums.push_back(Steady(s, 254));
  }
  ExpectRight(m, sums);
}

}  // namespace
}  // namespace kmx2
