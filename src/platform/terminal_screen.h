#pragma once
// Presents the 80x25 screen memory on an ANSI terminal: code page 437 as UTF-8,
// the 16 text colours as the standard ANSI colours (or bold and reverse video
// without colour), the cursor shown or hidden. Only cells that differ from
// what the terminal shows are sent. A terminal smaller than 80x25 shows the
// top left part that fits (see FitToWindow). Pure text building: the caller
// writes the result.
#include <array>
#include <cstdint>
#include <string>

#include "platform/screen_memory.h"

namespace kmx2 {

// What a window smaller than 80x25 shows of the screen: 80x24 all of it, one
// blank row left out (row 2 when it is blank). A window smaller than that
// (made smaller while the program runs; one that is small from the start
// gets plain lines): the banner and the names on rows 1 to 5 give way first, so that the dialogs,
// the progress lines and the bottom bar with the Esc hint stay in view; when
// even that does not fit, the window's last row says that the screen is cut.
// The screen as it is when the window is large enough.
ScreenMemory FitToWindow(const ScreenMemory& screen, int rows, int columns);

class TerminalScreen {
 public:
  // The terminal's contents are unknown (start, resize, back from a stop):
  // the next update clears it and draws every cell.
  void Invalidate() { valid_ = false; }

  // Bytes that bring the terminal from what it shows to `screen`.
  std::string Update(const ScreenMemory& screen, int rows, int columns, bool colour);
  // Bytes that leave the terminal for the shell: colours reset, cursor shown,
  // on the line below everything the screen shows (or below the text cursor).
  std::string Leave(const ScreenMemory& screen, int rows, int columns);

 private:
  void AppendAttribute(std::string& out, uint8_t attribute, bool colour);
  void MoveTo(std::string& out, int x, int y);

  std::array<uint16_t, kScreenColumns * kScreenRows> shown_{};
  bool valid_ = false;
  int rows_ = 0, columns_ = 0;
  bool colour_ = true;
  int attribute_ = -1;        // the terminal's current colours, -1 unknown
  int cursorX_ = 0, cursorY_ = 0;  // where the terminal's cursor is, 0 unknown
  int cursorVisible_ = -1;    // -1 unknown
};

}  // namespace kmx2
