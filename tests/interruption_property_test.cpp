// Interruption must be invisible in the result: a render interrupted at any
// row boundary (or before any block of the compensation pass), left as a
// state file and continued, gives the very bytes of a render that never
// stopped. The song below uses every kind of effect, a tick delay, tempo
// changes in both modes, a pattern with fewer tracks than the song, and a
// long fade so that decay slots are active across row boundaries.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/program_exit.h"
#include "control/render_driver.h"
#include "control/resume.h"
#include "control/run.h"
#include "control/stem_render.h"
#include "platform/key_codes.h"
#include "resume/state_record.h"
#include "support/exit_code.h"
#include "support/fake_host.h"
#include "support/module_builder.h"
#include "support/state_on_disk.h"
#include "support/temp_folder.h"

namespace kmx2 {
namespace {

using testing::Cell;
using testing::FakeHost;
using testing::ExitCodeOf;
using testing::ModuleBuilder;
using testing::Sample;
using testing::TempFolder;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

ModuleBuilder EveryEffectSong() {
  ModuleBuilder m;
  m.SongName("INTERRUPTIONS").Tracks(4).Orders({0, 1, 0});
  m.AddSample(Sample::Sine8(2000, 40.0).Loop(100, 1900));
  m.AddSample(Sample::Sine16(3000, 25.0, 20000).Frequency(11025));
  m.AddSample(Sample::Square16(1500, 30.0, 15000).Loop(0, 1500).Volume(180));
  m.AddSample(Sample::Square8(800, 16.0, 100).Frequency(16000));

  auto& p0 = m.AddPattern(8).Beat(4);
  p0.Global(0, 1, 40);  // ticks
  // Quiet at first, so that the compensation pass has several blocks to do.
  p0.Put(1, 0, {.instrument = 1, .note = 49, .volume = 30});
  p0.Put(2, 0, {.instrument = 2, .note = 37, .volume = 20, .noteEffect = 8, .noteParam = 0x23});
  p0.Put(3, 0, {.instrument = 3, .note = 61, .volume = 20, .volumeEffect = 7, .volumeParam = 64});
  p0.Put(4, 0, {.instrument = 4, .note = 40, .volume = 10, .instrumentEffect = 4, .instrumentParam = 0x40});
  p0.Put(1, 1, {.noteEffect = 4, .noteParam = 0x10});
  p0.Put(2, 1, {.volumeEffect = 1, .volumeParam = 20});
  p0.Put(3, 1, {.noteEffect = 3, .noteParam = 0x47});
  p0.Put(4, 1, {.instrumentEffect = 5, .instrumentParam = 0x3F});
  p0.Global(2, 4, 0x23);  // tick delay: two full blocks and 3/16
  p0.Put(1, 2, {.instrument = 2, .note = 52});
  p0.Put(2, 2, {.noteEffect = 9, .noteParam = 0x12, .volumeEffect = 4, .volumeParam = 0x31});
  p0.Put(3, 2, {.volumeEffect = 10, .volumeParam = 0x21});
  p0.Put(4, 2, {.instrumentEffect = 6, .instrumentParam = 2});
  p0.Put(1, 3, {.note = 128 + 60, .noteEffect = 6, .noteParam = 0x20});
  p0.Put(2, 3, {.volumeEffect = 3, .volumeParam = 0x31});
  p0.Put(3, 3, {.noteEffect = 11, .noteParam = 0x31});
  p0.Put(4, 3, {.instrumentEffect = 10});
  p0.Global(4, 6, 8);  // speed up
  p0.Put(1, 4, {.note = 255});
  p0.Put(2, 4, {.instrumentEffect = 2});
  p0.Put(3, 4, {.noteEffect = 12, .noteParam = 0x80});
  p0.Put(4, 4, {.volumeEffect = 5, .volumeParam = 0x22});
  p0.Put(1, 5, {.instrument = 3, .note = 45, .noteEffect = 1, .noteParam = 0x08});
  p0.Put(2, 5, {.instrumentEffect = 3});
  p0.Put(3, 5, {.instrument = 1, .note = 50, .volumeEffect = 8, .volumeParam = 30});
  p0.Put(4, 5, {.noteEffect = 10, .noteParam = 0x11, .volumeEffect = 6, .volumeParam = 0x13});
  p0.Global(6, 2, 150);  // BPM mode
  p0.Put(1, 6, {.noteEffect = 7, .noteParam = 0x30});
  p0.Put(2, 6, {.volumeEffect = 2, .volumeParam = 40});
  p0.Put(3, 6, {.volumeEffect = 9, .volumeParam = 50});
  p0.Put(4, 6, {.instrumentEffect = 1});
  p0.Global(7, 7, 20);  // speed down
  p0.Put(1, 7, {.noteEffect = 5, .noteParam = 0x08});
  p0.Put(2, 7, {.instrumentEffect = 7, .instrumentParam = 1});
  p0.Put(3, 7, {.instrument = 2, .note = 55});
  p0.Put(4, 7, {.instrument = 3, .note = 49});

  // Two tracks only: tracks 3 and 4 fall silent at row 0, their notes fade.
  auto& p1 = m.AddPattern(6).Beat(3).StoredTracks(2);
  p1.Put(1, 0, {.instrument = 1, .note = 49});
  p1.Put(2, 0, {.note = 61});
  p1.Global(1, 4, 0x10);
  p1.Put(1, 1, {.instrumentEffect = 8, .instrumentParam = 3});
  p1.Put(2, 1, {.instrumentEffect = 9});
  p1.Global(2, 3, 2);  // a beat of its own from row 2 on (BPM mode)
  p1.Put(1, 2, {.noteEffect = 8, .noteParam = 0x41});
  p1.Put(2, 3, {.instrument = 2, .note = 40, .volume = 100});
  p1.Global(4, 4, 0x01);
  p1.Put(1, 5, {.note = 255});
  return m;
}

// Rows per order entry of the song above.
constexpr int kRowsOfEntry[] = {8, 6, 8};
constexpr int kRows = 8 + 6 + 8;

struct Format {
  const char* name;
  bool stereo;
  bool eightBit;
};
constexpr Format kFormats[] = {{"stereo 16-bit", true, false}, {"mono 8-bit", false, true}};


class InterruptionPropertyTest : public ::testing::Test {
 protected:
  InterruptionPropertyTest() { EveryEffectSong().Save("SONG.DMF"); }

