// /ALBUM with the real binary: three songs of different loudness against
// their single renders. The loudest song's file is its single render; every
// other file is its single render times one ratio of its own, within one
// step; the album's loudest sample is at the peak level. With one module
// /ALBUM is refused before anything is written.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/process.h"
#include "e2e/signal_run.h"
#include "support/module_builder.h"

namespace kmx2::e2e {
namespace {

using kmx2::testing::ModuleBuilder;
using kmx2::testing::Sample;

const Environment kEnglish = {{"LC_ALL", "C"}};

// One track of a sine at `amplitude`: the songs differ in loudness before
// any normalisation.
ModuleBuilder SineSong(int amplitude, uint8_t note, size_t orders = 2) {
  ModuleBuilder m;
  m.Tracks(1);
  m.AddSample(Sample::Sine16(2000, 40.0, amplitude).Loop(0, 2000));
  auto& p = m.AddPattern(64);
  for (uint16_t row = 0; row < 64; row += 8) p.Note(1, row, 1, static_cast<uint8_t>(note + row / 8), 64);
  m.Orders(std::vector<uint16_t>(orders, 0));
  return m;
}

std::vector<int16_t> Samples(const std::string& wav) {
  std::vector<int16_t> samples;
  for (size_t i = 44; i + 1 < wav.size(); i += 2) {
    samples.push_back(static_cast<int16_t>(static_cast<uint8_t>(wav[i]) | static_cast<uint8_t>(wav[i + 1]) << 8));
  }
  return samples;
}

int LoudestSample(const std::vector<int16_t>& samples) {
  int loudest = 0;
  for (int16_t s : samples) loudest = std::max(loudest, std::abs(static_cast<int>(s)));
  return loudest;
}

// True when one ratio r in (0, 1] takes every single sample to the album's
// within one step: |album - single x r| < 1 for all of them, the ratios each
// pair allows having a common point.
bool OneRatioWithinAStep(const std::vector<int16_t>& single, const std::vector<int16_t>& album) {
  if (single.size() != album.size()) return false;
  double low = 0, high = 1.0;
  for (size_t i = 0; i < single.size(); ++i) {
    const double s = single[i], a = album[i];
    if (s == 0) {
      if (a != 0) return false;
      continue;
    }
    const double r1 = (a - 1) / s, r2 = (a + 1) / s;
    low = std::max(low, std::min(r1, r2));
    high = std::min(high, std::max(r1, r2));
  }
  return low < high;
}

TEST(Kmx2Album, EveryFileIsItsSingleRenderTimesItsOwnRatio) {
  const std::vector<std::pair<std::string, ModuleBuilder>> songs = {
      {"quiet.dmf", SineSong(6000, 37)}, {"loud.dmf", SineSong(30000, 45)}, {"middle.dmf", SineSong(15000, 30)}};
  const std::vector<std::string> options = {"/HZ=22050", "/PEAK=-1"};
  std::vector<std::vector<int16_t>> singles;
  for (const auto& [name, song] : songs) {
    TempFolder alone;
    song.Save(alone.path() / name);
    std::vector<std::string> args = options;
    args.insert(args.end(), {"/BATCH", name});
    ASSERT_EQ(RunKmx2(args, alone.path()).exitCode, 0);
    singles.push_back(Samples(ReadFile(alone.path() / (fs::path(name).stem().string() + ".wav"))));
  }
  // Two at a time: a song waiting for the album's scale leaves its place to the third.
  TempFolder folder;
  for (const auto& [name, song] : songs) song.Save(folder.path() / name);
  std::vector<std::string> args = options;
  args.insert(args.end(), {"/BATCH", "/ALBUM", "/JOBS=2", "quiet.dmf", "loud.dmf", "middle.dmf"});
  const Outcome o = RunKmx2(args, folder.path(), "", std::chrono::seconds(300), kEnglish);
  ASSERT_EQ(o.exitCode, 0) << o.out << o.err;

  int albumLoudest = 0;
  for (size_t k = 0; k < songs.size(); ++k) {
    SCOPED_TRACE(songs[k].first);
    const std::vector<int16_t> album = Samples(ReadFile(folder.path() / (fs::path(songs[k].first).stem().string() + ".wav")));
    EXPECT_EQ(LoudestSample(singles[k]), 29204);
    EXPECT_TRUE(OneRatioWithinAStep(singles[k], album));
    albumLoudest = std::max(albumLoudest, LoudestSample(album));
    if (k == 1) {
      EXPECT_EQ(album, singles[k]);  // the loudest song sets the scale
    } else {
      EXPECT_LT(LoudestSample(album), 29204 * 3 / 4);
    }
  }
  EXPECT_EQ(albumLoudest, 29204);
  EXPECT_NE(o.out.find("Finished \"quiet.wav\": "), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("16-bit stereo, album scale of 3 songs at peak -1.0 dBFS, took"), std::string::npos) << o.out;
}

TEST(Kmx2Album, OneModuleIsRefusedBeforeAnythingIsWritten) {
  // Named alone, or the one module of a folder.
  for (const char* name : {"alone.dmf", "mods/"}) {
    SCOPED_TRACE(name);
    TempFolder folder;
    fs::create_directories(folder.path() / "mods");
    SineSong(20000, 40).Save(folder.path() / "alone.dmf");
    SineSong(20000, 40).Save(folder.path() / "mods/alone.dmf");
    const Outcome o = RunKmx2({"/BATCH", "/ALBUM", name}, folder.path(), "", std::chrono::seconds(60), kEnglish);
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_NE(o.err.find("\"/ALBUM\" needs two or more modules in one call"), std::string::npos) << o.err;
    EXPECT_FALSE(fs::exists(folder.path() / "alone.wav"));
  }
}

// An album call interrupted by a signal leaves a state file per song; resumed
// together they give the very files of the call that was not interrupted.
// One of them resumed alone is refused in batch mode (the album's scale needs
// all of them), and takes its own scale with /OWNSCALE: its single render.
TEST(Kmx2Album, StateFilesResumedTogetherGiveTheAlbumAndOneAloneItsOwnScale) {
  const std::vector<std::pair<std::string, ModuleBuilder>> songs = {
      {"one.dmf", SineSong(8000, 37, 200)}, {"two.dmf", SineSong(24000, 45, 200)}, {"three.dmf", SineSong(16000, 30, 200)}};
  const std::vector<std::string> call = {"/HZ=11025", "/MONO", "/BATCH", "/ALBUM", "one.dmf", "two.dmf", "three.dmf"};
  TempFolder whole;
  for (const auto& [name, song] : songs) song.Save(whole.path() / name);
  ASSERT_EQ(RunKmx2(call, whole.path()).exitCode, 0);

  TempFolder folder;
  for (const auto& [name, song] : songs) song.Save(folder.path() / name);
  const SignalledRun run = RunWithSignals(folder.path(), call, {SIGTERM}, std::chrono::microseconds(0), kEnglish);
  ASSERT_TRUE(run.sent && WIFEXITED(run.status)) << run.err;
  ASSERT_EQ(WEXITSTATUS(run.status), 128 + SIGTERM) << run.err;
  // A song not started when the signal came has no state file: it is
  // given as its module, with the call's options, beside the others' state files.
  std::vector<std::string> again = {"/HZ=11025", "/MONO", "/BATCH", "/ALBUM"};
  std::string aloneFrom;
  for (const char* base : {"one", "two", "three"}) {
    const bool kept = fs::exists(folder.path() / (std::string(base) + ".kmx"));
    // No song of an album finishes before all of them have their scale.
    EXPECT_FALSE(fs::exists(folder.path() / (std::string(base) + ".wav"))) << base;
    again.push_back(std::string(base) + (kept ? ".kmx" : ".dmf"));
    if (kept && aloneFrom.empty()) aloneFrom = again.back();
  }
  ASSERT_FALSE(aloneFrom.empty());
  fs::copy_file(folder.path() / aloneFrom, folder.path() / "alone.kmx");

  const Outcome resumed = RunKmx2(again, folder.path(), "", std::chrono::seconds(300), kEnglish);
  ASSERT_EQ(resumed.exitCode, 0) << resumed.out << resumed.err;
  for (const char* wav : {"one.wav", "two.wav", "three.wav"}) {
    EXPECT_TRUE(ReadFile(folder.path() / wav) == ReadFile(whole.path() / wav)) << wav;
  }
  EXPECT_NE(resumed.out.find("album scale of 3 songs"), std::string::npos) << resumed.out;

  const std::string aloneWav = fs::path(aloneFrom).stem().string() + ".wav";
  fs::remove(folder.path() / aloneWav);
  const Outcome refused = RunKmx2({"/BATCH", "/C:alone.kmx"}, folder.path(), "", std::chrono::seconds(60), kEnglish);
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("\"alone.kmx\" is one song of an album: the album's scale needs the state files of all"),
            std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find("/OWNSCALE goes on with this song's own scale."), std::string::npos) << refused.err;
  EXPECT_TRUE(fs::exists(folder.path() / "alone.kmx"));
  EXPECT_FALSE(fs::exists(folder.path() / aloneWav));

  const Outcome own = RunKmx2({"/BATCH", "/OWNSCALE", "/C:alone.kmx"}, folder.path(), "", std::chrono::seconds(60), kEnglish);
  ASSERT_EQ(own.exitCode, 0) << own.err;
  TempFolder single;
  for (const auto& [name, song] : songs) song.Save(single.path() / name);
  const std::string module = fs::path(aloneFrom).stem().string() + ".dmf";
  ASSERT_EQ(RunKmx2({"/HZ=11025", "/MONO", "/BATCH", module}, single.path()).exitCode, 0);
  EXPECT_TRUE(ReadFile(folder.path() / aloneWav) == ReadFile(single.path() / aloneWav));
  EXPECT_EQ(own.out.find("album scale"), std::string::npos) << own.out;
}

}  // namespace
}  // namespace kmx2::e2e
