#pragma once
// The 80x25 text console: cell primitives, positioned text output, the four
// dialogs and the key reader. Texts are code page 437 byte strings.
//
// Cells are written straight into the screen memory; the host presents it at
// its own pace and at once whenever a dialog waits for a key. Waiting never
// spins: between polls the console sleeps in the host's WaitForKey. A dialog
// whose input has ended (no key can ever come) is a refusal: its title goes
// to standard error and the program ends with exit code 1.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/host.h"
#include "platform/key_codes.h"
#include "platform/screen_memory.h"

namespace kmx2 {

class Console {
 public:
  explicit Console(Host& host) : host_(host) {}
  // The host is shown the last state once more: it never needs the screen
  // memory after the console has gone.
  ~Console() { Changed(true); }
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  Host& host() { return host_; }
  ScreenMemory& screen() { return screen_; }
  const ScreenMemory& screen() const { return screen_; }

  void InitConsole();
  std::string VideoKind() const;  // "Co80" or "Mono"
  uint16_t screenBase = 0xB800;
  bool dialogCancelled = false;

  // Primitives (1-based positions, colours 0..15). Cells follow the linear
  // offset ((y - 1) * 80 + x - 1), so a run past column 80 goes on in the next
  // row; cells outside the screen are dropped.
  void FillCells(int x, int y, uint8_t character, uint8_t fg, uint8_t bg, int count);
  void PutCell(int x, int y, uint8_t character, uint8_t fg, uint8_t bg);
  void ShadeCell(int x, int y);
  void SaveCells(int x, int y, uint16_t* buffer, int count) const;
  void RestoreCells(int x, int y, const uint16_t* buffer, int count);
  void SetCursorShape(bool hidden, int firstLine, int lastLine);
  void ClearScreen();
  void Beep();
  int ReadKeyCode();
  // Waits for any key and discards it; `waitingFor` names the wait in the
  // refusal when input has ended.
  void WaitKey(const std::string& waitingFor = "");
  // The next non-zero key code, presenting the screen first and sleeping
  // between polls. When input has ended: `waitingFor` on standard error and
  // ProgramExit{1}; on SIGINT, SIGTERM or SIGHUP: ProgramExit{128 + signal}.
  // For menus and dialogs.
  int NextKeyCode(const std::string& waitingFor);

  // Positioned text output with the current colours. Write handles bell (7),
  // backspace (8), line feed (10) and carriage return (13); text wraps at
  // column 80 and the screen scrolls up below row 25.
  void GotoXY(int x, int y);
  int WhereX() const { return screen_.cursorX; }
  int WhereY() const { return screen_.cursorY; }
  void TextColor(uint8_t colour) { textColor_ = colour & 0x0F; }
  void TextBackground(uint8_t colour) { textBackground_ = colour & 0x0F; }
  uint8_t textColor() const { return textColor_; }
  uint8_t textBackground() const { return textBackground_; }
  void Write(std::string_view text);
  void WriteLn(std::string_view text = {});
  // Ordinary text output: WriteLn, and on a non-terminal host a plain line too.
  void PrintLine(const std::string& text);
  // The line that ends a refused run (the usage complaint, "KMX2 aborted."):
  // on the screen below the error text held back until then; off a terminal
  // on standard error, after the reasons that went there before it.
  void PrintEndLine(const std::string& text);
  // Progress text for a non-terminal host (rate-limited there); nothing on screen.
  void ReportProgress(const std::string& text);
  // Whether a progress text given now would be passed on: one that would be
  // thrown away need not be made.
  bool ProgressDue() { return !host_.IsTerminal() && host_.ProgressDue(); }

  // Dialogs. Boxes wider than the screen are clipped to columns 1 to 80 and
  // their texts cut to fit. On a host that is not a terminal the message box
  // only hands its text to the host (standard error) and does not wait; the
  // questions also name themselves there before they wait for their answer.
  void MessageBox(const std::string& title, const std::string& text);
  bool AskYesNo(const std::string& title, const std::string& text, bool defaultYes);
  std::string InputLine(const std::string& title, const std::string& prompt, int maxLen);
  void ShowProgress(const std::string& title, const std::string& text);
  void CloseProgress();

  // Tells the host the screen changed (it presents at its own pace). Inside
  // a Batch the news waits for the batch's end.
  void Changed(bool now = false) {
    if (batchDepth_ > 0 && !now) {
      changedInBatch_ = true;
      return;
    }
    host_.ScreenChanged(screen_, now);
  }

  // One whole screen operation (a box drawn or taken away, the status screen,
  // the progress lines): the host is told of it once it is complete, so that
  // a frame never shows it half done. Batches nest.
  class Batch {
   public:
    explicit Batch(Console& console) : console_(console) { ++console_.batchDepth_; }
    ~Batch() {
      if (--console_.batchDepth_ == 0 && console_.changedInBatch_) {
        console_.changedInBatch_ = false;
        console_.Changed();
      }
    }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

   private:
    Console& console_;
  };

 private:
  struct Box {
    int x0 = 1;
    int width = 10;
    int lastRow = 10;
  };
  static int DialogLeft(int width);
  Box DrawBox(int width, int lastRow, uint8_t fg, uint8_t bg, const std::string& title);
  void DrawShadow(const Box& box);
  // The message box's shape (rows 6 to 10, the text centred on row 8) in the
  // given colours, with the rows under it saved from `firstSlot` on.
  void DrawTextBox(const std::string& title, const std::string& text, uint8_t fg, uint8_t bg, int firstSlot);
  void SaveRows(int firstRow, int lastRow, int firstSlot);
  void RestoreRows(int firstRow, int lastRow, int firstSlot);
  void DrawButtons(bool yes);
  // A line of the text output; off a terminal also on standard output, or
  // with `error` on standard error; on one, told to the host (ScreenLine).
  void PutLine(const std::string& text, bool error);

  void PutChar(uint8_t character);
  // Write without telling the host.
  void PutText(std::string_view text);
  void NewLine();
  void ScrollUp();

  Host& host_;
  ScreenMemory screen_;
  uint8_t textColor_ = 7;
  uint8_t textBackground_ = 0;
  std::array<std::array<uint16_t, 80>, 19> dialogSaveArea_{};  // slots 6..18 used
  int batchDepth_ = 0;
  bool changedInBatch_ = false;
};

// Shared utilities.
bool FileExists(const std::string& dosName);
std::string NumberToText(int32_t n);
// The shadow attribute of a cell attribute (dark grey over light, and so on).
uint8_t ShadowAttribute(uint8_t attribute);

}  // namespace kmx2