  // "KMX2 SONG.DMF /BATCH /HZ=11025 /SDECTIME=2" in the chosen format: a fade
  // of 5512 frames outlasts several rows.
  void NewRenderSettings(kmx2::Run& run, const Format& format) const {
    Settings& s = run.settings;
    s.interactive = false;
    s.moduleName = "SONG.DMF";
    s.targetName = "SONG.WAV";
    s.stateName = "SONG.KMX";
    s.sampleRate = 11025;
    s.rateDiv80 = 11025 / 80;
    s.decayTime = 2;
    s.decayLength = 11025 / 2;
    s.stereo = format.stereo;
    s.eightBit = format.eightBit;
    s.levels = levels;
  }
  // "KMX2 /C:SONG.KMX /BATCH": everything else comes from the state file.
  static void ResumeSettings(kmx2::Run& run) {
    run.settings.interactive = false;
    run.settings.continueMode = true;
    run.settings.moduleName = "SONG.KMX";
  }

  Bytes RenderWhole(const Format& format) {
    FakeHost host;
    host.terminal = false;
    auto run = std::make_unique<kmx2::Run>(host);
    NewRenderSettings(*run, format);
    EXPECT_EQ(ExitCodeOf([&] { RenderNew(*run); }), -1);
    Bytes wav = TempFolder::Read("SONG.WAV");
    fs::remove("SONG.WAV");
    return wav;
  }

  // Runs a render (or a resume) on `host` until it ends; the exit code.
  int Render(FakeHost& host, const Format& format) {
    auto run = std::make_unique<kmx2::Run>(host);
    NewRenderSettings(*run, format);
    return ExitCodeOf([&] { RenderNew(*run); });
  }
  int Resume(FakeHost& host) {
    auto run = std::make_unique<kmx2::Run>(host);
    ResumeSettings(*run);
    return ExitCodeOf([&] { ResumeRun(*run); });
  }

  static SavedState StateOnDisk() { return testing::StateOnDisk("SONG.KMX"); }

  // Finishes a state file and hands back the finished WAV.
  Bytes ResumeToTheEnd() {
    FakeHost host;
    host.terminal = false;
    EXPECT_EQ(Resume(host), -1);
    EXPECT_FALSE(fs::exists("SONG.KMX"));
    Bytes wav = TempFolder::Read("SONG.WAV");
    fs::remove("SONG.WAV");
    return wav;
  }

  static int GlobalRow(const SavedState& saved) {
    int row = saved.currentRow;
    for (int entry = 0; entry + 1 < saved.orderPosition; ++entry) row += kRowsOfEntry[entry];
    return row;
  }

