/*
 * Checks that decoding a stored pattern gives back the cells and global commands encoded in it.
 * Each test on a built module describes it with ModuleBuilder, and Open saves it and takes it
 * through loader, cell block allocation and window; the test on real songs does those steps
 * itself. Decode then fills the one PatternBuffer held by the Run and returns a reference to it,
 * so a later Decode changes what an earlier reference shows. Some tests spell out the stored bytes
 * to pin down the format, others rely on the builder's encoder.
 */
#include "module/pattern_decoder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "control/module_load.h"
#include "control/run.h"
#include "support/fake_host.h"
#include "support/module_builder.h"
#include "support/temp_folder.h"

namespace kmx2 {
namespace {

namespace fs = std::filesystem;
using testing::Cell;
using testing::FakeHost;
using testing::ModuleBuilder;

// The builder's columns in stored order.
constexpr uint8_t Cell::*kColumns[kCellColumns] = {
    &Cell::instrument,      &Cell::note,       &Cell::volume,
    &Cell::instrumentEffect, &Cell::instrumentParam,
    &Cell::noteEffect,      &Cell::noteParam,
    &Cell::volumeEffect,    &Cell::volumeParam};

// Returns a copy, so the cell keeps its values when the buffer is decoded into again.
Cell CellOf(const PatternBuffer& p, int track, int row) {
  Cell c;
  for (int k = 0; k < kCellColumns; ++k) c.*kColumns[k] = CellAt(p, track, row)[k];
  return c;
}

class PatternDecoderTest : public ::testing::Test {
 protected:
  PatternDecoderTest() : run(std::make_unique<kmx2::Run>(host)) { host.terminal = false; }
  // A fatal failure here skips the test body, so nothing is saved without a folder.
  void SetUp() override { ASSERT_TRUE(temp.made()); }
  void TearDown() override {
    // Tests that close the window themselves, or skip before opening it, arrive here with it
    // closed.
    if (run->window.IsOpen()) run->window.Close();
  }

  // Loads the module the way a render does: loader, cell blocks, window.
  void Open(const ModuleBuilder& m) {
    const std::string name = m.Save(root + "/SONG.DMF").string();
    LoadModule(*run, name);
    // Needs the song that LoadModule has just filled in: the blocks are sized from its tracks and
    // its longest pattern.
    AllocatePatternBuffers(run->song, run->pattern);
    run->window.Open(name);
  }
  // Patterns count from 1: the first AddPattern of a module is pattern 1.
  const PatternBuffer& Decode(uint16_t pattern) {
    DecodePattern(run->window, run->song, run->pattern, pattern);
    return run->pattern;
  }
  // Runs to the song's longest pattern, not to p.rows, so that leftovers below a shorter pattern
  // are seen too.
  void ExpectEmptyFrom(const PatternBuffer& p, int track, int fromRow) {
    for (int r = fromRow; r < run->song.maxRows; ++r)
      EXPECT_TRUE(CellOf(p, track, r).Empty()) << "track " << track << " row " << r;
  }

