// The estimate pass over modules from the module builder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/program_exit.h"
#include "control/duration_estimate.h"
#include "control/module_load.h"
#include "control/run.h"
#include "module/pattern_decoder.h"
#include "support/fake_host.h"
#include "support/module_builder.h"
#include "support/temp_folder.h"

namespace kmx2 {
namespace {

using testing::ModuleBuilder;

class DurationEstimate : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp.made());
    host = testing::FakeHost();
    host.terminal = false;
    run = std::make_unique<kmx2::Run>(host);
    run->settings.interactive = false;
  }
  void TearDown() override {
    run.reset();
  }

  // Loads the module the way the render driver does, then estimates; returns
  // the exit code of a refusal, or -1 when the estimate passed.
  int Estimate(const ModuleBuilder& m, int32_t sampleRate = 44100) {
    const std::string name = folder + "\\SONG.DMF";
    m.Save(folder + "/SONG.DMF");
    run->settings.sampleRate = sampleRate;
    LoadModule(*run, name);
    AllocatePatternBuffers(run->song, run->pattern);
    run->window.Open(name);
    try {
      EstimateDuration(*run);
    } catch (const ProgramExit& e) {
      return e.code;
    }
    return -1;
  }

  // A song of `orders` entries of one pattern whose rows carry no command.
  static ModuleBuilder Plain(uint16_t rows, size_t orders) {
    ModuleBuilder m;
    m.Tracks(1).Orders(std::vector<uint16_t>(orders, 0));
    m.AddPattern(rows);
    return m;
  }

  testing::FakeHost host;
  std::unique_ptr<kmx2::Run> run;
  kmx2::testing::TempFolder temp{kmx2::testing::TempFolder::kStay};
  std::string folder = temp.path().string();
};

// The seconds of one row as the estimate adds them, with its tick-delay part.
Real48 AddRow(Real48 total, int32_t blockLength, uint8_t tickDelay, int32_t rate = 44100) {
  total = Real48(blockLength) / Real48(rate) + total;
  return ((Real48(blockLength) / Real48(rate)) * Real48(tickDelay)) / Real48(16) + total;
}

TEST_F(DurationEstimate, NoOrderEntriesGiveNothingAndNoProgressBox) {
  ModuleBuilder m;
  m.Orders({});
  m.AddPattern(64);
  EXPECT_EQ(Estimate(m), -1);
  EXPECT_EQ(run->timing.totalSeconds, Real48(0));
  EXPECT_EQ(run->timing.estimatedBlocks, 0);
  EXPECT_EQ(run->timing.largestBlock, 0);
  EXPECT_TRUE(host.progressLines.empty());
  EXPECT_EQ(run->blocks.capacity(), 0u);
}

// 0x18: one and a half rows more, two blocks more; 0x20: two and two; 0x01: a
// sixteenth and one; the next row starts without a delay.
TEST_F(DurationEstimate, TickDelaysAddTimeAndBlocks) {
  struct Case {
    const char* name;
    uint8_t delay;
    int32_t blocks;  // of the delayed row and the one after it
  };
  for (const Case& c : {Case{"0x18", 0x18, 3 + 1}, Case{"0x20", 0x20, 3 + 1}, Case{"0x01", 0x01, 2 + 1},
                        Case{"0xF1", 0xF1, 17 + 1}, Case{"none", 0x00, 1 + 1}}) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    ModuleBuilder m;
    m.Tracks(2).Orders({0});
    m.AddPattern(2).Global(0, 4, c.delay);
    EXPECT_EQ(Estimate(m), -1);
    EXPECT_EQ(run->timing.estimatedBlocks, c.blocks);
    EXPECT_EQ(run->timing.totalSeconds, AddRow(AddRow(Real48(0), 5513, c.delay), 5513, 0));
    EXPECT_EQ(run->timing.largestBlock, 5513);
    EXPECT_EQ(run->blocks.capacity(), static_cast<size_t>(c.blocks));
    EXPECT_EQ(run->blocks.factors.size(), static_cast<size_t>(c.blocks));
  }
}

