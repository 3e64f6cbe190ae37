#include "platform/terminal_screen.h"

#include <gtest/gtest.h>

#include "support/fake_host.h"
#include "support/pty_runner.h"

namespace kmx2 {
namespace {

using testing::FakeHost;
using testing::PtySession;

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(TerminalScreen, FirstUpdateClearsAndDrawsEverythingLaterOnlyChanges) {
  TerminalScreen t;
  ScreenMemory s;
  s.At(1, 1) = 0x4F00 | 201;  // white on red corner
  const std::string first = t.Update(s, 25, 80, true);
  EXPECT_NE(first.find("\x1b[H\x1b[2J"), std::string::npos);
  EXPECT_EQ(first.find("\x1b[?1049h"), std::string::npos);  // never the alternate screen
  EXPECT_NE(first.find("\x1b[0;97;41m\xE2\x95\x94"), std::string::npos);
  EXPECT_EQ(Count(PtySession::VisibleText(first), " "), 1999u);

  EXPECT_EQ(t.Update(s, 25, 80, true), "");  // nothing changed, nothing sent

  s.At(40, 12) = 0x0700 | 'x';
  const std::string change = t.Update(s, 25, 80, true);
  EXPECT_EQ(change, "\x1b[?25l\x1b[12;40H\x1b[0;37;40mx\x1b[1;1H\x1b[?25h");

  // Two changes a few cells apart in a row: one move, the cells between sent again.
  s.At(42, 12) = 0x0700 | 'y';
  s.At(45, 12) = 0x7000 | 'z';
  const std::string near = t.Update(s, 25, 80, true);
  EXPECT_EQ(PtySession::VisibleText(near), "y  z");
  EXPECT_EQ(Count(near, "H"), 2u);  // to the change, and the cursor home
}

TEST(TerminalScreen, ANameKeptInUtf8IsDrawnAsItsLettersInItsCells) {
  // "Target WAV: łódź 日本.wav" with a frame line behind it: the name's 18
  // bytes fill 18 cells; drawn as its 13 columns of letters in one piece with
  // the blanks that make up the difference behind it, so the frame line
  // stays in column 40.
  TerminalScreen t;
  ScreenMemory s;
  const std::string name = "\xC5\x82\xC3\xB3" "d\xC5\xBA \xE6\x97\xA5\xE6\x9C\xAC.wav";
  const std::string row = "Target WAV: " + name;
  for (size_t k = 0; k < row.size(); ++k) s.At(static_cast<int>(k) + 1, 3) = static_cast<uint16_t>(0x0700 | static_cast<uint8_t>(row[k]));
  s.At(40, 3) = 0x0700 | 186;
  const std::string first = t.Update(s, 25, 80, true);
  // 18 cells, 13 columns: five blanks, then on in column 31 (so the frame line stays in column 40).
  EXPECT_NE(first.find(name + "     \x1b[3;31H"), std::string::npos);
  EXPECT_EQ(first.find("\xC2\xB5"), std::string::npos);  // no code page 437 letters for its bytes
  EXPECT_EQ(t.Update(s, 25, 80, true), "");
  // A changed cell of the name (the colour of 日's first byte) draws the whole piece again.
  s.At(21, 3) = 0x0F00 | 0xE6;
  const std::string again = t.Update(s, 25, 80, true);
  EXPECT_NE(again.find("\x1b[3;13H\x1b[0;37;40m" + name + "     "), std::string::npos);
}

TEST(TerminalScreen, ColoursAndTheirMonochromeForm) {
  struct Case { uint16_t attribute; bool colour; const char* sgr; };
  const Case cases[] = {
      {0x07, true, "\x1b[0;37;40m"}, {0x70, true, "\x1b[0;30;47m"}, {0x74, true, "\x1b[0;31;47m"},
      {0x0B, true, "\x1b[0;96;40m"}, {0x30, true, "\x1b[0;30;46m"}, {0x19, true, "\x1b[0;94;44m"},
      {0x8E, true, "\x1b[0;93;100m"}, {0x07, false, "\x1b[0m"}, {0x70, false, "\x1b[0;7m"},
      {0x4F, false, "\x1b[0;1;7m"}, {0x0B, false, "\x1b[0;1m"},
  };
  for (const Case& c : cases) {
    TerminalScreen t;
    ScreenMemory s;
    s.cells.fill(static_cast<uint16_t>(c.attribute << 8 | 'a'));
    const std::string out = t.Update(s, 25, 80, c.colour);
    EXPECT_NE(out.find(std::string(c.sgr) + "a"), std::string::npos) << c.sgr + 1;
  }
}

TEST(TerminalScreen, ASmallerTerminalShowsWhatFits) {
  TerminalScreen t;
  ScreenMemory s;
  for (int y = 1; y <= 25; ++y)
    for (int x = 1; x <= 80; ++x) s.At(x, y) = 0x0700 | 'a';
  s.cursorX = 70;
  s.cursorY = 20;
  const std::string out = t.Update(s, 10, 40, true);
  EXPECT_EQ(Count(PtySession::VisibleText(out), "a"), 400u);
  EXPECT_EQ(out.find("\x1b[11;"), std::string::npos);
  EXPECT_EQ(out.find(";41H"), std::string::npos);
  EXPECT_EQ(out.find("\x1b[?25h"), std::string::npos);  // the cursor lies outside: hidden

  // Growing the window draws it all again.
  const std::string grown = t.Update(s, 25, 80, true);
  EXPECT_NE(grown.find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(Count(PtySession::VisibleText(grown), "a"), 2000u);
}

TEST(TerminalScreen, LeavingPutsThePromptBelowTheText) {
  TerminalScreen t;
  ScreenMemory s;
  const std::string line = "KMX2 aborted.";
  for (size_t i = 0; i < line.size(); ++i) s.At(static_cast<int>(i) + 1, 1) = 0x0700 | static_cast<uint8_t>(line[i]);
  s.cursorX = 1;
  s.cursorY = 2;
  t.Update(s, 40, 100, true);
  EXPECT_EQ(t.Leave(s, 40, 100), "\x1b[0m\x1b[2;1H\x1b[?25h");

  s.At(1, 25) = 0x7000 | ' ';  // a bottom bar: the prompt goes below it
  EXPECT_EQ(t.Leave(s, 40, 100), "\x1b[0m\x1b[26;1H\x1b[?25h");
  EXPECT_EQ(t.Leave(s, 25, 80), "\x1b[0m\x1b[25;1H\r\n\x1b[?25h");
}

// A window made smaller while the screen is up: the banner and names give
// way first, so that the dialogs, progress lines and Esc hint stay in view;
// what still does not fit is said on the window's last row.
TEST(FitToWindow, KeepsTheBottomRowsInViewAndSaysWhenTheScreenIsCut) {
  ScreenMemory s;
  for (int y = 1; y <= kScreenRows; ++y) s.At(1, y) = static_cast<uint16_t>(0x0700 | ('A' + y - 1));
  s.At(65, 12) = 0x0700 | 'x';
  s.cursorX = 5;
  s.cursorY = 9;
  struct Case {
    int rows, columns;
    char firstRow, lastRow;  // the screen rows' marks shown on the window's first and last row
    bool notice;
    int cursorY;
  };
  const Case cases[] = {
      {25, 80, 'A', 'Y', false, 9},
      {30, 100, 'A', 'Y', false, 9},
      {22, 80, 'D', 'Y', false, 6},
      {20, 80, 'F', 'Y', false, 4},
      {20, 60, 'F', 'W', true, 4},
      {15, 80, 'F', 'W', true, 4},
      {20, 70, 'F', 'Y', false, 4},  // nothing right of column 70
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
    const ScreenMemory view = FitToWindow(s, c.rows, c.columns);
    EXPECT_EQ(static_cast<char>(view.At(1, 1) & 0xFF), c.firstRow);
    const int last = std::min(c.rows, kScreenRows);
    if (c.notice) {
      const std::string notice = "Window " + std::to_string(c.columns) + "x" + std::to_string(c.rows) + " < 80x24";
      EXPECT_EQ(FakeHost::TextAt(view, 1, last, static_cast<int>(notice.size())), notice);
    } else {
      EXPECT_EQ(static_cast<char>(view.At(1, last) & 0xFF), c.lastRow);
    }
    EXPECT_EQ(view.cursorY, c.cursorY);
  }
  // A screen that fits as it is keeps its top rows: the last line of a run
  // stays in view.
  ScreenMemory last;
  last.At(1, 1) = 0x0700 | 'F';
  EXPECT_EQ(FitToWindow(last, 20, 80).cells, last.cells);
}

// 80x24 shows the whole screen: one blank row is left out, row 2 (between
// the banner and the names) when it is blank, else the last blank one.
TEST(FitToWindow, TwentyFourRowsLeaveOutOneBlankRow) {
  struct Case {
    const char* what;
    const char* rows;  // one mark per screen row 1..25, '.' a blank row
    const char* shown; // the window's rows 1..24
    int cursorY, shownCursorY;
  };
  const Case cases[] = {
      {"the status screen", "A.B.C.........DEFGHI....J", "AB.C.........DEFGHI....J", 16, 15},
      {"end lines from the top", "AB.......................", "AB......................", 3, 3},
      {"row 2 in use: the last blank", "ABCDEFGHIJKLMNOPQRSTUVW.Y", "ABCDEFGHIJKLMNOPQRSTUVWY", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScreenMemory s;
    for (int y = 1; y <= kScreenRows; ++y) {
      if (c.rows[y - 1] != '.') s.At(1, y) = static_cast<uint16_t>(0x0700 | c.rows[y - 1]);
    }
    s.cursorY = c.cursorY;
    const ScreenMemory view = FitToWindow(s, 24, 80);
    std::string shown;
    for (int y = 1; y <= 24; ++y) {
      const char mark = static_cast<char>(view.At(1, y) & 0xFF);
      shown += mark == 0 ? '.' : mark;
    }
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(view.cursorY, c.shownCursorY);
  }
}

}  // namespace
}  // namespace kmx2
