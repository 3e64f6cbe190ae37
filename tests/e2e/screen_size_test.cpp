// The status screen on the default sizes of terminal windows: 80x24 shows all
// of it (one blank row left out), 80x25 as it is, in both languages; no
// notice of a small terminal, nothing cut.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/environment.h"
#include "e2e/process.h"
#include "support/module_builder.h"
#include "support/pty_runner.h"

namespace kmx2::e2e {
namespace {

using kmx2::testing::ModuleBuilder;
using kmx2::testing::PtySession;
using kmx2::testing::Sample;

// Runs the binary in a pseudo-terminal of 24 and of 25 rows, in German and in English, and checks
// that the status screen fits. Each case saves this song into a fresh folder, renders it to the
// end, and then searches the collected output: the visible text for the screen's labels, the raw
// bytes for cursor moves.
ModuleBuilder Song() {
  ModuleBuilder m;
  m.SongName("WINDOW SIZES").Tracks(4);
  m.AddSample(Sample::Sine8(4000, 40.0).Loop(200, 3900));
  auto& p = m.AddPattern(64);
  // Every fourth row gets one note, 16 in all, going round the four tracks: row 20 gives track 1 +
  // 5 % 4 = 2 and note value 37 + 20 = 57.
  for (uint16_t row = 0; row < 64; row += 4) p.Note(1 + (row / 4) % 4, row, 1, static_cast<uint8_t>(37 + row % 24), 90);
  m.Orders(std::vector<uint16_t>(60, 0));
  return m;
}

TEST(Kmx2ScreenSize, TwentyFourAndTwentyFiveRowsShowTheWholeScreen) {
  struct Case {
    int rows;
    const char* lcAll;
    const char* bottomBar;  // the cursor move to the bottom bar
    std::vector<const char*> texts;
  };
  // Terminal rows count from 1, so the bottom bar's row equals the window's height.
  const Case cases[] = {
      {24, "de_DE.UTF-8", "\x1b[24;1H", {"WINDOW SIZES", "Target WAV: out.wav", "Men\xC3\xBC", "free disk space:", "Sequenzer: "}},
      {25, "de_DE.UTF-8", "\x1b[25;1H", {"WINDOW SIZES", "Target WAV: out.wav", "Men\xC3\xBC", "free disk space:", "Sequenzer: "}},
      {24, "C", "\x1b[24;1H", {"WINDOW SIZES", "Target WAV: out.wav", "Esc Menu", "free disk space:", "Sequencer: "}},
      {25, "C", "\x1b[25;1H", {"WINDOW SIZES", "Target WAV: out.wav", "Esc Menu", "free disk space:", "Sequencer: "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("80x") + std::to_string(c.rows) + " " + c.lcAll);
    TempFolder folder;
    Song().Save(folder.path() / "song.dmf");
    ScopedEnvironment env{{"LC_ALL", c.lcAll}};
    PtySession pty;
    PtySession::Options options;
    // Only the height is set; the width stays at the default of the options.
    options.rows = c.rows;
    ASSERT_TRUE(pty.StartProgram({KMX2_BINARY, "song.dmf", "out.wav"}, folder.path().string(), options));
    ASSERT_TRUE(pty.WaitForExit(120.0)) << pty.VisibleOutput();
    EXPECT_EQ(pty.exitCode(), 0) << pty.VisibleOutput();
    const std::string shown = pty.VisibleOutput();
    for (const char* text : c.texts) EXPECT_NE(shown.find(text), std::string::npos) << text << "\n" << shown;
    EXPECT_NE(pty.output().find(c.bottomBar), std::string::npos) << "the bottom bar on the window's last row";
    // With 25 rows this same sequence is the move to the bottom bar, so its absence can be
    // demanded only at 24.
    if (c.rows == 24) {
      EXPECT_EQ(pty.output().find("\x1b[25;"), std::string::npos) << "nothing below the window";
    }
    EXPECT_EQ(shown.find("smaller than"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("screen is cut"), std::string::npos) << shown;
  }
}

}  // namespace
}  // namespace kmx2::e2e