// The tempo moves through the song: set ticks, BPM, beat, speed up; the
// longest row is the largest; the render starts from the tempo found.
TEST_F(DurationEstimate, TempoChangesAcrossPatternsAndIsRestoredAfterwards) {
  ModuleBuilder m;
  m.Tracks(1).Orders({0, 1, 0, 1});  // ends in BPM mode
  m.AddPattern(3).Beat(4).Global(1, 1, 16).Global(2, 6, 4);  // 32, 16, 20 ticks
  m.AddPattern(2).Beat(8).Global(0, 2, 125).Global(1, 3, 2);  // 125 BPM, beat 8 then 2
  EXPECT_EQ(Estimate(m), -1);
  // Pattern 0 again starts in BPM mode with its header's beat 4, then sets ticks.
  const int32_t rows[] = {5513, 11025, 8820, 2646, 10584, 5292, 11025, 8820, 2646, 10584};
  Real48 total;
  for (int32_t r : rows) total = AddRow(total, r, 0);
  EXPECT_EQ(run->timing.totalSeconds, total);
  EXPECT_EQ(run->timing.estimatedBlocks, 10);
  EXPECT_EQ(run->timing.largestBlock, 11025);
  EXPECT_EQ(run->left.capacity(), 11025);
  EXPECT_EQ(run->right.capacity(), 11025);
  EXPECT_EQ(run->output.blockBuffer.size(), 11025u * 4);
  EXPECT_TRUE(run->tempo.tickMode);
  EXPECT_EQ(run->tempo.ticks, 32);
  EXPECT_EQ(run->tempo.bpm, 120);
  ASSERT_EQ(host.progressLines.size(), 4u);
  EXPECT_EQ(host.progressLines[0], "Sch\x84tze Dauer... Sequenzer: 1 von 4");
  EXPECT_EQ(host.progressLines[3], "Sch\x84tze Dauer... Sequenzer: 4 von 4");
  // The first rendered row is in tick mode with 32 ticks again.
  EXPECT_EQ(RenderRowLength(run->tempo, run->pattern, 44100), 5345);
}

struct LimitCase {
  const char* name;
  ModuleBuilder module;
  int32_t sampleRate;
  const char* refusal;  // nullptr: passes
};

// The bounds: rows of 2^21 frames, 65535 block table entries (a 16-bit count
// in the state file), a WAV file below 2^31 bytes. 16777216 Hz at 32 ticks
// gives rows of exactly 2^21 frames, 16777224 Hz one more. 655 x 100 + 35
// rows are 65535 blocks; rows of 65536 frames take two entries each. 8192
// rows of 65535 frames in stereo 16-bit make a file of 2147450924 bytes,
// 8193 rows one of 2147713064.
TEST_F(DurationEstimate, RowAndBlockLimits) {
  auto rows = [](uint16_t entries, uint16_t patternRows, uint16_t lastRows) {
    ModuleBuilder m;
    std::vector<uint16_t> orders(entries, 0);
    orders.push_back(1);
    m.Tracks(1).Orders(orders);
    m.AddPattern(patternRows);
    m.AddPattern(lastRows);
    return m;
  };
  const LimitCase cases[] = {
      {"2^21 frames pass", Plain(4, 1), 16777216, nullptr},
      // A rate above the usual one is named as the cause, with one that fits.
      {"2^21 + 1 frames abort", Plain(4, 1), 16777224,
       "Die Samplerate 16777224 Hz ist f\x81r dieses St\x81" "ck zu hoch: DMF too slow! (a row of 2097153 frames, at "
       "most 2097152); es passt bis etwa 16777216 Hz"},
      {"65535 blocks pass", rows(655, 100, 35), 44100, nullptr},
      {"65536 blocks abort", rows(655, 100, 36), 44100, "DMF too long! (65536 blocks, at most 65535)"},
      {"rows of 65536 frames take two entries", rows(327, 100, 68), 524288,
       "DMF too long! (65536 blocks, at most 65535)"},
      {"a file just below 2^31 bytes passes", rows(81, 100, 92), 524280, nullptr},
      {"a file of 2^31 bytes aborts", rows(81, 100, 93), 524280,
       "Die Samplerate 524280 Hz ist f\x81r dieses St\x81" "ck zu hoch: DMF too long! (a WAV file of 2147713064 bytes, "
       "at most 2147483647); es passt bis etwa 524223 Hz"},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    const int code = Estimate(c.module, c.sampleRate);
    if (c.refusal == nullptr) {
      EXPECT_EQ(code, -1);
      EXPECT_TRUE(host.messages.empty());
      EXPECT_EQ(run->blocks.capacity(), static_cast<size_t>(run->timing.estimatedBlocks));
      continue;
    }
    EXPECT_EQ(code, 1);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0], std::string("Error: ") + c.refusal);
    EXPECT_EQ(host.errorLines.back(), "KMX2 abgebrochen.");
    EXPECT_FALSE(run->window.IsOpen());
    // The progress went through every entry before the refusal; no table
    // was sized for the refused song.
    EXPECT_EQ(host.progressLines.size(), run->song.orderCount);
    EXPECT_EQ(run->blocks.capacity(), 0u);
  }
  EXPECT_EQ(run->timing.estimatedBlocks, 8193);
  EXPECT_EQ(run->left.capacity(), 0);  // nothing is sized for a refused song
}

