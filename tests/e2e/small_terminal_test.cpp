// A terminal smaller than 80x24 cannot hold the status screen: the run says
// so in one line and goes on in plain lines, where the progress, the menu
// and the finish stay readable and Esc still opens the menu.
#include <gtest/gtest.h>
#include <termios.h>

#include <string>
#include <vector>

#include "e2e/process.h"
#include "support/module_builder.h"
#include "support/pty_runner.h"

namespace kmx2::e2e {
namespace {

using kmx2::testing::ModuleBuilder;
using kmx2::testing::PtySession;
using kmx2::testing::Sample;

// Long enough that the render still runs when Esc arrives.
ModuleBuilder LongSong() {
  ModuleBuilder m;
  m.SongName("SMALL SCREEN").Tracks(4);
  m.AddSample(Sample::Sine8(4000, 40.0).Loop(200, 3900));
  m.AddSample(Sample::Square16(3000, 30.0, 20000).Loop(0, 3000).Volume(200));
  auto& p = m.AddPattern(64);
  for (uint16_t row = 0; row < 64; row += 4) {
    p.Note(1 + (row / 4) % 4, row, 1 + (row / 8) % 2, static_cast<uint8_t>(37 + row % 24), 90);
  }
  m.Orders(std::vector<uint16_t>(300, 0));
  return m;
}

TEST(Kmx2SmallTerminal, APlainRunWithANoticeOn60x20) {
  TempFolder folder;
  LongSong().Save(folder.path() / "my song.dmf");
  PtySession pty;
  PtySession::Options options;
  options.rows = 20;
  options.columns = 60;
  ASSERT_TRUE(pty.StartProgram({KMX2_BINARY, "my song.dmf", "out.wav"}, folder.path().string(), options));

  ASSERT_TRUE(pty.WaitForText("smaller than 80x24", 20.0)) << pty.VisibleOutput();
  ASSERT_TRUE(pty.WaitForText("Sequenzer: ", 20.0)) << pty.VisibleOutput();
  // Esc again while no menu comes: an Esc read in the last row of a pattern opens none.
  bool menu = false;
  for (int tries = 0; tries < 40 && !menu; ++tries) {
    pty.Send("\x1b");
    menu = pty.WaitForText("3) Continue calculation", 0.4);
  }
  ASSERT_TRUE(menu) << pty.VisibleOutput();
  pty.Send("3");
  ASSERT_TRUE(pty.WaitForExit(120.0)) << pty.VisibleOutput();
  EXPECT_EQ(pty.exitCode(), 0) << pty.VisibleOutput();

  const std::string& out = pty.output();
  EXPECT_NE(out.find("KMX2: the terminal is 60x20, smaller than 80x24: plain lines instead of the screen; Esc "
                     "opens the menu."),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Please choose: 1) Interrupt calculation"), std::string::npos) << out;
  EXPECT_NE(out.find("Finished \"out.wav\": "), std::string::npos) << out;
  // The progress is one line rewritten in place, ended before the next text.
  EXPECT_NE(out.find("\rSequenzer: "), std::string::npos) << out;
  EXPECT_EQ(out.find("\nSequenzer: "), std::string::npos) << out;
  // Nothing drawn for a screen that does not fit: no cursor moves, no
  // clearing, nothing cut off at the right.
  EXPECT_EQ(out.find("\x1b["), std::string::npos) << out;
  termios now{};
  ASSERT_TRUE(pty.CurrentModes(now));
  EXPECT_TRUE(PtySession::SameModes(pty.initialModes(), now)) << "the terminal was left in another mode";
}

}  // namespace
}  // namespace kmx2::e2e