  // The order of these members matters: run is built from host, and root from temp.
  FakeHost host;
  std::unique_ptr<kmx2::Run> run;
  kmx2::testing::TempFolder temp{kmx2::testing::TempFolder::kStay};
  std::string root = temp.path().string();
};

TEST_F(PatternDecoderTest, CellBlocksAreSizedForTheLongestPattern) {
  ModuleBuilder m;
  m.Tracks(3);
  m.AddPattern(64);
  m.AddPattern(100);
  Open(m);
  // 100 rows of the longer pattern x 9 columns = 900 bytes, for each track.
  for (int t = 1; t <= 3; ++t) EXPECT_EQ(run->pattern.trackCells[t].size(), 900u);
  EXPECT_TRUE(run->pattern.trackCells[4].empty());
}

TEST_F(PatternDecoderTest, RepeatBytesLeaveRowsEmpty) {
  // Global: 80h 07h (no command, rows 1..7 without entry). Track 1: E0h 02h
  // 01h 31h (instrument 1, note 31h, rows 1 and 2 without entry), then one
  // empty entry per row from row 3 on. The bytes after those must not be read.
  ModuleBuilder m;
  m.Tracks(1);
  // E0h is 80h (a repeat count follows) + 40h (instrument) + 20h (note). Row 0 and its two repeats
  // cover rows 0..2, and the five 00h bytes rows 3..7. The closing 40h 09h would read as
  // instrument 9.
  m.AddPattern(8).HeaderByte1(0x3F).RawData(
      {0x80, 0x07, 0xE0, 0x02, 0x01, 0x31, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x09});
  m.AddPattern(8).RawData({0x80, 0x07, 0x80, 0x07});
  Open(m);
  const PatternBuffer& p = Decode(1);
  EXPECT_EQ(p.patternTracks, 1);
  EXPECT_EQ(p.beat, 3);
  EXPECT_EQ(p.rows, 8);
  EXPECT_EQ(CellOf(p, 1, 0), (Cell{.instrument = 1, .note = 0x31}));
  ExpectEmptyFrom(p, 1, 1);
  for (int r = 0; r < 8; ++r) EXPECT_EQ(p.globalTrack[r].command, 0) << r;
}

TEST_F(PatternDecoderTest, GlobalEntries) {
  // Row 0: 40h, command 0 without a parameter byte. Row 1: 81h 03h 20h,
  // command 1 with parameter 20h, the repeat before the parameter, rows 2..4
  // without entry. Row 5: 02h 07h. Row 6: 3Fh FFh.
  ModuleBuilder m;
  m.Tracks(1);
  // The song has one track but this pattern stores none, so the bytes are global entries alone and
  // track 1 must come out empty.
  m.AddPattern(7).StoredTracks(0).RawData({0x40, 0x81, 0x03, 0x20, 0x02, 0x07, 0x3F, 0xFF});
  Open(m);
  const PatternBuffer& p = Decode(1);
  // The command is the low six bits: 40h gives 0, 81h gives 1 and 3Fh gives 63, the largest.
  const uint8_t commands[] = {0, 1, 0, 0, 0, 2, 63};
  for (int r = 0; r < 7; ++r) EXPECT_EQ(p.globalTrack[r].command, commands[r]) << r;
  EXPECT_EQ(p.globalTrack[1].parameter, 0x20);
  EXPECT_EQ(p.globalTrack[5].parameter, 0x07);
  EXPECT_EQ(p.globalTrack[6].parameter, 0xFF);
  ExpectEmptyFrom(p, 1, 0);
}

TEST_F(PatternDecoderTest, FlagBitsSelectTheFields) {
  ModuleBuilder m;
  m.Tracks(1);
  // Each row is a global 00h, then the track's flags and fields. 0Eh = 08h + 04h + 02h, one bit
  // for each effect with its parameter; 51h = 40h + 10h + 01h; 7Eh sets all six field bits, for 3
  // + 3 x 2 = 9 bytes.
  m.AddPattern(3).RawData({
      0x00, 0x0E, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66,  // the three effects, six bytes
      0x00, 0x51, 0x07, 0x08,                          // instrument and volume; bit 0 unused
      0x00, 0x7E, 1, 2, 3, 4, 5, 6, 7, 8, 9});         // everything
  Open(m);
  const PatternBuffer& p = Decode(1);
  EXPECT_EQ(CellOf(p, 1, 0), (Cell{.instrumentEffect = 0x11, .instrumentParam = 0x22,
                                   .noteEffect = 0x33, .noteParam = 0x44,
                                   .volumeEffect = 0x55, .volumeParam = 0x66}));
  EXPECT_EQ(CellOf(p, 1, 1), (Cell{.instrument = 7, .volume = 8}));
  EXPECT_EQ(CellOf(p, 1, 2), (Cell{1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST_F(PatternDecoderTest, ARepeatOf255LeavesTheNext255RowsEmpty) {
  ModuleBuilder m;
  m.Tracks(1);
  // A count excludes its own row: 0 + 255 ends at row 255, and 257 + 42 (2Ah) at row 299, the
  // last. Row 256 is also the first that a row number kept in 8 bits would miss.
  m.AddPattern(300).RawData({
      0x80, 0xFF, 0x80, 0xFF,  // row 0: both streams empty, rows 1..255 too
      0x01, 0x07, 0x40, 0x05,  // row 256
      0x80, 0x2A, 0x80, 0x2A,  // row 257, rows 258..299 empty
  });
  Open(m);
  const PatternBuffer& p = Decode(1);
  for (int r = 0; r < 300; ++r) {
    EXPECT_EQ(p.globalTrack[r].command, r == 256 ? 1 : 0) << r;
    EXPECT_EQ(CellOf(p, 1, r), (r == 256 ? Cell{.instrument = 5} : Cell{})) << r;
  }
  EXPECT_EQ(p.globalTrack[256].parameter, 7);
}

TEST_F(PatternDecoderTest, TracksAndRowsBeyondThePatternAreCleared) {
  ModuleBuilder m;
  m.Tracks(8);
  testing::PatternBuilder& full = m.AddPattern(64);
  for (int t = 1; t <= 8; ++t)
    for (int r = 0; r < 64; ++r) full.Put(t, r, {.instrument = 1, .note = 2, .volumeParam = 3});
  for (int r = 0; r < 64; ++r) full.Global(r, 5, 9);
  m.AddPattern(16).StoredTracks(4).Note(4, 15, 2, 40).Global(3, 1, 1);
  Open(m);
  // Fills all 8 tracks and 64 rows, so that whatever the smaller pattern 2 fails to clear shows up
  // below.
  Decode(1);
  const PatternBuffer& p = Decode(2);
  EXPECT_EQ(p.patternTracks, 4);
  EXPECT_EQ(p.rows, 16);
  for (int t = 5; t <= 8; ++t) ExpectEmptyFrom(p, t, 0);
  for (int t = 1; t <= 4; ++t) ExpectEmptyFrom(p, t, 16);
  EXPECT_EQ(CellOf(p, 4, 15), (Cell{.instrument = 2, .note = 40}));
  EXPECT_TRUE(CellOf(p, 1, 0).Empty());
  for (int r = 0; r < 64; ++r) EXPECT_EQ(p.globalTrack[r].command, r == 3 ? 1 : 0) << r;
}

// The builder's encoding is what the other components' tests stand on: every
// cell and command it is given must come back, with any repeat limit.
TEST_F(PatternDecoderTest, BuilderPatternsDecodeToWhatWasPut) {
  // A fixed seed repeats the same patterns in every run; it carries on across the repeat limits,
  // so each limit gets other data.
  uint32_t seed = 12345;
  auto random = [&](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    // The low bits of such a generator have short periods, so the upper half is used.
    return (seed >> 16) % n;
  };
  for (int maxRepeat : {255, 3, 1, 0}) {
    SCOPED_TRACE(maxRepeat);
    ModuleBuilder m;
    m.Tracks(5);
    // Tracks count from 1, so index 0 stays unused.
    std::vector<std::vector<Cell>> cells(6, std::vector<Cell>(200));
    std::vector<std::pair<uint8_t, uint8_t>> globals(200);
    testing::PatternBuilder& b = m.AddPattern(200).MaxRepeat(maxRepeat);
    for (int r = 0; r < 200; ++r) {
      if (random(4) == 0) {
        // Commands are 1..63, as 0 stands for no command. Braces evaluate left to right, which
        // keeps the sequence of draws fixed.
        globals[r] = {static_cast<uint8_t>(1 + random(63)), static_cast<uint8_t>(random(256))};
        b.Global(r, globals[r].first, globals[r].second);
      }
      for (int t = 1; t <= 5; ++t) {
        if (random(3) != 0) continue;
        // May stay without any column; such a cell must come back empty.
        Cell c;
        for (uint8_t Cell::*column : kColumns)
          if (random(2)) c.*column = static_cast<uint8_t>(random(256));
        cells[t][r] = c;
        b.Put(t, r, c);
      }
    }
    m.AddPattern(1);
    Open(m);
    const PatternBuffer& p = Decode(1);
    for (int r = 0; r < 200; ++r) {
      EXPECT_EQ(p.globalTrack[r].command, globals[r].first) << r;
      if (globals[r].first != 0) {
        EXPECT_EQ(p.globalTrack[r].parameter, globals[r].second) << r;
      }
      for (int t = 1; t <= 5; ++t) EXPECT_EQ(CellOf(p, t, r), cells[t][r]) << t << "/" << r;
    }
    run->window.Close();
  }
}

TEST_F(PatternDecoderTest, DecodingTwiceGivesTheSameBuffer) {
  ModuleBuilder m;
  m.Tracks(2);
  m.AddPattern(32).Note(1, 0, 1, 49).Put(2, 31, {.volume = 9}).Global(7, 3, 4);
  m.AddPattern(64).Note(2, 63, 3, 3);
  Open(m);
  // A copy, not a reference: otherwise both names would mean the same buffer and the comparisons
  // would prove nothing.
  const PatternBuffer first = Decode(1);
  // Leaves a note in row 63 of track 2, which the next decode of the 32-row pattern has to remove.
  Decode(2);
  const PatternBuffer& again = Decode(1);
  EXPECT_EQ(again.rows, first.rows);
  EXPECT_EQ(again.beat, first.beat);
  EXPECT_EQ(again.patternTracks, first.patternTracks);
  EXPECT_EQ(again.trackCells, first.trackCells);
  for (int r = 0; r < 64; ++r) EXPECT_EQ(again.globalTrack[r].command, first.globalTrack[r].command);
}

// The real songs, when their folder is there: each loads, and every order
// entry's pattern decodes into notes on the tracks the song has.
TEST_F(PatternDecoderTest, RealSongsLoadAndDecode) {
  const fs::path folder = KMX2_SHARED_MODULES;
  struct Song {
    const char* file;
    int tracks;
  };
  const Song songs[] = {{"22HYMNTO.DMF", 4}, {"32MUSICS.DMF", 8}, {"34SOAPBU.DMF", 16},
                        {"38UNREAL.DMF", 8}, {"40ASSAUL.DMF", 12}};
  // Only the first song is looked for; once it is there, the others are expected too.
  if (!fs::exists(folder / songs[0].file)) GTEST_SKIP() << "no real songs in " << folder;
  for (const Song& song : songs) {
    SCOPED_TRACE(song.file);
    // A fresh Run for each song, so nothing of the song before is carried over.
    run = std::make_unique<kmx2::Run>(host);
    const std::string name = (folder / song.file).string();
    LoadModule(*run, name);
    const SongModel& model = run->song;
    EXPECT_EQ(model.trackCount, song.tracks);
    EXPECT_GT(model.orderCount, 0);
    EXPECT_GT(model.sampleCount, 0);
    AllocatePatternBuffers(model, run->pattern);
    run->window.Open(name);
    long notes = 0;
    for (int k = 1; k <= model.orderCount; ++k) {
      // Orders are read from index 1 and hold pattern numbers from 0, while Decode counts from 1.
      const PatternBuffer& p = Decode(static_cast<uint16_t>(model.orders[k] + 1));
      EXPECT_LE(p.patternTracks, model.trackCount);
      for (int t = 1; t <= p.patternTracks; ++t)
        for (int r = 0; r < p.rows; ++r) notes += CellAt(p, t, r)[kNote] != 0;
    }
    EXPECT_GT(notes, model.orderCount);  // real music: more than a note per pattern
    run->window.Close();
  }
}

}  // namespace
}  // namespace kmx2
