// The console toolkit on the captured screen memory of a fake host.
#include "console/console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/program_exit.h"
#include "support/exit_code.h"
#include "support/fake_host.h"

namespace kmx2 {
namespace {

using testing::FakeHost;
using testing::ExitCodeOf;

// The colour byte of a cell: background times 16 plus foreground, so 0x4F is background 4 with
// foreground 15.
uint8_t Attr(const ScreenMemory& s, int x, int y) { return FakeHost::AttributeAt(s, x, y); }
// The character byte, unsigned so that frame characters such as 201 compare with their plain code.
uint8_t Char(const ScreenMemory& s, int x, int y) { return static_cast<uint8_t>(s.At(x, y) & 0xFF); }

// Gives each test a console on a fresh fake host. Dialogs take their keys from the host's queue,
// so a test has to queue them before it opens the dialog. The host also copies the screen at each
// wait for a key, the way to see a box that is gone again when the call returns.
class ConsoleTest : public ::testing::Test {
 protected:
  ConsoleTest() : console(host) {}

  // A background that every shadow rule can be seen on: each cell carries
  // its own character and the attribute 0x17 (light grey on blue).
  void FillBackground(uint8_t attribute = 0x17) {
    for (int y = 1; y <= 25; ++y) {
      for (int x = 1; x <= 80; ++x) {
        // The letter depends on x + y, so neighbouring cells differ and a row put back one cell
        // off would show; (1,1) gets 'c'.
        console.screen().At(x, y) = static_cast<uint16_t>(attribute << 8 | ('a' + (x + y) % 26));
      }
    }
  }

  // The exit code of a dialog that ends the program, or -1.

