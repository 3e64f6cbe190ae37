// Renders with /STEMS: a file per track beside the mix, each of the mix's
// length and scale, so that the stems add up to the mix; a silent track
// gets no file and is named; the mix keeps its bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "control/stem_render.h"
#include "support/language.h"
#include "support/render_fixture.h"
#include "support/sample_values.h"

namespace kmx2 {
namespace {

using testing::ModuleBuilder;
using testing::RenderFixture;
using testing::Sample;
using testing::TempFolder;
using Bytes = std::vector<uint8_t>;

// Four tracks, the third silent throughout: the first grows louder row by
// row (the compensation pass has early blocks to do), the second ends at
// row 2 and fades, the fourth plays against the first.
ModuleBuilder FourTracks() {
  ModuleBuilder m;
  m.Tracks(4);
  m.AddSample(Sample::Sine16(4000, 37.0, 30000).Loop(0, 4000));
  m.AddSample(Sample::Square8(3000, 23.0, 100).Loop(0, 3000));
  auto& p = m.AddPattern(8).Beat(4);
  const uint8_t volumes[] = {20, 60, 120, 200, 255, 90, 250, 255};
  for (uint16_t row = 0; row < 8; ++row) {
    p.Put(1, row, {.instrument = row == 0 ? uint8_t{1} : uint8_t{0}, .note = row == 0 ? uint8_t{49} : uint8_t{0}, .volume = volumes[row]});
  }
  p.Put(2, 0, {.instrument = 2, .note = 40, .volume = 250});
  p.Put(2, 2, {.note = 255});  // note off: a fade
  p.Put(4, 1, {.instrument = 1, .note = 52, .volume = 230});
  return m;
}

using Format = testing::SampleFormat;
constexpr const auto& kFormats = testing::kSampleFormats;

std::vector<int32_t> Values(const Bytes& wav, bool eightBit) { return testing::SignedSamples(wav, eightBit); }

class StemsRenderTest : public RenderFixture {
 protected:
  // A render of the song; returns the mix's bytes.
  Bytes Render(const ModuleBuilder& m, const Format& f, const LevelOptions& levels = {}, int threads = 0) {
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
      if (entry.path().filename() != "SONG.DMF") std::filesystem::remove(entry.path());
    }
    run = std::make_unique<kmx2::Run>(host);
    SetUpSettings();
    SetRate(8000, 5);
    run->settings.stereo = f.stereo;
    run->settings.eightBit = f.eightBit;
    run->settings.levels = levels;
    run->mixThreads = threads;
    EXPECT_EQ(RenderAll(m), -1);
    return TempFolder::Read(folder.path() / "OUT.WAV");
  }

  std::filesystem::path Stem(int track) const {
    return StemName((folder.path() / "OUT.WAV").string(), track, OutputFormat::kWav);
  }
};

TEST_F(StemsRenderTest, TheStemsAddUpToTheMix) {
  const kmx2::testing::ScopedLanguage english("en");
  const ModuleBuilder song = FourTracks();
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.name);
    const Bytes plain = Render(song, f);
    LevelOptions mute2;
    mute2.muted[1] = true;
    const Bytes plainWithout2 = Render(song, f, mute2);
    struct Case {
      const char* name;
      std::vector<int> muted;
      std::vector<int> listed;   // /STEMS=
      std::vector<int> written;  // the stems that sound
      std::vector<int> summed;   // the stems the mix hears
      const Bytes& mix;
      std::string writtenText;
    };
    const Case cases[] = {
        {"/STEMS", {}, {}, {1, 2, 4}, {1, 2, 4}, plain, "1, 2, 4"},
        {"/STEMS /MUTE=2", {2}, {}, {1, 4}, {1, 4}, plainWithout2, "1, 4"},
        // A stem of a muted track is written, but the mix does not hear it.
        {"/STEMS=1-4 /MUTE=2", {2}, {1, 2, 3, 4}, {1, 2, 4}, {1, 4}, plainWithout2, "1, 2, 4"},
    };
    // On the calling thread alone, and on the mixing threads.
    for (const int threads : {1, 0})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (threads == 1 ? ", one thread" : ", threads"));
      LevelOptions levels;
      levels.stemsGiven = true;
      for (int t : c.muted) levels.muted[static_cast<size_t>(t - 1)] = true;
      for (int t : c.listed) levels.stemTracks[static_cast<size_t>(t - 1)] = true;
      const Bytes mix = Render(song, f, levels, threads);
      EXPECT_EQ(mix, c.mix);  // the mix's bytes are those without stems
      const std::vector<int32_t> mixed = Values(mix, f.eightBit);
      std::vector<int64_t> sum(mixed.size(), 0);
      for (int t = 1; t <= 4; ++t) {
        const bool written = std::find(c.written.begin(), c.written.end(), t) != c.written.end();
        ASSERT_EQ(std::filesystem::exists(Stem(t)), written) << "track " << t;
        if (!written) continue;
        const Bytes stem = TempFolder::Read(Stem(t));
        ASSERT_EQ(stem.size(), mix.size()) << "track " << t;
        EXPECT_TRUE(std::equal(stem.begin(), stem.begin() + 44, mix.begin())) << "the mix's header";
        if (std::find(c.summed.begin(), c.summed.end(), t) == c.summed.end()) continue;
        const std::vector<int32_t> values = Values(stem, f.eightBit);
        for (size_t i = 0; i < values.size(); ++i) sum[i] += values[i];
      }
      // Each file is truncated twice (the block's factor, then the pass):
      // less than two steps per file apart, the mix being one of them.
      const int64_t bound = 2 * static_cast<int64_t>(c.summed.size() + 1) - 1;
      int64_t worst = 0;
      for (size_t i = 0; i < mixed.size(); ++i) worst = std::max(worst, std::abs(sum[i] - mixed[i]));
      EXPECT_LE(worst, bound);
      // The finish names the stems and the silent tracks.
      ASSERT_FALSE(host.textLines.empty());
      const std::string& finish = host.textLines.back();
      EXPECT_NE(finish.find("Stems written as \"" + (folder.path() / "OUT.NN.WAV").string() + "\", one per track: " + c.writtenText + "."),
                std::string::npos) << finish;
      EXPECT_NE(finish.find("Silent, so no stem: track 3."), std::string::npos) << finish;
    }
  }
}

}  // namespace
}  // namespace kmx2
