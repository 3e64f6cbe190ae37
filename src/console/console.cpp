#include "console/console.h"

#include "platform/dos_names.h"

namespace kmx2 {

// Placeholder until the console toolkit lands.
void Console::InitConsole() {}
std::string Console::VideoKind() const { return "Co80"; }
void Console::FillCells(int, int, uint8_t, uint8_t, uint8_t, int) {}
void Console::PutCell(int, int, uint8_t, uint8_t, uint8_t) {}
void Console::ShadeCell(int, int) {}
void Console::SaveCells(int, int, uint16_t*, int) const {}
void Console::RestoreCells(int, int, const uint16_t*, int) {}
void Console::SetCursorShape(bool, int, int) {}
void Console::ClearScreen() {}
void Console::Beep() { host_.Bell(); }
int Console::ReadKeyCode() { return host_.ReadKeyCode(); }
void Console::WaitKey() {}
void Console::GotoXY(int x, int y) { screen_.cursorX = x; screen_.cursorY = y; }
void Console::Write(const std::string&) {}
void Console::WriteLn(const std::string&) {}
void Console::PrintLine(const std::string& text) { if (!host_.IsTerminal()) host_.TextLine(text); }
void Console::ReportProgress(const std::string& text) { if (!host_.IsTerminal()) host_.Progress(text); }
void Console::MessageBox(const std::string& title, const std::string& text) { host_.Message(title, text); }
bool Console::AskYesNo(const std::string&, const std::string&, bool defaultYes) { return defaultYes; }
std::string Console::InputLine(const std::string&, const std::string&, int) { return ""; }
void Console::ShowProgress(const std::string&, const std::string&) {}
void Console::CloseProgress() {}

bool FileExists(const std::string& dosName) { return HostFileExists(dosName); }
std::string NumberToText(int32_t n) { return std::to_string(n); }

}  // namespace kmx2
