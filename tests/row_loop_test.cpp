// The row loop: the blocks a row writes, the tracks a pattern does not use,
// rows resumed from a state, Esc and signals between rows, the status lines.
#include "control/row_loop.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "support/render_fixture.h"

namespace kmx2 {
namespace {

using testing::ExitCodeOf;
using testing::ModuleBuilder;
using testing::RenderFixture;
using testing::Sample;

// 44100 Hz at the default 32 ticks: a rendered row has Round(44100 / 33 * 4)
// frames.
constexpr int kRow = 5345;

ModuleBuilder LoopedSong(int tracks, uint16_t rows) {
  ModuleBuilder m;
  m.Tracks(tracks);
  m.AddSample(Sample::Sine16(4000, 50.0, 20000).Loop(0, 4000));
  auto& p = m.AddPattern(rows);
  for (int t = 1; t <= tracks; ++t) p.Note(t, 0, 1, static_cast<uint8_t>(30 + t));
  return m;
}

// The characters on screen from (x, y) on, as long as `expected`.
std::string ScreenText(const Console& console, int x, int y, const std::string& expected) {
  std::string text;
  for (size_t i = 0; i < expected.size(); ++i) text += static_cast<char>(console.screen().At(x + static_cast<int>(i), y) & 0xFF);
  return text;
}
#define EXPECT_SCREEN(console, x, y, text) EXPECT_EQ(ScreenText(console, x, y, text), text)

using RowLoopTest = RenderFixture;

TEST_F(RowLoopTest, TickDelaysAddFullAndSixteenthBlocks) {
  struct Case {
    uint8_t tickDelay;
    std::vector<int> lengths;
  };
  const Case cases[] = {
      {0x00, {kRow}},
      {0x23, {kRow, kRow, kRow, 3 * kRow / 16}},
      {0x10, {kRow, kRow}},
      {0x01, {kRow, kRow / 16}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("tick delay " + std::to_string(c.tickDelay));
    run = std::make_unique<kmx2::Run>(host);
    // The unfinished file of the case before is no WAV file yet: it would be left alone.
    std::filesystem::remove(folder.path() / "OUT.WAV");
    SetUpSettings();
    ModuleBuilder m = LoopedSong(2, 2);
    m.pattern(0).Global(0, 4, c.tickDelay);
    Start(m);
    RenderEntry(1);
    ASSERT_EQ(run->output.blockCount, c.lengths.size() + 1);  // the second row has no delay
    for (size_t i = 0; i < c.lengths.size(); ++i) EXPECT_EQ(run->blocks.GetLength(static_cast<uint16_t>(i)), c.lengths[i]);
    EXPECT_EQ(run->blocks.GetLength(static_cast<uint16_t>(c.lengths.size())), kRow);
    EXPECT_EQ(run->timing.blockLength, kRow);
  }
}

TEST_F(RowLoopTest, TracksThePatternDoesNotUseFallSilentAtItsFirstRowAndFade) {
  // A decay time of 1 s lets the fades outlast a row.
  SetRate(44100, 1);
  ModuleBuilder m = LoopedSong(8, 1);
  m.AddPattern(2).StoredTracks(4);
  m.Orders({0, 1});
  Start(m);
  RenderEntry(1);
  std::vector<Real48> positions;
  for (int t = 1; t <= 8; ++t) {
    ASSERT_EQ(run->tracks[t].sample, 1) << t;
    positions.push_back(run->tracks[t].position);
  }

  RenderEntry(2);
  for (int t = 5; t <= 8; ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ(run->tracks[t].sample, 0);
    EXPECT_EQ(run->tracks[t].position, positions[t - 1]) << "a silenced track is not mixed";
    // Handed to the slots in track order; each has faded for two rows.
    EXPECT_EQ(run->decay.Slot(t - 4).track, t);
    EXPECT_EQ(run->decay.Slot(t - 4).remaining, 44100 - 2 * kRow);
  }
  EXPECT_EQ(run->decay.Slot(5).track, 0);
  for (int t = 1; t <= 4; ++t) EXPECT_GT(run->tracks[t].position, positions[t - 1]) << t;
}

TEST_F(RowLoopTest, AResumedEntryStartsAtTheSavedRowOnlyOnce) {
  ModuleBuilder m = LoopedSong(8, 16);
  m.AddPattern(16).StoredTracks(4);
  m.Orders({1, 1});
  Start(m);
  run->settings.continueMode = true;
  run->loop.resumeRow = 5;
  RenderEntry(1);
  EXPECT_EQ(run->output.blockCount, 11);
  EXPECT_EQ(run->loop.resumeRow, 0);
  // Row 0 was not rendered, so the unused tracks were not silenced.
  EXPECT_EQ(run->decay.Slot(1).track, 0);

  RenderEntry(2);
  EXPECT_EQ(run->output.blockCount, 27);
}

TEST_F(RowLoopTest, ASavedRowBeyondThePatternRendersNothing) {
  Start(LoopedSong(2, 16));
  run->settings.continueMode = true;
  run->loop.resumeRow = 16;
  RenderEntry(1);
  EXPECT_EQ(run->output.blockCount, 0);
  EXPECT_EQ(run->loop.resumeRow, 0);
}

TEST_F(RowLoopTest, EscOpensTheMenuAtTheNextRow) {
  Start(LoopedSong(2, 16));
  // Esc is read at row 2's poll; Esc again at row 3's start is the menu's.
  host.AddKeyAtPoll(2, 27);
  host.AddKeyAtPoll(3, 27);
  host.AddKeyAtPoll(3, '1');
  EXPECT_EQ(ExitCodeOf([&] { RenderEntry(1); }), 0);
  EXPECT_EQ(run->loop.currentRow, 3) << "the state names the first row not computed";
  EXPECT_EQ(run->output.blockCount, 3);
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "SONG.KMX"));
}

TEST_F(RowLoopTest, EscInTheLastRowOpensNoMenu) {
  Start(LoopedSong(2, 4));
  host.AddKeyAtPoll(3, 27);
  RenderEntry(1);
  EXPECT_EQ(run->output.blockCount, 4);
  EXPECT_TRUE(host.keys.empty());
}

TEST_F(RowLoopTest, ASignalBetweenRowsWritesTheStateFile) {
  Start(LoopedSong(2, 16));
  host.signalAtPoll = 2;
  host.signal = SIGTERM;
  EXPECT_EQ(ExitCodeOf([&] { RenderEntry(1); }), 128 + SIGTERM);
  EXPECT_EQ(run->loop.currentRow, 2);
  EXPECT_EQ(run->output.blockCount, 2);
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "SONG.KMX"));
}