  static void ExpectSavedAt(const SavedState& saved, int globalRow) {
    int entry = 0, row = globalRow;
    while (row >= kRowsOfEntry[entry]) row -= kRowsOfEntry[entry++];
    EXPECT_EQ(saved.phase, kRenderPhase);
    EXPECT_EQ(saved.orderPosition, entry + 1);
    EXPECT_EQ(saved.currentRow, row);
  }

  TempFolder folder;
  LevelOptions levels;  // /PEAK, /MUTE, /SOLO of the new render
};

TEST_F(InterruptionPropertyTest, ASignalBeforeAnyRowThenResumingGivesTheSameFile) {
  for (const Format& format : kFormats) {
    SCOPED_TRACE(format.name);
    const Bytes whole = RenderWhole(format);
    ASSERT_GT(whole.size(), 44u);
    // The row loop polls keys and signals once per row: a signal that comes
    // with poll k is taken at the boundary before row k or k - 1, whichever
    // the loop reaches first. Every boundary must be met.
    std::vector<bool> met(kRows, false);
    for (int k = 0; k <= kRows; ++k) {
      SCOPED_TRACE("a signal from poll " + std::to_string(k));
      FakeHost host;
      host.terminal = false;
      host.signalAtPoll = k;
      host.signal = SIGTERM;
      ASSERT_EQ(Render(host, format), 128 + SIGTERM);
      const SavedState saved = StateOnDisk();
      if (saved.phase == kRenderPhase) met[static_cast<size_t>(GlobalRow(saved))] = true;
      ASSERT_EQ(ResumeToTheEnd(), whole);
    }
    for (int row = 0; row < kRows; ++row) EXPECT_TRUE(met[static_cast<size_t>(row)]) << "row " << row;
  }
}

TEST_F(InterruptionPropertyTest, EscAndOneBeforeARowThenResumingGivesTheSameFile) {
  const Format& format = kFormats[0];
  const Bytes whole = RenderWhole(format);
  int first = 0;
  for (int entry = 0; entry < 3; ++entry) {
    // Esc read in a row opens the menu at the next row of the same pattern.
    for (int row = 1; row < kRowsOfEntry[entry]; ++row) {
      const int k = first + row;
      SCOPED_TRACE("Esc in row " + std::to_string(k - 1));
      FakeHost host;
      host.terminal = false;
      host.AddKeyAtPoll(k - 1, kKeyEsc);
      host.AddKey('1');
      ASSERT_EQ(Render(host, format), 0);
      ExpectSavedAt(StateOnDisk(), k);
      ASSERT_EQ(ResumeToTheEnd(), whole);
    }
    first += kRowsOfEntry[entry];
  }
}

TEST_F(InterruptionPropertyTest, InterruptingTwiceGivesTheSameFile) {
  const Format& format = kFormats[0];
  const Bytes whole = RenderWhole(format);
  const int pairs[][2] = {{0, 1}, {3, 9}, {7, 8}, {9, 20}, {14, 15}};
  for (const auto& pair : pairs) {
    SCOPED_TRACE("rows " + std::to_string(pair[0]) + " and " + std::to_string(pair[1]));
    FakeHost first;
    first.terminal = false;
    first.signalAtPoll = pair[0];
    first.signal = SIGINT;
    ASSERT_EQ(Render(first, format), 128 + SIGINT);
    const int firstRow = GlobalRow(StateOnDisk());

    // The resumed render starts at the saved row: its polls count from there.
    FakeHost second;
    second.terminal = false;
    second.signalAtPoll = pair[1] - firstRow + 1;
    second.signal = SIGHUP;
    ASSERT_EQ(Resume(second), 128 + SIGHUP);
    const int secondRow = GlobalRow(StateOnDisk());
    EXPECT_GT(secondRow, firstRow);
    ASSERT_EQ(ResumeToTheEnd(), whole);
  }
}

TEST_F(InterruptionPropertyTest, InterruptingTheCompensationPassGivesTheSameFile) {
  for (const Format& format : kFormats) {
    SCOPED_TRACE(format.name);
    const Bytes whole = RenderWhole(format);
    // The pass polls once before each block it rescales, after the rows' polls.
    int lastCompensated = -1;
    for (int block = 0; block <= lastCompensated || block == 0; ++block) {
      SCOPED_TRACE("Esc before block " + std::to_string(block));
      FakeHost host;
      host.terminal = false;
      host.AddKeyAtPoll(kRows + block, kKeyEsc);
      host.AddKey('1');
      const int code = Render(host, format);
      ASSERT_EQ(code, 0);
      const SavedState saved = StateOnDisk();
      ASSERT_EQ(saved.phase, kCompensationPhase);
      EXPECT_EQ(saved.compensateIndex, block);
      lastCompensated = saved.lastCompensated;
      ASSERT_EQ(ResumeToTheEnd(), whole);
    }
    EXPECT_GE(lastCompensated, 3) << "a pass with several blocks";
  }
}

TEST_F(InterruptionPropertyTest, ARenderAndThenItsCompensationInterruptedGiveTheSameFile) {
  const Format& format = kFormats[0];
  const Bytes whole = RenderWhole(format);
  FakeHost first;
  first.terminal = false;
  first.signalAtPoll = 5;
  first.signal = SIGTERM;
  ASSERT_EQ(Render(first, format), 128 + SIGTERM);
  const int firstRow = GlobalRow(StateOnDisk());

  // The resumed rows poll once each; the pass's second block comes next.
  FakeHost second;
  second.terminal = false;
  second.AddKeyAtPoll(kRows - firstRow + 1, kKeyEsc);
  second.AddKey('1');
  ASSERT_EQ(Resume(second), 0);
  const SavedState saved = StateOnDisk();
  ASSERT_EQ(saved.phase, kCompensationPhase);
  EXPECT_EQ(saved.compensateIndex, 1);
  ASSERT_EQ(ResumeToTheEnd(), whole);
}

// A file replaced is overwritten in place: whatever its old length, the
// finished file and a state file left by a signal are the very bytes made
// where no file was before.
TEST_F(InterruptionPropertyTest, AReplacedFileOfAnyLengthLeavesTheSameFiles) {
  const Format& format = kFormats[0];
  const Bytes whole = RenderWhole(format);
  const auto interrupted = [&](int poll) {
    FakeHost host;
    host.terminal = false;
    host.signalAtPoll = poll;
    host.signal = SIGTERM;
    EXPECT_EQ(Render(host, format), 128 + SIGTERM);
    Bytes state = TempFolder::Read("SONG.KMX");
    fs::remove("SONG.KMX");
    return state;
  };
  const Bytes early = interrupted(1);
  const Bytes late = interrupted(kRows - 2);
  for (const size_t oldLength : {whole.size() * 3, whole.size(), whole.size() / 2, size_t{12}}) {
    SCOPED_TRACE("an old WAV file of " + std::to_string(oldLength) + " bytes");
    const auto writeOld = [oldLength] {
      Bytes old(oldLength, 0xA5);
      const char head[] = "RIFF\xA5\xA5\xA5\xA5WAVE";
      std::copy(head, head + 12, old.begin());
      TempFolder::Write("SONG.WAV", old);
    };
    writeOld();
    EXPECT_EQ(RenderWhole(format), whole);
    writeOld();
    EXPECT_EQ(interrupted(1), early);
    writeOld();
    EXPECT_EQ(interrupted(kRows - 2), late);
  }
}

// A render with /PEAK, /MUTE or /SOLO keeps them in its state file: resumed
// from a row or from a block of the compensation pass, it gives the very
// bytes of the render that never stopped, not those of the full mix.
TEST_F(InterruptionPropertyTest, LevelOptionsSurviveInterruptAndResume) {
  struct Levels {
    const char* name;
    int32_t peakTenths;
    std::vector<int> muted, soloed;
  };
  const Levels cases[] = {{"/PEAK=-1", -10, {}, {}}, {"/PEAK=-6 /MUTE=2", -60, {2}, {}}, {"/SOLO=1,3", 0, {}, {1, 3}}};
  for (const Format& format : kFormats) {
    levels = LevelOptions{};
    const Bytes fullScale = RenderWhole(format);
    for (const Levels& c : cases) {
      SCOPED_TRACE(std::string(format.name) + ", " + c.name);
      levels = LevelOptions{};
      levels.peakTenths = c.peakTenths;
      for (int t : c.muted) levels.muted[static_cast<size_t>(t - 1)] = true;
      for (int t : c.soloed) levels.soloed[static_cast<size_t>(t - 1)] = true;
      levels.soloGiven = !c.soloed.empty();
      const Bytes whole = RenderWhole(format);
      ASSERT_NE(whole, fullScale);
      for (int k = 0; k <= kRows; k += 4) {
        SCOPED_TRACE("a signal from poll " + std::to_string(k));
        FakeHost host;
        host.terminal = false;
        host.signalAtPoll = k;
        host.signal = SIGTERM;
        ASSERT_EQ(Render(host, format), 128 + SIGTERM);
        const SavedState saved = StateOnDisk();
        EXPECT_EQ(saved.peakTenths, c.peakTenths);
        EXPECT_EQ(saved.silenced, levels.Silenced());
        ASSERT_EQ(ResumeToTheEnd(), whole);
      }
      for (int block : {0, 2}) {
        SCOPED_TRACE("Esc before block " + std::to_string(block));
        FakeHost host;
        host.terminal = false;
        host.AddKeyAtPoll(kRows + block, kKeyEsc);
        host.AddKey('1');
        ASSERT_EQ(Render(host, format), 0);
        const SavedState saved = StateOnDisk();
        ASSERT_EQ(saved.phase, kCompensationPhase);
        EXPECT_EQ(saved.peakTenths, c.peakTenths);
        ASSERT_EQ(ResumeToTheEnd(), whole);
      }
    }
  }
}

// Every file of a render with /STEMS: the mix, then the stems of tracks 1
// to 4 that were written ("" for one that is not), each taken away.
std::vector<Bytes> TakeStemRender() {
  std::vector<Bytes> files;
  for (int t = 0; t <= 4; ++t) {
    const std::string name = t == 0 ? "SONG.WAV" : StemName("SONG.WAV", t, OutputFormat::kWav);
    files.push_back(fs::exists(name) ? TempFolder::Read(name) : Bytes{});
    fs::remove(name);
  }
  return files;
}

// A render with /STEMS keeps its stems in its state file: resumed from a
// row or a block of the pass, the mix and every stem are the very bytes of
// the render that never stopped.
TEST_F(InterruptionPropertyTest, StemsSurviveInterruptAndResume) {
  for (const Format& format : kFormats) {
    SCOPED_TRACE(format.name);
    levels = LevelOptions{};
    levels.stemsGiven = true;
    levels.muted[1] = true;  // its stem is left out, the mix does not hear it
    FakeHost whole;
    whole.terminal = false;
    ASSERT_EQ(Render(whole, format), -1);
    const std::vector<Bytes> expected = TakeStemRender();
    ASSERT_TRUE(expected[2].empty());
    ASSERT_EQ(expected[1].size(), expected[0].size());
    const auto resumed = [&] {
      FakeHost host;
      host.terminal = false;
      EXPECT_EQ(Resume(host), -1);
      return TakeStemRender();
    };
    for (int k = 0; k <= kRows; k += 3) {
      SCOPED_TRACE("a signal from poll " + std::to_string(k));
      FakeHost host;
      host.terminal = false;
      host.signalAtPoll = k;
      host.signal = SIGTERM;
      ASSERT_EQ(Render(host, format), 128 + SIGTERM);
      const SavedState saved = StateOnDisk();
      EXPECT_TRUE(saved.stemsGiven);
      EXPECT_EQ(saved.stems.size(), 3u);
      ASSERT_EQ(resumed(), expected);
    }
    for (int block : {0, 2}) {
      SCOPED_TRACE("Esc before block " + std::to_string(block));
      FakeHost host;
      host.terminal = false;
      host.AddKeyAtPoll(kRows + block, kKeyEsc);
      host.AddKey('1');
      ASSERT_EQ(Render(host, format), 0);
      ASSERT_EQ(StateOnDisk().phase, kCompensationPhase);
      ASSERT_EQ(resumed(), expected);
    }
  }
  levels = LevelOptions{};
}

// Without them the record is the one a render always wrote.
TEST_F(InterruptionPropertyTest, WithoutLevelOptionsTheRecordKeepsItsVersion) {
  FakeHost host;
  host.terminal = false;
  host.signalAtPoll = 3;
  host.signal = SIGTERM;
  ASSERT_EQ(Render(host, kFormats[0]), 128 + SIGTERM);
  const Bytes file = TempFolder::Read("SONG.KMX");
  const uint32_t at = file[4] | (file[5] << 8) | (file[6] << 16) | (uint32_t{file[7]} << 24);
  ASSERT_LT(at + 8, file.size());
  EXPECT_EQ(file[at + 7] | (file[at + 8] << 8), kStateVersion);
  levels.peakTenths = -10;
  FakeHost again;
  again.terminal = false;
  again.signalAtPoll = 3;
  again.signal = SIGTERM;
  ASSERT_EQ(Render(again, kFormats[0]), 128 + SIGTERM);
  const Bytes withLevels = TempFolder::Read("SONG.KMX");
  EXPECT_EQ(withLevels.size(), file.size() + kLevelsBytes);
  EXPECT_EQ(withLevels[at + 7] | (withLevels[at + 8] << 8), kStateVersionWithLevels);
}

}  // namespace
}  // namespace kmx2
