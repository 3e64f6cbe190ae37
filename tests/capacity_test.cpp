// Songs beyond the sizes of 64 KB memory blocks: rows longer than 16380
// frames and songs of more than 10920 rows render, and a render interrupted
// anywhere and continued gives the bytes of one that never stopped. The long
// song also takes the compensation pass past block 32767, where a 16-bit
// signed block number would turn negative.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "control/render_driver.h"
#include "control/resume.h"
#include "control/run.h"
#include "platform/key_codes.h"
#include "resume/state_record.h"
#include "support/exit_code.h"
#include "support/fake_host.h"
#include "support/module_builder.h"
#include "support/state_on_disk.h"
#include "support/temp_folder.h"

namespace kmx2 {
namespace {

using testing::ExitCodeOf;
using testing::FakeHost;
using testing::ModuleBuilder;
using testing::Sample;
using testing::TempFolder;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// At 48000 Hz: 6 ticks give estimated rows of 32000 frames (27429 rendered),
// BPM 50 with a beat of 1 rows of 57600 frames, with a tick delay of 1 1/2
// rows on one of them, BPM 20 rows of 144000 frames, more than one block
// table entry holds, with a tick delay of 1 1/16 rows.
ModuleBuilder SlowSong() {
  ModuleBuilder m;
  m.SongName("SLOW").Tracks(2).Orders({0, 1});
  m.AddSample(Sample::Sine16(4000, 90.0, 20000).Loop(0, 3960));
  m.AddSample(Sample::Square8(900, 30.0, 90).Frequency(11025));
  auto& p0 = m.AddPattern(4).Beat(1);
  p0.Global(0, 1, 6);
  p0.Put(1, 0, {.instrument = 1, .note = 49, .volume = 60, .volumeEffect = 7, .volumeParam = 64});
  p0.Put(2, 1, {.instrument = 2, .note = 37, .noteEffect = 8, .noteParam = 0x23});
  p0.Put(1, 2, {.noteEffect = 4, .noteParam = 0x10});
  p0.Put(2, 3, {.note = 255});
  auto& p1 = m.AddPattern(5).Beat(1);
  p1.Global(0, 2, 50);
  p1.Global(1, 4, 0x18);
  p1.Put(2, 0, {.instrument = 2, .note = 61, .volume = 255});
  p1.Put(1, 2, {.volumeEffect = 1, .volumeParam = 20});
  p1.Global(3, 2, 20);
  p1.Put(1, 3, {.instrument = 1, .note = 52, .noteEffect = 8, .noteParam = 0x35});
  p1.Global(4, 4, 0x11);
  p1.Put(2, 4, {.volumeEffect = 7, .volumeParam = 64});
  return m;
}
constexpr int kSlowRows = 9;

// 33000 rows of 172 frames at 11025 Hz (255 ticks), quiet until the last
// row, which is loud: the compensation pass rescales blocks 0 to 32998.
constexpr int kLongEntries = 132;
constexpr int kLongRows = kLongEntries * 250;
ModuleBuilder LongSong() {
  ModuleBuilder m;
  std::vector<uint16_t> orders(kLongEntries - 1, 0);
  orders.push_back(1);
  m.SongName("LONG").Tracks(1).Orders(orders);
  m.AddSample(Sample::Sine8(2000, 25.0).Loop(0, 2000));
  auto& p0 = m.AddPattern(250);
  p0.Global(0, 1, 255);
  p0.Put(1, 0, {.instrument = 1, .note = 49, .volume = 8});
  auto& p1 = m.AddPattern(250);
  p1.Put(1, 249, {.instrument = 1, .note = 49, .volume = 255});
  return m;
}

struct Song {
  const char* name;
  ModuleBuilder (*make)();
  int32_t sampleRate;
  bool stereo, eightBit;
  int rows;
};
const Song kSlow{"rows beyond 16380 frames", SlowSong, 48000, true, false, kSlowRows};
const Song kLong{"more than 10920 rows", LongSong, 11025, false, true, kLongRows};

class CapacityTest : public ::testing::Test {
 protected:
  void Use(const Song& song) {
    song_ = &song;
    song.make().Save("SONG.DMF");
  }