  FakeHost host;
  // Declared after host, since members are built in that order and the constructor hands host to
  // the console.
  Console console;
};

// Fixed samples come first, then all 256 values against the rule worked out anew. For 0x37 the
// foreground 7 becomes 8 and the background 3 becomes 1, giving 0x18.
TEST(ShadowAttribute, FollowsTheTable) {
  struct Case { uint8_t attribute, shadow; };
  const Case cases[] = {
      {0x00, 0x00}, {0x01, 0x00}, {0x02, 0x08}, {0x07, 0x08}, {0x08, 0x00}, {0x0F, 0x07},
      {0x30, 0x10}, {0x37, 0x18}, {0x4F, 0x07}, {0x70, 0x00}, {0x2A, 0x02},
      {0x80, 0x80}, {0xB0, 0x90}, {0xBF, 0x97}, {0xF9, 0x81}, {0xA3, 0x88},
  };
  for (const Case& c : cases) {
    // Converted to int because a uint8_t would be printed as a character.
    SCOPED_TRACE(static_cast<int>(c.attribute));
    EXPECT_EQ(ShadowAttribute(c.attribute), c.shadow);
  }
  // Every attribute: foreground and background follow their own rule.
  for (int a = 0; a < 256; ++a) {
    const int f = a & 15, b = a >> 4;
    // Foregrounds 0 and 1 turn black, 2 to 7 turn into dark grey 8, and the bright ones 8 to 15
    // drop to their dark partners: 15 gives 7.
    const int nf = f <= 1 ? 0 : f <= 7 ? 8 : f - 8;
    // Backgrounds turn black except for cyan 3, which becomes blue 1. The upper half does the same
    // with the top bit kept: 11 gives 9, the others 8.
    const int nb = b <= 7 ? (b == 3 ? 1 : 0) : (b == 11 ? 9 : 8);
    EXPECT_EQ(ShadowAttribute(static_cast<uint8_t>(a)), nb * 16 + nf) << a;
  }
}

// Coordinates only fix a starting offset, (y - 1) * 80 + x - 1, from which cells are written in
// sequence. A run therefore crosses the row end: four cells from (79,1) cover two in row 1 and two
// in row 2.
TEST_F(ConsoleTest, PrimitivesWriteByTheLinearCellOffset) {
  console.ClearScreen();
  console.FillCells(79, 1, 'x', 15, 4, 4);  // runs on into row 2
  EXPECT_EQ(console.screen().At(79, 1), 0x4F00 | 'x');
  EXPECT_EQ(console.screen().At(80, 1), 0x4F00 | 'x');
  EXPECT_EQ(console.screen().At(1, 2), 0x4F00 | 'x');
  EXPECT_EQ(console.screen().At(2, 2), 0x4F00 | 'x');
  EXPECT_EQ(console.screen().At(3, 2), 0);
  // (80,25) has offset 1999, the last of the 2000 cells, so one of the five is written and four
  // have no place.
  console.FillCells(80, 25, 'y', 1, 2, 5);  // past the last cell: dropped
  EXPECT_EQ(console.screen().At(80, 25), 0x2100 | 'y');

  uint16_t saved[3];
  // Three cells from (79,1) reach (1,2); the overwritten (80,1) is the middle one.
  console.SaveCells(79, 1, saved, 3);
  console.PutCell(80, 1, 'z', 0, 7);
  console.ShadeCell(80, 1);
  // The shadow of black on light grey, 0x70, is 0x00, and the character stays as it was.
  EXPECT_EQ(console.screen().At(80, 1), 0x0000 | 'z');
  console.RestoreCells(79, 1, saved, 3);
  EXPECT_EQ(console.screen().At(80, 1), 0x4F00 | 'x');

  console.GotoXY(5, 5);
  // Moves the colour away from 7, and the line above moves the cursor, so that the resets by
  // ClearScreen can be seen.
  console.TextColor(3);
  console.ClearScreen();
  // Cleared cells are zero in both bytes, not blanks with a colour. Later tests compare cleared
  // areas with '\0' for that reason.
  for (uint16_t cell : console.screen().cells) ASSERT_EQ(cell, 0);
  EXPECT_EQ(console.WhereX(), 1);
  EXPECT_EQ(console.WhereY(), 1);
  EXPECT_EQ(console.textColor(), 7);
}

// From column 78 the letters a, b and c fill columns 78 to 80 and d goes to column 1 of the next
// row, leaving the cursor in column 2.
TEST_F(ConsoleTest, WriteWrapsAtColumn80AndScrollsBelowRow25) {
  console.ClearScreen();
  console.TextColor(11);
  console.TextBackground(0);
  console.GotoXY(78, 3);
  console.Write("abcd");
  EXPECT_EQ(FakeHost::TextAt(console.screen(), 78, 3, 3), "abc");
  EXPECT_EQ(FakeHost::TextAt(console.screen(), 1, 4, 1), "d");
  EXPECT_EQ(Attr(console.screen(), 1, 4), 0x0B);
  EXPECT_EQ(console.WhereX(), 2);

  console.GotoXY(1, 1);
  console.WriteLn("top");
  EXPECT_EQ(console.WhereX(), 1);
  EXPECT_EQ(console.WhereY(), 2);
  console.GotoXY(1, 25);
  console.TextBackground(7);
  console.WriteLn("last");  // the line end scrolls the screen up by one row
  EXPECT_EQ(FakeHost::TextAt(console.screen(), 1, 24, 4), "last");
  // The row that scrolls in holds blanks in the current colours, here 11 on 7 and so 0x7B, unlike
  // the zero cells of ClearScreen.
  EXPECT_EQ(FakeHost::TextAt(console.screen(), 1, 25, 2), "  ");
  EXPECT_EQ(Attr(console.screen(), 1, 25), 0x7B);
  EXPECT_EQ(FakeHost::TextAt(console.screen(), 78, 2, 3), "abc");  // moved up from row 3

  const int bells = host.bells;
  console.Write("\a");
  EXPECT_EQ(host.bells, bells + 1);
}

// Takes the character-by-character result as the reference for writing a whole string: cells,
// cursor and number of bells must agree, whatever mix of wraps, scrolls and control characters the
// text holds.
TEST_F(ConsoleTest, ATextWrittenAtOnceLeavesWhatItsCharactersOneByOneWould) {
  struct Case {
    int x, y;
    std::string text;
  };
  const std::string long90(90, 'x');
  // Start positions and texts are chosen for the borders: the row end, the last row, and 2000
  // characters that fill 80 x 25 cells before one more arrives. The text with a zero byte passes
  // its length, as a plain literal would end at that byte.
  const Case cases[] = {
      {75, 3, "abcdefghij"},                  // wraps into the next row
      {1, 25, long90 + "yz"},                 // runs over the last row: the screen scrolls
      {79, 25, "ab\rcd\nef\b\bgh\x07ij"},  // every control character amid plain ones
      {80, 24, "\r\n\r\nk"},
      {1, 1, std::string(2000, 'q') + "w"},   // the whole screen and one more
      {40, 10, std::string("\0\xFF\x84", 3)},
      {1, 12, std::string(11, '\x84') + "\r" + std::string(17, '\xFF') + "\b" + std::string(9, '\x0E') + "\n."},
      {3, 20, std::string("12345678\x01\x0D\x0C\x7F\x80\x8D\x87\x8A\x88\x06\x0E\x0F", 20) + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    FakeHost otherHost;
    Console oneByOne(otherHost);
    // Same cleared screen, colours and cursor for both; the fixture's console still carries the
    // previous case otherwise.
    for (Console* each : {&console, &oneByOne}) {
      each->ClearScreen();
      each->TextColor(14);
      each->TextBackground(1);
      each->GotoXY(c.x, c.y);
    }
    // The fixture's host keeps counting over all cases while otherHost starts anew in each, so
    // only the difference can be compared.
    const int bells = host.bells;
    console.Write(c.text);
    for (char character : c.text) oneByOne.Write(std::string(1, character));
    EXPECT_EQ(console.screen().cells, oneByOne.screen().cells);
    EXPECT_EQ(console.WhereX(), oneByOne.WhereX());
    EXPECT_EQ(console.WhereY(), oneByOne.WhereY());
    EXPECT_EQ(host.bells - bells, otherHost.bells);
  }
}

// The screen gets every line, standard output only those printed off a terminal. The test switches
// host.terminal between calls, so the console has to ask the host each time and may not remember
// the first answer.
TEST_F(ConsoleTest, PrintLineGoesToStandardOutputOnlyOffATerminal) {
  console.ClearScreen();
  console.PrintLine("KMX2 aborted.");
  EXPECT_EQ(FakeHost::TextAt(console.screen(), 1, 1, 13), "KMX2 aborted.");
  EXPECT_TRUE(host.textLines.empty());
  host.terminal = false;
  console.PrintLine("KMX2 abgebrochen.");
  ASSERT_EQ(host.textLines.size(), 1u);
  EXPECT_EQ(host.textLines[0], "KMX2 abgebrochen.");
  EXPECT_EQ(FakeHost::TextAt(console.screen(), 1, 2, 17), "KMX2 abgebrochen.");

  // Progress reports follow the same split: due and written off a terminal, neither due nor
  // written on one. Even a direct ReportProgress call adds nothing there.
  EXPECT_TRUE(console.ProgressDue());
  console.ReportProgress("Sequenzer: 1/3");
  ASSERT_EQ(host.progressLines.size(), 1u);
  host.terminal = true;
  EXPECT_FALSE(console.ProgressDue());
  console.ReportProgress("Sequenzer: 2/3");
  EXPECT_EQ(host.progressLines.size(), 1u);
}

TEST_F(ConsoleTest, VideoKindFollowsTheHostsColour) {
  console.InitConsole();
  EXPECT_EQ(console.VideoKind(), "Co80");
  EXPECT_EQ(console.screenBase, 0xB800);
  host.colour = false;
  // Set beforehand so that the check at the end proves InitConsole clears the flag.
  console.dialogCancelled = true;
  console.InitConsole();
  EXPECT_EQ(console.VideoKind(), "Mono");
  EXPECT_EQ(console.screenBase, 0xB000);
  EXPECT_FALSE(console.dialogCancelled);
}

TEST(NumberToText, PlainDecimal) {
  EXPECT_EQ(NumberToText(0), "0");
  EXPECT_EQ(NumberToText(2097152), "2097152");
  EXPECT_EQ(NumberToText(-45), "-45");
  // The smallest value has no positive counterpart in 32 bits, so a conversion that simply negates
  // first would overflow here.
  EXPECT_EQ(NumberToText(INT32_MIN), "-2147483648");
}

// The 20 characters of text plus 10 make the width 30, and the left edge is 41 - 30 / 2 = 26. The
// text itself starts at 41 - 20 / 2 = 31. The dialogs tested below are centred by the same sum.
TEST_F(ConsoleTest, MessageBoxGeometryAndShadow) {
  FillBackground();
  // A copy, not a reference: it has to keep the screen as it was for the comparison after the box
  // has closed.
  const ScreenMemory before = console.screen();
  host.AddKey(' ');
  console.MessageBox("Error:", "File \"X.DMF\" missing");  // 20 characters: width 30
  // Exactly one wait, so one key closes the box. The geometry is read from the picture taken at
  // that wait, because the call has already restored the screen.
  ASSERT_EQ(host.screensAtWait.size(), 1u);
  const ScreenMemory& s = host.shownAtWait;

  // The box covers columns 26 to 55, rows 6 to 10, white on red.
  for (int y = 6; y <= 10; ++y) {
    EXPECT_EQ(Attr(s, 25, y), 0x17) << y;
    for (int x = 26; x <= 55; ++x) ASSERT_EQ(Attr(s, x, y), 0x4F) << x << "," << y;
  }
  EXPECT_EQ(Char(s, 26, 6), 0);
  EXPECT_EQ(Char(s, 29, 7), 201);
  EXPECT_EQ(Char(s, 30, 7), 205);
  EXPECT_EQ(Char(s, 52, 7), 187);
  EXPECT_EQ(Char(s, 29, 8), 186);
  EXPECT_EQ(Char(s, 52, 8), 186);
  EXPECT_EQ(Char(s, 29, 9), 200);
  EXPECT_EQ(Char(s, 51, 9), 205);
  EXPECT_EQ(Char(s, 52, 9), 188);
  EXPECT_EQ(Char(s, 53, 8), 0);
  EXPECT_EQ(FakeHost::TextAt(s, 37, 7, 8), " Error: ");  // 40 - 6 div 2
  EXPECT_EQ(FakeHost::TextAt(s, 31, 8, 20), "File \"X.DMF\" missing");
  EXPECT_EQ(Char(s, 30, 8), 0);

  // The shadow: row 11 from column 29 to 58, and columns 56 to 58 of rows 7 to 10.
  const uint8_t shadow = ShadowAttribute(0x17);
  for (int x = 26; x <= 60; ++x) {
    EXPECT_EQ(Attr(s, x, 11), x >= 29 && x <= 58 ? shadow : 0x17) << x;
  }
  for (int y = 6; y <= 10; ++y) {
    for (int x = 56; x <= 59; ++x) {
      EXPECT_EQ(Attr(s, x, y), (y >= 7 && x <= 58) ? shadow : 0x17) << x << "," << y;
    }
  }
  EXPECT_EQ(Char(s, 57, 8), before.At(57, 8) & 0xFF);  // the character stays
  EXPECT_TRUE(s.cursorHidden);

  // Closed: the rows are back, the cursor shows, colours 7 on 0.
  EXPECT_EQ(console.screen().cells, before.cells);
  EXPECT_FALSE(console.screen().cursorHidden);
  EXPECT_EQ(console.textColor(), 7);
  EXPECT_EQ(console.textBackground(), 0);
  EXPECT_TRUE(host.messages.empty()) << "on a terminal the box alone shows the text";
}

// Without a terminal nobody could close the box, so title and text go to the host as one line
// joined by a blank, and neither the screen nor the key queue is touched.
TEST_F(ConsoleTest, MessageBoxOffATerminalOnlyReportsItsText) {
  host.terminal = false;
  FillBackground();
  const ScreenMemory before = console.screen();
  host.AddKey('x');
  console.MessageBox("Problem:", "Komprimierte Samples k\x94nnen nicht verwertet werden!");
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0], "Problem: Komprimierte Samples k\x94nnen nicht verwertet werden!");
  EXPECT_EQ(host.keys.size(), 1u);  // no key was taken
  EXPECT_EQ(console.screen().cells, before.cells);
}

TEST_F(ConsoleTest, ADialogWhoseInputHasEndedIsARefusal) {
  FillBackground();
  // Stands for an input that can deliver no more keys. Each of the three dialogs must then end the
  // program with code 1 instead of waiting forever.
  host.inputEnded = true;
  EXPECT_EQ(ExitCodeOf([&] { console.MessageBox("Error:", "File \"A.DMF\" not found!"); }), 1);
  // The literal is split after \x9A because the following b and e are hex digits and would
  // otherwise be read as part of the escape.
  EXPECT_EQ(ExitCodeOf([&] { console.AskYesNo("Datei \"A.WAV\" existiert bereits!", "\x9A" "berschreiben?", false); }), 1);
  EXPECT_EQ(ExitCodeOf([&] { console.InputLine("Please enter new name", "Filename (.KMX):", 40); }), 1);
  // Three entries, one per dialog in calling order: the two adjacent literals in the middle join
  // into one string. Only the yes/no question adds its reason and the hint at /BATCH.
  const std::vector<std::string> expected = {
      "Error:",
      "Datei \"A.WAV\" existiert bereits! - no answer can come, input has ended (/BATCH answers most questions by "
      "itself)",
      "Please enter new name"};
  EXPECT_EQ(host.errorLines, expected);
  // The question does not stay on the screen (the reasons come after it).
  EXPECT_EQ(FakeHost::TextAt(console.screen(), 1, 1, 80 * 25), std::string(80 * 25, '\0'));
}

TEST_F(ConsoleTest, ASignalAtAQuestionClearsItAndSaysSo) {
  FillBackground();
  // Poll 0 is the first, so the signal is already there when the question starts to wait.
  host.signalAtPoll = 0;
  host.signal = 15;
  // Code 1 as for a refusal, not 128 plus the signal number, which the capacity tests expect when
  // a signal stops a render.
  EXPECT_EQ(ExitCodeOf([&] { console.AskYesNo("Datei \"A.WAV\" existiert bereits!", "\x9A" "berschreiben?", false); }), 1);
  EXPECT_EQ(FakeHost::TextAt(console.screen(), 1, 1, 13), "KMX2 aborted.");
  // Rows 2 to 25, that is 80 * 24 cells, hold nothing: the question and the background are both
  // gone.
  EXPECT_EQ(FakeHost::TextAt(console.screen(), 1, 2, 80 * 24), std::string(80 * 24, '\0'));
}

TEST_F(ConsoleTest, QuestionGeometryAndButtons) {
  FillBackground();
  // Two keys make two waits, and so two pictures: index 0 shows the question as opened, index 1
  // the state after Left.
  host.AddKey(kKeyLeft);
  host.AddKey(kKeyEnter);
  EXPECT_TRUE(console.AskYesNo("Frage", "Weiter?", false));
  ASSERT_EQ(host.screensAtWait.size(), 2u);

  // Width 22 at column 30: box columns 30 to 51, rows 6 to 11, frame 33 to 48.
  const ScreenMemory& first = host.screensAtWait[0];
  for (int x = 29; x <= 52; ++x) EXPECT_EQ(Attr(first, x, 6), (x >= 30 && x <= 51) ? 0x70 : 0x17) << x;
  EXPECT_EQ(Char(first, 33, 7), 201);
  EXPECT_EQ(Char(first, 48, 7), 187);
  EXPECT_EQ(Char(first, 33, 10), 200);
  EXPECT_EQ(Char(first, 48, 10), 188);
  EXPECT_EQ(Char(first, 33, 9), 186);
  EXPECT_EQ(FakeHost::TextAt(first, 38, 7, 7), " Frage ");   // 40 - 5 div 2
  EXPECT_EQ(FakeHost::TextAt(first, 37, 8, 7), "Weiter?");   // 40 - 7 div 2
  // The box ends at column 51 and row 11, so its shadow reaches column 54 and row 12; column 55
  // keeps the background.
  EXPECT_EQ(Attr(first, 52, 12), ShadowAttribute(0x17));
  EXPECT_EQ(Attr(first, 54, 7), ShadowAttribute(0x17));
  EXPECT_EQ(Attr(first, 55, 7), 0x17);

  // "Nein" preselected: " Ja  " on light grey, " Nein " on cyan, cursor at 46.
  EXPECT_EQ(FakeHost::TextAt(first, 36, 9, 11), " Ja   Nein ");
  // The highlight covers the label with one blank on each side: six cells for Nein, four for Ja.
  // Column 40 lies between the buttons and stays grey in both states, so the grey part here is
  // five cells wide.
  for (int x = 36; x <= 40; ++x) EXPECT_EQ(Attr(first, x, 9), 0x70) << x;
  for (int x = 41; x <= 46; ++x) EXPECT_EQ(Attr(first, x, 9), 0x30) << x;
  EXPECT_EQ(first.cursorX, 46);
  EXPECT_EQ(first.cursorY, 9);

  // After Left: " Ja " on cyan, "  Nein " on light grey, cursor at 39.
  const ScreenMemory& second = host.screensAtWait[1];
  EXPECT_EQ(FakeHost::TextAt(second, 36, 9, 11), " Ja   Nein ");
  for (int x = 36; x <= 39; ++x) EXPECT_EQ(Attr(second, x, 9), 0x30) << x;
  for (int x = 40; x <= 46; ++x) EXPECT_EQ(Attr(second, x, 9), 0x70) << x;
  // The cursor stands on the last cell of the selected button, which was column 46 for Nein.
  EXPECT_EQ(second.cursorX, 39);

  EXPECT_EQ(console.textColor(), 7);
  EXPECT_EQ(console.textBackground(), 0);
}

// Esc returns the answer highlighted at that moment and sets dialogCancelled, so the return value
// alone does not tell a cancelled question from an answered one.
TEST_F(ConsoleTest, EveryKeyOfTheQuestion) {
  struct Case {
    const char* name;
    bool defaultYes;
    std::vector<int> keys;
    bool result, cancelled;
    // Shows whether a key ended the dialog at once: for {'n', Enter} the Enter must still be
    // waiting in the queue.
    size_t keysLeft;
  };
  const Case cases[] = {
      {"Enter keeps Nein", false, {kKeyEnter}, false, false, 0},
      {"Enter keeps Ja", true, {kKeyEnter}, true, false, 0},
      {"Esc ends with the highlighted Ja", true, {kKeyEsc}, true, true, 0},
      {"Esc ends with the highlighted Nein", false, {kKeyEsc}, false, true, 0},
      {"Esc after a toggle", false, {kKeyRight, kKeyEsc}, true, true, 0},
      {"n ends at once even when Ja is the default", true, {'n', kKeyEnter}, false, false, 1},
      {"N ends at once", true, {'N'}, false, false, 0},
      {"j ends at once", false, {'j', 'n'}, true, false, 1},
      {"J ends at once", false, {'J'}, true, false, 0},
      {"y ends at once with Ja", false, {'y', 'n'}, true, false, 1},
      {"Y ends at once with Ja", false, {'Y'}, true, false, 0},
      {"Left toggles", false, {kKeyLeft, kKeyEnter}, true, false, 0},
      {"Right toggles twice", false, {kKeyRight, kKeyRight, kKeyEnter}, false, false, 0},
      {"Home selects Ja", false, {kKeyHome, kKeyEnter}, true, false, 0},
      {"End selects Nein", true, {kKeyEnd, kKeyEnter}, false, false, 0},
      {"other keys change nothing", false, {'x', kKeyDel, 0x4800, kKeyEnter}, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A case that ends early leaves keys behind, which would otherwise answer the next question.
    host.keys.clear();
    for (int k : c.keys) host.AddKey(k);
    // Starts at the opposite of the expected value, so the dialog has to write the flag in both
    // directions and cannot pass by leaving it alone.
    console.dialogCancelled = !c.cancelled;
    EXPECT_EQ(console.AskYesNo("Unbekannte DDMF-Version!", "Trotzdem fortfahren?", c.defaultYes), c.result);
    EXPECT_EQ(console.dialogCancelled, c.cancelled);
    EXPECT_EQ(host.keys.size(), c.keysLeft);
  }
}

// The limit of 40 characters sets the field, columns 21 to 60, and 40 + 10 gives the box width 50
// with its left edge at 41 - 25 = 16.
TEST_F(ConsoleTest, InputLineGeometry) {
  FillBackground();
  const ScreenMemory before = console.screen();
  host.AddKeys("ab");
  host.AddKey(kKeyEnter);
  EXPECT_EQ(console.InputLine("Please enter new name", "Filename (.WAV):", 40), "ab");

  // Width 50 at column 16: field columns 21 to 60 in black on cyan.
  const ScreenMemory& first = host.screensAtWait[0];
  for (int x = 15; x <= 66; ++x) EXPECT_EQ(Attr(first, x, 6), (x >= 16 && x <= 65) ? 0x70 : 0x17) << x;
  EXPECT_EQ(Char(first, 19, 7), 201);
  EXPECT_EQ(Char(first, 62, 7), 187);
  EXPECT_EQ(FakeHost::TextAt(first, 21, 8, 16), "Filename (.WAV):");
  EXPECT_EQ(Attr(first, 21, 8), 0x70);
  for (int x = 20; x <= 61; ++x) {
    EXPECT_EQ(Attr(first, x, 9), (x >= 21 && x <= 60) ? 0x30 : 0x70) << x;
    if (x >= 21 && x <= 60) {
      // An empty field holds zero characters, not blanks; only its colour makes it visible.
      EXPECT_EQ(Char(first, x, 9), 0) << x;
    }
  }
  EXPECT_EQ(first.cursorX, 21);
  EXPECT_EQ(first.cursorY, 9);
  // Shadow: row 12 from column 19 to 68, columns 66 to 68 of rows 7 to 11.
  EXPECT_EQ(Attr(first, 19, 12), ShadowAttribute(0x17));
  EXPECT_EQ(Attr(first, 68, 12), ShadowAttribute(0x17));
  EXPECT_EQ(Attr(first, 69, 12), 0x17);
  EXPECT_EQ(Attr(first, 66, 11), ShadowAttribute(0x17));

  // Picture 0 is taken before any key, 1 after 'a' and 2 after 'b', while the dialog waits for
  // Enter.
  const ScreenMemory& typed = host.screensAtWait[2];
  // The third character is the empty cell behind the text. The length is passed so that the zero
  // byte takes part in the comparison.
  EXPECT_EQ(FakeHost::TextAt(typed, 21, 9, 3), std::string("ab\0", 3));
  EXPECT_EQ(Attr(typed, 21, 9), 0x30);
  EXPECT_EQ(typed.cursorX, 23);

  EXPECT_EQ(console.screen().cells, before.cells);  // rows 6 to 12 restored
  EXPECT_EQ(console.textColor(), 7);
  EXPECT_EQ(console.textBackground(), 0);
}

// Covers the cursor, deletion and the field limit through the returned text alone. For "abc", Left
// and Backspace the cursor stands between b and c, so b goes and "ac" remains.
TEST_F(ConsoleTest, EveryKeyOfTheInputLine) {
  const std::string forty(40, 'x');
  struct Case {
    const char* name;
    std::vector<int> keys;  // Enter is added at the end unless Esc ends it
    std::string result;
    bool cancelled;
  };
  // Widens characters to key codes. Meant for plain ASCII: where char is signed, a character above
  // 127 would become a negative code.
  auto text = [](const std::string& s) { return std::vector<int>(s.begin(), s.end()); };
  // Takes its first list by value so that it can append to it without changing the caller's.
  auto join = [](std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // The two cases around the limit differ by one: 40 characters refuse another both at the end and
  // at the start, 39 still take one. In the row of codes, 31, 255 and the two-byte key 0x4800 are
  // dropped, while blank and 254, written "\xFE", stay.
  const Case cases[] = {
      {"typing appends", text("SONG"), "SONG", false},
      {"Backspace removes the character before the cursor", join(text("abc"), {kKeyLeft, kKeyBackspace}), "ac", false},
      {"Backspace at c = 0 changes nothing", join(text("ab"), {kKeyHome, kKeyBackspace}), "ab", false},
      {"Backspace on an empty text", {kKeyBackspace}, "", false},
      {"Del removes the character under the cursor", join(text("abc"), {kKeyHome, kKeyDel}), "bc", false},
      {"Del at the end changes nothing", join(text("ab"), {kKeyDel}), "ab", false},
      {"Left stops at 0", join(text("b"), {kKeyLeft, kKeyLeft, 'a'}), "ab", false},
      {"Right stops at the end of the text", join(text("ab"), {kKeyHome, kKeyRight, kKeyRight, kKeyRight, 'c'}), "abc", false},
      {"typing in the middle inserts", join(text("ac"), {kKeyLeft, 'b'}), "abc", false},
      {"End goes behind the text", join(text("ab"), {kKeyHome, kKeyEnd, 'c'}), "abc", false},
      {"a full field takes nothing more", join(text(forty), {'y', kKeyHome, 'z'}), forty, false},
      {"the last place of the field", join(text(forty.substr(1)), {'y'}), forty.substr(1) + "y", false},
      {"character codes 32 to 254 only", {31, 255, 0x4800, ' ', 254}, " \xFE", false},
      {"Esc returns the text so far", join(text("PART"), {kKeyEsc, 'x'}), "PART", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The Esc case leaves its 'x' unread, so the queue is emptied before each case.
    host.keys.clear();
    for (int k : c.keys) host.AddKey(k);
    // Without Enter the dialog would go on asking for keys; the Esc case ends by itself.
    if (!c.cancelled) host.AddKey(kKeyEnter);
    // Set against the expected value, so that both setting and clearing the flag are proved.
    console.dialogCancelled = !c.cancelled;
    EXPECT_EQ(console.InputLine("Please enter new name", "Filename (.KMX):", 40), c.result);
    EXPECT_EQ(console.dialogCancelled, c.cancelled);
  }
}

// Going from "abc" to "bc" shortens the text, so the cell in column 23 must be emptied or the old
// c would stay visible.
TEST_F(ConsoleTest, InputLineRedrawsTheFieldAfterADeletion) {
  host.AddKeys("abc");
  host.AddKey(kKeyHome);
  host.AddKey(kKeyDel);
  host.AddKey(kKeyEnter);
  console.InputLine("Please enter new name", "Filename (.WAV):", 40);
  // The last picture belongs to the wait for Enter, and so shows the field right after Del.
  const ScreenMemory& afterDel = host.screensAtWait.back();
  EXPECT_EQ(FakeHost::TextAt(afterDel, 21, 9, 3), std::string("bc\0", 3));
  EXPECT_EQ(Attr(afterDel, 23, 9), 0x30);
  EXPECT_EQ(afterDel.cursorX, 21);
}

// Boxes nest: each must give back what it covered, and that includes the progress box beneath it.
// The progress box stays open across two dialogs and still has to return the original background
// when it is closed last.
TEST_F(ConsoleTest, AMessageBoxOverTheProgressBoxGivesBothBack) {
  FillBackground();
  const ScreenMemory original = console.screen();
  console.ShowProgress("Sch\x84tze Dauer...", "Sequenzer: 1 von 12");
  const ScreenMemory withProgress = console.screen();
  EXPECT_EQ(Attr(withProgress, 40, 8), 0x70);
  EXPECT_EQ(FakeHost::TextAt(withProgress, 32, 8, 19), "Sequenzer: 1 von 12");  // 41 - 19 div 2
  EXPECT_EQ(console.textColor(), 7);
  EXPECT_EQ(console.textBackground(), 0);

  host.AddKey(kKeyEnter);
  console.MessageBox("Error:", "DMF too long! (too many rows)");
  // Compared with the picture taken while progress was shown, not with the first one: the dialog
  // may remove only itself.
  EXPECT_EQ(console.screen().cells, withProgress.cells);
  host.AddKey('j');
  EXPECT_TRUE(console.AskYesNo("Frage", "Weiter?", false));
  EXPECT_EQ(console.screen().cells, withProgress.cells);

  console.CloseProgress();
  EXPECT_EQ(console.screen().cells, original.cells);
}

// The text is 6 + 100 + 12 = 118 characters and is cut to 70, which makes the box exactly 80 wide.
// Since cells are addressed by linear offset, a wider box would run on into the next row.
TEST_F(ConsoleTest, BoxesWiderThanTheScreenAreClippedToIt) {
  FillBackground();
  const ScreenMemory before = console.screen();
  const std::string longText(100, 'T');
  host.AddKey(kKeyEnter);
  console.MessageBox("Error:", "File \"" + longText + "\" not found!");
  const ScreenMemory& s = host.shownAtWait;
  for (int x = 1; x <= 80; ++x) EXPECT_EQ(Attr(s, x, 6), 0x4F) << x;
  EXPECT_EQ(Char(s, 4, 7), 201);
  EXPECT_EQ(Char(s, 77, 7), 187);
  EXPECT_EQ(FakeHost::TextAt(s, 6, 8, 7), "File \"T");  // cut to 70, from column 41 - 35
  EXPECT_EQ(Char(s, 75, 8), 'T');
  EXPECT_EQ(Char(s, 76, 8), 0);
  // Nothing wraps: row 12 and beyond are untouched, row 11 shaded to column 80.
  for (int y = 12; y <= 25; ++y) {
    for (int x = 1; x <= 80; ++x) ASSERT_EQ(s.At(x, y), before.At(x, y)) << x << "," << y;
  }
  // Moved by three, the shadow would span columns 4 to 83; it stops at 80, and column 3 stays in
  // the background colour.
  EXPECT_EQ(Attr(s, 80, 11), ShadowAttribute(0x17));
  EXPECT_EQ(Attr(s, 3, 11), 0x17);
  EXPECT_EQ(console.screen().cells, before.cells);

  host.AddKey(kKeyEnter);
  const std::string longTitle = "File " + longText + " is already existing";
  EXPECT_FALSE(console.AskYesNo(longTitle, "Overwrite?", false));
  // 68 characters plus a blank on each side are 70 cells, starting at 40 - 68 / 2 = 6.
  EXPECT_EQ(FakeHost::TextAt(host.shownAtWait, 6, 7, 3), " Fi");  // title cut to 68
  EXPECT_EQ(console.screen().cells, before.cells);
}

// Unlike a message box, questions still read their keys off a terminal, since they need an answer.
TEST_F(ConsoleTest, QuestionsOffATerminalNameThemselvesOnStandardError) {
  host.terminal = false;
  host.AddKey('j');
  EXPECT_TRUE(console.AskYesNo("File SONG.KMX is already existing", "Overwrite?", false));
  host.AddKeys("NEU");
  host.AddKey(kKeyEnter);
  EXPECT_EQ(console.InputLine("Please enter new name", "Filename (.KMX):", 40), "NEU");
  const std::vector<std::string> expected = {"File SONG.KMX is already existing Overwrite?",
                                             "Please enter new name Filename (.KMX):"};
  EXPECT_EQ(host.messages, expected);
  // The question names its keys and what Enter takes.
  EXPECT_EQ(host.errorLines, (std::vector<std::string>{"[j/y = Ja, n = Nein, Enter = Nein]"}));
  host.AddKey(kKeyEnter);
  EXPECT_TRUE(console.AskYesNo("Unbekannte DDMF-Version!", "Trotzdem fortfahren?", true));
  EXPECT_EQ(host.errorLines.back(), "[j/y = Ja, n = Nein, Enter = Ja]");
}

// Without colours the two backgrounds of the buttons look alike: brackets
// in the same cells mark the selected one.
TEST_F(ConsoleTest, WithoutColoursTheSelectedButtonIsBracketed) {
  // No InitConsole call follows, so drawing the buttons has to take the colour setting from the
  // host.
  host.colour = false;
  FillBackground();
  host.AddKey(kKeyLeft);
  host.AddKey(kKeyEnter);
  EXPECT_TRUE(console.AskYesNo("Frage", "Weiter?", false));
  ASSERT_EQ(host.screensAtWait.size(), 2u);
  // The brackets replace the blanks around the label, so both pictures keep the same 11 cells and
  // the cursor columns do not move.
  EXPECT_EQ(FakeHost::TextAt(host.screensAtWait[0], 36, 9, 11), " Ja  [Nein]");
  EXPECT_EQ(FakeHost::TextAt(host.screensAtWait[1], 36, 9, 11), "[Ja]  Nein ");
  EXPECT_EQ(host.screensAtWait[1].cursorX, 39);
}

}  // namespace
}  // namespace kmx2