// A BPM row without a beat has no length: refused once the pass is through.
TEST_F(DurationEstimate, BeatZeroInBpmModeIsRefusedAfterThePass) {
  struct Case {
    const char* name;
    ModuleBuilder module;
  };
  ModuleBuilder header;
  header.Tracks(1).Orders({0, 1, 0});
  header.AddPattern(4).Global(3, 2, 120);  // BPM from its last row on
  header.AddPattern(4).Beat(0);
  ModuleBuilder command;
  command.Tracks(1).Orders({0, 0});
  command.AddPattern(4).Beat(4).Global(0, 2, 120).Global(2, 3, 0);
  for (const Case& c : {Case{"a header's beat of 0", header}, Case{"set beat 0", command}}) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    EXPECT_EQ(Estimate(c.module), 1);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0], "Error: DMF has no beat! (beat 0 in BPM mode)");
    EXPECT_EQ(host.progressLines.size(), run->song.orderCount);
  }

  // A beat of 0 in tick mode is no matter.
  TearDown();
  SetUp();
  ModuleBuilder tick;
  tick.Tracks(1).Orders({0});
  tick.AddPattern(4).Beat(0);
  EXPECT_EQ(Estimate(tick), -1);
  EXPECT_EQ(run->timing.estimatedBlocks, 4);
}

// 100 order entries of 64 rows: one pass, well under a second.
TEST_F(DurationEstimate, ARealSizedSongIsQuick) {
  ModuleBuilder m;
  m.Tracks(32);
  std::vector<uint16_t> orders;
  for (int k = 0; k < 100; ++k) orders.push_back(static_cast<uint16_t>(k % 20));
  m.Orders(orders);
  for (int p = 0; p < 20; ++p) {
    testing::PatternBuilder& pattern = m.AddPattern(64);
    for (uint16_t row = 0; row < 64; ++row) {
      for (int t = 1; t <= 32; ++t) pattern.Note(t, row, 1, static_cast<uint8_t>(1 + (row + t) % 96), 100);
    }
    pattern.Global(16, 4, 0x12).Global(32, 1, 30);
  }
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Estimate(m), -1);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(run->timing.estimatedBlocks, 100 * (64 + 2));
  EXPECT_LT(seconds, 1.0);
  std::printf("estimate of 100 x 64 rows, 32 tracks: %.1f ms\n", seconds * 1000);
}

}  // namespace
}  // namespace kmx2
