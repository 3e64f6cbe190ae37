#include "console/status_screen.h"

#include <gtest/gtest.h>

#include "control/settings.h"
#include "support/fake_host.h"

namespace kmx2 {
namespace {

using testing::FakeHost;

class StatusScreenTest : public ::testing::Test {
 protected:
  StatusScreenTest() : console(host) {}
  std::string Text(int x, int y, int n) const { return FakeHost::TextAt(console.screen(), x, y, n); }
  uint8_t Attr(int x, int y) const { return FakeHost::AttributeAt(console.screen(), x, y); }

  FakeHost host;
  Console console;
  Settings settings;
  SongModel song;
};

TEST_F(StatusScreenTest, TheWholeFrame) {
  settings.moduleName = "SONG.DMF";
  settings.targetName = "OUT\\SONG.WAV";
  song.songName = "Ein Lied";
  console.GotoXY(30, 12);
  ShowStatusScreen(console, settings.moduleName, settings.targetName, song, Real48::FromDouble(2147483648.0));

  // Banner: one black on light grey bar, the text centred.
  const std::string banner = BannerText();
  EXPECT_EQ(banner.find("KMX2"), 0u);
  const int start = 1 + (80 - static_cast<int>(banner.size())) / 2;
  EXPECT_EQ(Text(start, 1, static_cast<int>(banner.size())), banner);
  for (int x = 1; x <= 80; ++x) ASSERT_EQ(Attr(x, 1), 0x70) << x;
  const int right = 80 - (start - 1 + static_cast<int>(banner.size()));
  EXPECT_LE(std::abs((start - 1) - right), 1);

  EXPECT_EQ(Text(5, 3, 30), "     Source DMF: Ein Lied" + std::string(5, '\0'));
  EXPECT_EQ(Attr(10, 3), 0x0B);
  EXPECT_EQ(Attr(22, 3), 0x0B);
  EXPECT_EQ(Text(10, 5, 24), "Target WAV: OUT\\SONG.WAV");
  EXPECT_EQ(Attr(22, 5), 0x0B);

  // Bottom bar: "Esc" in red, " Menü" and the free space in black.
  for (int x = 1; x <= 80; ++x) ASSERT_EQ(Attr(x, 25) >> 4, 7) << x;
  EXPECT_EQ(Text(1, 25, 9), " Esc Men\x81");
  EXPECT_EQ(Attr(2, 25), 0x74);
  EXPECT_EQ(Attr(4, 25), 0x74);
  EXPECT_EQ(Attr(6, 25), 0x70);
  EXPECT_EQ(Text(52, 25, 29), "free disk space: 2097152 KB  ");
  EXPECT_EQ(Attr(69, 25), 0x70);
  EXPECT_EQ(console.WhereY(), 6);  // below the target's line end
}

// The host is told of the status screen once, whole, and the cursor is
// hidden while it is up.
TEST_F(StatusScreenTest, IsHandedToTheHostWholeWithTheCursorHidden) {
  host.keepEveryScreen = true;
  ShowStatusScreen(console, settings.moduleName, settings.targetName, song, Real48(1 << 20));
  ASSERT_EQ(host.screensChanged.size(), 1u);
  EXPECT_EQ(host.screensChanged[0].cells, console.screen().cells);
  EXPECT_TRUE(console.screen().cursorHidden);
}

// The estimate's progress box comes and goes once per order entry: every
// frame the host may show has the box whole or not at all, never its top row
// restored while the rest still shows the previous entry.
TEST_F(StatusScreenTest, TheProgressBoxIsNeverHandedOverHalfRestored) {
  ShowStatusScreen(console, settings.moduleName, settings.targetName, song, Real48(1 << 20));
  const ScreenMemory frame = console.screen();
  host.keepEveryScreen = true;
  for (int entry = 1; entry <= 3; ++entry) {
    console.ShowProgress("Sch\x84tze Dauer...", "Sequenzer: " + std::to_string(entry) + " von 3");
    console.CloseProgress();
  }
  ASSERT_EQ(host.screensChanged.size(), 6u) << "one frame per whole operation";
  for (size_t i = 0; i < host.screensChanged.size(); ++i) {
    const ScreenMemory& s = host.screensChanged[i];
    if (i % 2 == 1) {
      EXPECT_EQ(s.cells, frame.cells) << "closed " << i;
      continue;
    }
    const std::string text = "Sequenzer: " + std::to_string(i / 2 + 1) + " von 3";
    EXPECT_NE(FakeHost::TextAt(s, 1, 8, 80).find(text), std::string::npos) << i;
    for (int y = 6; y <= 10; ++y) EXPECT_EQ(FakeHost::AttributeAt(s, 40, y), 0x70) << "row " << y << " of " << i;
  }
}

TEST_F(StatusScreenTest, AModuleWithoutASongNameShowsItsFileName) {
  settings.moduleName = "MODS\\SONG.DMF";
  ShowStatusScreen(console, settings.moduleName, settings.targetName, song, Real48(0));
  EXPECT_EQ(Text(22, 3, 15), "(MODS\\SONG.DMF)");
  EXPECT_EQ(Text(69, 25, 10), "0 KB      ");
}

TEST_F(StatusScreenTest, AShrinkingFigureLeavesNoStaleDigit) {
  console.ClearScreen();
  console.FillCells(1, 25, ' ', 0, 7, 80);
  console.PutCell(79, 25, '|', 0, 7);
  console.PutCell(80, 25, '|', 0, 7);
  ShowFreeSpace(console, Real48::FromDouble(9999999.0 * 1024));
  EXPECT_EQ(Text(69, 25, 12), "9999999 KB||");
  ShowFreeSpace(console, Real48(999999 * 1024 + 1023));
  EXPECT_EQ(Text(69, 25, 12), "999999 KB ||");  // columns 79 and 80 untouched
  ShowFreeSpace(console, Real48(-2048));
  EXPECT_EQ(Text(69, 25, 12), "-2 KB     ||");
  EXPECT_EQ(Attr(75, 25), 0x70);
}

// The true free space of a large disk: in megabytes, then gigabytes, beyond
// seven digits of kilobytes, and never past column 78.
TEST_F(StatusScreenTest, ALargeDiskShowsItsFigureInLargerUnits) {
  struct Case { double bytes; const char* shown; };
  const Case cases[] = {
      {10000000.0 * 1024, "9765 MB   "},
      {80e9, "76293 MB  "},
      {4e15, "3725290 GB"},
      {-0.5, "0 KB      "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    ShowFreeSpace(console, Real48::FromDouble(c.bytes));
    EXPECT_EQ(Text(69, 25, 10), c.shown);
  }
}

}  // namespace
}  // namespace kmx2