  int Render(FakeHost& host) {
    auto run = std::make_unique<kmx2::Run>(host);
    Settings& s = run->settings;
    s.interactive = false;
    s.moduleName = "SONG.DMF";
    s.targetName = "SONG.WAV";
    s.stateName = "SONG.KMX";
    s.sampleRate = song_->sampleRate;
    s.rateDiv80 = song_->sampleRate / 80;
    s.decayLength = song_->sampleRate / s.decayTime;
    s.stereo = song_->stereo;
    s.eightBit = song_->eightBit;
    const int code = ExitCodeOf([&] { RenderNew(*run); });
    largestBlock_ = run->timing.largestBlock;
    estimatedBlocks_ = run->timing.estimatedBlocks;
    return code;
  }
  int Resume(FakeHost& host) {
    auto run = std::make_unique<kmx2::Run>(host);
    run->settings.interactive = false;
    run->settings.continueMode = true;
    run->settings.moduleName = "SONG.KMX";
    return ExitCodeOf([&] { ResumeRun(*run); });
  }
  Bytes Take() {
    Bytes wav = TempFolder::Read("SONG.WAV");
    fs::remove("SONG.WAV");
    return wav;
  }
  Bytes RenderWhole() {
    FakeHost host;
    host.terminal = false;
    EXPECT_EQ(Render(host), -1);
    return Take();
  }
  Bytes ResumeToTheEnd() {
    FakeHost host;
    host.terminal = false;
    EXPECT_EQ(Resume(host), -1);
    EXPECT_FALSE(fs::exists("SONG.KMX"));
    return Take();
  }
  static SavedState StateOnDisk() { return testing::StateOnDisk("SONG.KMX"); }

  TempFolder folder;
  const Song* song_ = nullptr;
  int32_t largestBlock_ = 0;
  int32_t estimatedBlocks_ = 0;
};

TEST_F(CapacityTest, RowsBeyond16380FramesRenderAndResumeAtEveryRow) {
  Use(kSlow);
  const Bytes whole = RenderWhole();
  EXPECT_EQ(largestBlock_, 144000);
  // 4 rows of 27429 frames, 3 of 57600 and the 1 1/2 rows of the delay,
  // 2 of 144000 and the 1 1/16 of theirs.
  ASSERT_EQ(whole.size(), 44u + 4u * (4 * 27429 + 4 * 57600 + 57600 / 2 + 3 * 144000 + 144000 / 16));
  bool sawLongRowBooked = false;
  for (int k = 0; k <= kSlowRows; ++k) {
    SCOPED_TRACE("a signal from poll " + std::to_string(k));
    FakeHost host;
    host.terminal = false;
    host.signalAtPoll = k;
    host.signal = SIGTERM;
    ASSERT_EQ(Render(host), 128 + SIGTERM);
    const SavedState saved = StateOnDisk();
    EXPECT_EQ(saved.largestBlock, 144000);
    // A row of 144000 frames is booked as entries of 65535, 65535 and 12930.
    if (saved.phase == kRenderPhase && saved.orderPosition == 2 && saved.currentRow == 4) {
      sawLongRowBooked = true;
      ASSERT_GE(saved.lengths.size(), 3u);
      EXPECT_EQ(std::vector<uint16_t>(saved.lengths.end() - 3, saved.lengths.end()),
                (std::vector<uint16_t>{65535, 65535, 12930}));
    }
    ASSERT_EQ(ResumeToTheEnd(), whole);
  }
  EXPECT_TRUE(sawLongRowBooked);
}

TEST_F(CapacityTest, MoreThan10920RowsRenderAndResumeInTheRowsAndInThePass) {
  Use(kLong);
  const Bytes whole = RenderWhole();
  EXPECT_EQ(estimatedBlocks_, kLongRows);
  ASSERT_EQ(whole.size(), 44u + static_cast<size_t>(kLongRows) * 172);

  // Interrupted in the rows, beyond block 10920.
  {
    FakeHost host;
    host.terminal = false;
    host.signalAtPoll = 20001;
    host.signal = SIGINT;
    ASSERT_EQ(Render(host), 128 + SIGINT);
    const SavedState saved = StateOnDisk();
    ASSERT_EQ(saved.phase, kRenderPhase);
    EXPECT_GT(saved.lengths.size(), 10920u);
    ASSERT_EQ(ResumeToTheEnd(), whole);
  }
  // Interrupted in the compensation pass, before block 32800 of 0..32998.
  {
    FakeHost host;
    host.terminal = false;
    host.AddKeyAtPoll(kLongRows + 32800, kKeyEsc);
    host.AddKey('1');
    ASSERT_EQ(Render(host), 0);
    const SavedState saved = StateOnDisk();
    ASSERT_EQ(saved.phase, kCompensationPhase);
    EXPECT_EQ(saved.compensateIndex, 32800);
    EXPECT_EQ(saved.lastCompensated, kLongRows - 2);
    ASSERT_EQ(ResumeToTheEnd(), whole);
  }
}

}  // namespace
}  // namespace kmx2
