#pragma once
// The 80x25 text console: cell primitives, positioned text output, the four
// dialogs and the key reader. Texts are code page 437 byte strings.
#include <array>
#include <cstdint>
#include <string>

#include "platform/host.h"
#include "platform/screen_memory.h"

namespace kmx2 {

class Console {
 public:
  explicit Console(Host& host) : host_(host) {}

  Host& host() { return host_; }
  ScreenMemory& screen() { return screen_; }
  const ScreenMemory& screen() const { return screen_; }

  void InitConsole();
  std::string VideoKind() const;  // "Co80" or "Mono"
  uint16_t screenBase = 0xB800;
  bool dialogCancelled = false;

  // Primitives (1-based positions, colours 0..15).
  void FillCells(int x, int y, uint8_t character, uint8_t fg, uint8_t bg, int count);
  void PutCell(int x, int y, uint8_t character, uint8_t fg, uint8_t bg);
  void ShadeCell(int x, int y);
  void SaveCells(int x, int y, uint16_t* buffer, int count) const;
  void RestoreCells(int x, int y, const uint16_t* buffer, int count);
  void SetCursorShape(bool hidden, int firstLine, int lastLine);
  void ClearScreen();
  void Beep();
  int ReadKeyCode();
  void WaitKey();

  // Positioned text output with the current colours.
  void GotoXY(int x, int y);
  int WhereX() const { return screen_.cursorX; }
  int WhereY() const { return screen_.cursorY; }
  void TextColor(uint8_t colour) { textColor_ = colour; }
  void TextBackground(uint8_t colour) { textBackground_ = colour; }
  uint8_t textColor() const { return textColor_; }
  uint8_t textBackground() const { return textBackground_; }
  void Write(const std::string& text);
  void WriteLn(const std::string& text = "");
  // Ordinary text output: WriteLn, and on a non-terminal host a plain line too.
  void PrintLine(const std::string& text);
  // Progress text for a non-terminal host (rate-limited there); nothing on screen.
  void ReportProgress(const std::string& text);

  // Dialogs.
  void MessageBox(const std::string& title, const std::string& text);
  bool AskYesNo(const std::string& title, const std::string& text, bool defaultYes);
  std::string InputLine(const std::string& title, const std::string& prompt, int maxLen);
  void ShowProgress(const std::string& title, const std::string& text);
  void CloseProgress();

  // Tells the host the screen changed (it presents at its own pace).
  void Changed(bool now = false) { host_.ScreenChanged(screen_, now); }

 private:
  Host& host_;
  ScreenMemory screen_;
  uint8_t textColor_ = 7;
  uint8_t textBackground_ = 0;
  std::array<std::array<uint16_t, 80>, 19> dialogSaveArea_{};  // slots 6..18 used
};

// Shared utilities.
bool FileExists(const std::string& dosName);
std::string NumberToText(int32_t n);

}  // namespace kmx2
