/*
 * Repaints the whole screen from the list of songs on each call and keeps no state between calls.
 * A first pass over the songs counts them and finds the first one still open, which decides which
 * rows are shown. For each of those rows LookOf turns the song's state into words and a colour,
 * Fit brings the texts to their column's width, and WriteAt places them. The menu replaces the
 * song rows until the screen is drawn again.
 */
#include "collection/collection_screen.h"

#include <algorithm>
#include <cstdio>

#include "collection/collection_texts.h"
#include "common/messages.h"
#include "console/status_screen.h"

namespace kmx2 {
namespace {

namespace texts = collection_texts;

// The columns must not overlap: the state takes 3 to 11, the name 13 to 54, the detail 57 to 79.
// Row 25 belongs to the bottom bar.
constexpr int kFirstSongRow = 7;
constexpr int kSongRows = 17;  // rows 7 to 23
constexpr int kNameColumn = 13;
constexpr size_t kNameWidth = 42;
constexpr int kDetailColumn = 57;
constexpr size_t kDetailWidth = 23;

// A text cut or padded to `width`; a long name keeps its end, where names differ.
std::string Fit(const std::string& text, size_t width, bool keepEnd) {
  if (text.size() <= width) return text + std::string(width - text.size(), ' ');
  // The kept end makes room for three dots, so `width` must be at least 3: at 23, the dots and the
  // last 20 characters remain.
  return keepEnd ? "..." + text.substr(text.size() - (width - 3)) : text.substr(0, width);
}

struct RowLook {
  std::string state;
  uint8_t colour;
  std::string detail;
};

RowLook LookOf(const SongJob& s, double now) {
  switch (s.state) {
    case SongJob::State::kRunning:
      // Until a total length is known there is no position worth showing.
      if (s.totalSeconds <= 0) return {texts::StateRunning(), 14, texts::Estimating()};
      return {texts::StateRunning(), 14, texts::PositionLeft(s.order, s.orders, TimeLeftText(s.SecondsLeft(now)))};
    case SongJob::State::kFinished:
      return {texts::StateDone(), 10, s.item->outputName};
    case SongJob::State::kInterrupted:
      return {texts::StateInterrupted(), 13, s.stateFile};
    case SongJob::State::kFailed:
    case SongJob::State::kRefused:
      // The refusal wins; without one, the last error the song reported stands in.
      return {texts::StateRefused(), 12, s.refusal.empty() && !s.errors.empty() ? s.errors.back() : s.refusal};
    case SongJob::State::kWaiting:
    case SongJob::State::kNotStarted:
      break;
  }
  return {texts::StateWaiting(), 8, ""};
}

void WriteAt(Console& c, int x, int y, uint8_t colour, const std::string& text) {
  c.GotoXY(x, y);
  c.TextColor(colour);
  c.Write(text);
}

}  // namespace

// Rounds to the nearest second before splitting, so 59.6 gives "1:00" and not "0:60". Minutes run
// on past the hour: 3725 gives "62:05".
std::string TimeLeftText(double seconds) {
  if (seconds < 0) return "?";
  const long long whole = static_cast<long long>(seconds + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  return text;
}

void DrawCollectionScreen(Console& c, const std::vector<SongJob>& songs, double now, double callLeft) {
  Console::Batch batch(c);
  c.TextBackground(0);
  c.ClearScreen();
  DrawBanner(c);

  // Each song raises exactly one counter, so the four add up to songs.size(); an interrupted song
  // counts as done. `firstOpen` at songs.size() means none found yet.
  size_t done = 0, running = 0, refused = 0, waiting = 0, firstOpen = songs.size();
  for (size_t i = 0; i < songs.size(); ++i) {
    switch (songs[i].state) {
      case SongJob::State::kRunning: ++running; break;
      case SongJob::State::kWaiting: ++waiting; break;
      case SongJob::State::kFailed:
      case SongJob::State::kRefused: ++refused; break;
      default: ++done; break;
    }
    const bool open = songs[i].state == SongJob::State::kRunning || songs[i].state == SongJob::State::kWaiting;
    if (open && firstOpen == songs.size()) firstOpen = i;
  }
  c.TextBackground(0);
  WriteAt(c, 3, 3, 15, texts::ScreenTitle());
  WriteAt(c, 3, 4, 7, texts::ScreenTotals(done, songs.size(), running, refused, waiting));
  WriteAt(c, 3, 5, 7, texts::ScreenTimeLeft(TimeLeftText(callLeft)));

  // The rows from a little before the first song still open, so that the
  // running ones stay in sight.
  const size_t rows = static_cast<size_t>(kSongRows);
  // With 40 songs and the first open one at index 30, this gives 28, and the next line lowers it
  // to 40 - 17 = 23, so the last page stays full. The size test also keeps the unsigned
  // subtraction from wrapping.
  size_t first = firstOpen > 2 ? firstOpen - 2 : 0;
  if (songs.size() > rows) first = std::min(first, songs.size() - rows);
  else first = 0;
  for (size_t i = first; i < songs.size() && i < first + rows; ++i) {
    const RowLook look = LookOf(songs[i], now);
    const int y = kFirstSongRow + static_cast<int>(i - first);
    WriteAt(c, 3, y, look.colour, Fit(look.state, 9, false));
    WriteAt(c, kNameColumn, y, 11, Fit(songs[i].item->name, kNameWidth, true));
    WriteAt(c, kDetailColumn, y, 7, Fit(look.detail, kDetailWidth, true));
  }

  c.FillCells(1, 25, ' ', 0, 7, kScreenColumns);
  c.TextBackground(7);
  WriteAt(c, 2, 25, 4, "Esc");
  WriteAt(c, 5, 25, 0, std::string(" ") + Tr("Menu"));
  c.TextBackground(0);
  c.TextColor(7);
}

void DrawCollectionMenu(Console& c) {
  Host& host = c.host();
  if (!host.IsTerminal()) {
    host.Message(Tr("Please choose:"), texts::MenuInterrupt());
    host.Message(Tr("Please choose:"), texts::MenuContinue());
  }
  {
    Console::Batch batch(c);
    c.TextBackground(0);
    c.ClearScreen();
    WriteAt(c, 5, 7, 2, std::string("   ") + Tr("Please choose:"));
    WriteAt(c, 5, 8, 2, "   --------------");
    WriteAt(c, 5, 11, 3, texts::MenuInterrupt());
    WriteAt(c, 5, 13, 3, texts::MenuContinue());
  }
  c.Changed(true);
}

}  // namespace kmx2
