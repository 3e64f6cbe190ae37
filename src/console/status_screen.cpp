#include "console/status_screen.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "common/messages.h"
#include "common/version.h"

namespace kmx2 {

std::string BannerText() {
  return Tr("KMX2 %1  -  renders DMF modules into WAV files", {kProgramVersion});
}

void DrawBanner(Console& c) {
  // One bar in the bottom bar's colours, the text centred.
  c.FillCells(1, 1, ' ', 0, 7, kScreenColumns);
  const std::string text = BannerText();
  c.TextColor(0);
  c.TextBackground(7);
  c.GotoXY(1 + (kScreenColumns - static_cast<int>(text.size())) / 2, 1);
  c.Write(text);
}

void DrawBottomLine(Console& c, Real48 freeBytes) {
  c.FillCells(1, 25, ' ', 0, 7, kScreenColumns);
  c.TextBackground(7);
  c.GotoXY(2, 25);
  c.TextColor(4);
  c.Write("Esc");
  c.TextColor(0);
  c.Write(std::string(" ") + Tr("Menu"));
  c.GotoXY(52, 25);
  c.Write(Tr("free disk space:"));
  ShowFreeSpace(c, freeBytes);
}

std::string FreeSpaceText(Real48 freeBytes) {
  // Kilobytes while they fit the bar (7 digits, up to column 78); a larger
  // disk in megabytes, then gigabytes, so that the figure never runs over.
  double figure = std::trunc((freeBytes / Real48(1024)).value()) + 0.0;  // never "-0"
  const char* unit = " KB";
  for (const char* larger : {" MB", " GB", " TB"}) {
    if (std::fabs(figure) < 1e7) break;
    figure = std::trunc(figure / 1024.0);
    unit = larger;
  }
  // A whole figure is its integer's digits; only one beyond any disk's size
  // takes the general form.
  char digits[64];
  std::string text;
  if (std::fabs(figure) < 1e15) {
    text.assign(digits, std::to_chars(digits, digits + sizeof digits, static_cast<long long>(figure)).ptr);
  } else {
    std::snprintf(digits, sizeof digits, "%.0f", figure);
    text = digits;
  }
  text += unit;
  return text;
}

void ShowFreeSpace(Console& c, Real48 freeBytes) {
  c.TextBackground(7);
  c.TextColor(0);
  c.GotoXY(69, 25);
  c.Write(FreeSpaceText(freeBytes));
  // Blanks up to column 78 wipe the tail of a longer figure from before.
  const int blanks = 79 - c.WhereX();
  if (blanks >= 1) c.Write(std::string(static_cast<size_t>(blanks), ' '));
}

void ShowSourceName(Console& c, const std::string& moduleName, const SongModel& song) {
  c.GotoXY(22, 3);
  c.TextColor(11);
  c.WriteLn(song.songName.empty() ? "(" + moduleName + ")" : song.songName);
}

void ShowTargetName(Console& c, const std::string& targetName) {
  c.GotoXY(22, 5);
  c.TextColor(11);
  c.WriteLn(targetName);
}

void ShowStatusScreen(Console& c, const std::string& moduleName, const std::string& targetName, const SongModel& song,
                      Real48 freeBytes) {
  Console::Batch batch(c);
  c.ClearScreen();
  // No cursor blinking somewhere in the frame; every way out shows it again.
  c.SetCursorShape(true, 14, 15);
  DrawBanner(c);
  DrawBottomLine(c, freeBytes);
  c.TextBackground(0);
  c.TextColor(11);
  c.GotoXY(5, 3);
  c.WriteLn(std::string("     ") + Tr("Source DMF: "));
  ShowSourceName(c, moduleName, song);
  c.TextColor(11);
  c.GotoXY(5, 5);
  c.WriteLn(std::string("     ") + Tr("Target WAV: "));
  ShowTargetName(c, targetName);
}

}  // namespace kmx2