TEST_F(RowLoopTest, StatusLinesNameTheTrackRowAndSeconds) {
  ModuleBuilder m = LoopedSong(2, 3);
  m.pattern(0).Put(2, 2, {.note = 255});  // a note off: not mixed, still named
  Start(m);
  RenderEntry(1);
  const Console& c = run->console;
  EXPECT_SCREEN(c, 4, 15, "    Track #2       ");
  EXPECT_SCREEN(c, 4, 16, "    Sequenzer: 1/1  Zeile 3/3       ");
  // Two rows of 5345 frames were written before the last row's lines; the
  // estimate counts 5513 frames a row.
  EXPECT_SCREEN(c, 4, 17, "    0.24 Sekunden von 0.38 berechet.       ");
  EXPECT_SCREEN(c, 4, 19, "    Verbleibende Zeit bis zur Lautst\x84rkeoptimierung: ");
  EXPECT_SCREEN(c, 4, 20, "    0:00:00               ");
  EXPECT_EQ(c.screen().At(4, 15) >> 8, 7) << "light grey on black";
}

TEST_F(RowLoopTest, AHostWithoutAScreenIsToldTheSecondsAfterEveryRow) {
  Start(LoopedSong(2, 3));
  host.progressLines.clear();
  RenderEntry(1);
  // Rows of 5345 frames at 44100 Hz, of an estimated 0.38 seconds.
  const std::vector<std::string> expected = {
      "Sequenzer: 1/1  0.12 Sekunden von 0.38 berechet.",
      "Sequenzer: 1/1  0.24 Sekunden von 0.38 berechet.",
      "Sequenzer: 1/1  0.36 Sekunden von 0.38 berechet.",
  };
  EXPECT_EQ(host.progressLines, expected);
}

}  // namespace
}  // namespace kmx2
