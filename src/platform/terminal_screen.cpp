#include "platform/terminal_screen.h"

#include <algorithm>

#include "common/messages.h"
#include "platform/cp437.h"

namespace kmx2 {
namespace {

// Text colour numbers 0..7 (black, blue, green, cyan, red, magenta, brown,
// light grey) as ANSI colour numbers.
constexpr int kAnsiOfColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Unchanged cells between two changes are sent again when that is shorter
// than moving the cursor.
constexpr int kLargestGap = 4;

bool IsBlank(uint16_t cell) {
  const uint8_t c = cell & 0xFF;
  return (c == 0 || c == ' ' || c == 255) && (cell >> 12) == 0;
}

// Rows 1 to 5 hold the banner and the names: the first to give way.
constexpr int kDroppableRows = 5;

// The characters of row y, one byte per cell.
std::string RowLetters(const ScreenMemory& screen, int y) {
  std::string letters(kScreenColumns, ' ');
  for (int x = 1; x <= kScreenColumns; ++x) letters[static_cast<size_t>(x - 1)] = static_cast<char>(screen.At(x, y) & 0xFF);
  return letters;
}

bool IsFrame(unsigned char c) { return c >= 0xB3 && c <= 0xDA; }
bool IsSpace(unsigned char c) { return c == 0 || c == ' ' || c == 255; }

// A name typed with letters code page 437 has not keeps its UTF-8 bytes, one
// per cell, and shows in fewer columns than it has cells. The text that holds
// it is drawn as one piece, from the name's first letter to the next frame
// line or gap of two blanks (or the row's end), and padded there to its
// cells, so the name reads as typed and what follows stays in its column.
// The end (a column, exclusive) of that piece starting at column x, or 0 when
// it does not fit into the shown columns.
int HostTextEnd(const std::string& letters, int x, int shownColumns) {
  int end = x;
  while (end <= kScreenColumns) {
    if (const size_t run = HostLettersAt(letters, static_cast<size_t>(end - 1))) {
      end += static_cast<int>(run);
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(letters[static_cast<size_t>(end - 1)]);
    const bool nextSpace = end == kScreenColumns || IsSpace(static_cast<unsigned char>(letters[static_cast<size_t>(end)]));
    if (IsFrame(c) || (IsSpace(c) && nextSpace)) break;
    ++end;
  }
  return end - 1 <= shownColumns ? end : 0;
}

// The piece's text: the names' UTF-8 letters as they are, the other cells as
// their glyphs, then blanks up to its cells.
std::string HostTextShown(const std::string& letters, int x, int end) {
  std::string out;
  int columns = 0;
  for (int k = x; k < end;) {
    if (const size_t run = HostLettersAt(letters, static_cast<size_t>(k - 1))) {
      const std::string text = letters.substr(static_cast<size_t>(k - 1), run);
      out += text;
      columns += TerminalColumns(text);
      k += static_cast<int>(run);
    } else {
      AppendUtf8(out, Cp437Glyph(static_cast<uint8_t>(letters[static_cast<size_t>(k - 1)])));
      ++columns;
      ++k;
    }
  }
  out.append(static_cast<size_t>(std::max(end - x - columns, 0)), ' ');
  return out;
}

bool RowBlank(const ScreenMemory& screen, int y) {
  for (int x = 1; x <= kScreenColumns; ++x) {
    if (!IsBlank(screen.At(x, y))) return false;
  }
  return true;
}

// The screen without one blank row, so that 24 rows show all of it: row 2
// (between the banner and the names) when blank, else the last blank row
// above the bottom bar. The 25th row is then empty. Unchanged when no row is
// blank.
ScreenMemory WithoutABlankRow(const ScreenMemory& screen) {
  int gone = RowBlank(screen, 2) ? 2 : 0;
  for (int y = kScreenRows - 1; gone == 0 && y >= 1; --y) {
    if (RowBlank(screen, y)) gone = y;
  }
  if (gone == 0) return screen;
  ScreenMemory view = screen;
  std::copy(screen.cells.begin() + gone * kScreenColumns, screen.cells.end(),
            view.cells.begin() + (gone - 1) * kScreenColumns);
  std::fill(view.cells.end() - kScreenColumns, view.cells.end(), 0);
  if (view.cursorY > gone) --view.cursorY;
  return view;
}

}  // namespace

ScreenMemory FitToWindow(const ScreenMemory& whole, int rows, int columns) {
  if (rows >= kScreenRows && columns >= kScreenColumns) return whole;
  // One row less costs nothing: the screen always has a blank row to spare.
  const ScreenMemory screen = rows < kScreenRows ? WithoutABlankRow(whole) : whole;
  if (rows >= kScreenRows - 1 && columns >= kScreenColumns) return screen;
  // The last row that shows something, and whether anything lies right of
  // the window.
  int lastUsed = 0;
  bool beyondRight = false;
  for (int y = 1; y <= kScreenRows; ++y) {
    for (int x = 1; x <= kScreenColumns; ++x) {
      if (IsBlank(screen.At(x, y))) continue;
      lastUsed = y;
      if (x > columns) beyondRight = true;
    }
  }
  ScreenMemory view = screen;
  const int drop = std::min(std::max(lastUsed - rows, 0), kDroppableRows);
  if (drop > 0) {
    std::copy(screen.cells.begin() + drop * kScreenColumns, screen.cells.end(), view.cells.begin());
    std::fill(view.cells.end() - drop * kScreenColumns, view.cells.end(), 0);
    view.cursorY = screen.cursorY - drop;
    if (view.cursorY < 1) view.cursorHidden = true;
  }
  if (lastUsed - drop > rows || beyondRight) {
    const int y = std::min(rows, kScreenRows);
    if (y >= 1) {
      const std::string notice = Tr("Window %1x%2 < 80x24: the screen is cut; enlarge it. Esc = menu",
                                    {std::to_string(columns), std::to_string(rows)});
      for (int x = 1; x <= kScreenColumns; ++x) {
        const uint8_t c = x <= static_cast<int>(notice.size()) ? static_cast<uint8_t>(notice[x - 1]) : ' ';
        view.At(x, y) = static_cast<uint16_t>(0x7000 | c);  // black on light grey
      }
      if (view.cursorY == y) view.cursorHidden = true;
    }
  }
  return view;
}

void TerminalScreen::AppendAttribute(std::string& out, uint8_t attribute, bool colour) {
  if (attribute_ == attribute) return;
  attribute_ = attribute;
  const int fg = attribute & 0x0F;
  const int bg = attribute >> 4;
  out += "\x1b[0";
  if (colour) {
    out += fg >= 8 ? ";9" : ";3";
    out += static_cast<char>('0' + kAnsiOfColour[fg & 7]);
    out += bg >= 8 ? ";10" : ";4";
    out += static_cast<char>('0' + kAnsiOfColour[bg & 7]);
  } else {
    if (fg >= 8) out += ";1";
    if (bg != 0) out += ";7";
  }
  out += 'm';
}

void TerminalScreen::MoveTo(std::string& out, int x, int y) {
  if (cursorX_ == x && cursorY_ == y) return;
  out += "\x1b[" + std::to_string(y) + ";" + std::to_string(x) + "H";
  cursorX_ = x;
  cursorY_ = y;
}

std::string TerminalScreen::Update(const ScreenMemory& screen, int rows, int columns, bool colour) {
  std::string out;
  if (rows != rows_ || columns != columns_ || colour != colour_) valid_ = false;
  const int shownRows = std::min(rows, kScreenRows);
  const int shownColumns = std::min(columns, kScreenColumns);
  bool drawing = false;
  auto startDrawing = [&] {
    if (drawing) return;
    drawing = true;
    if (cursorVisible_ != 0) out += "\x1b[?25l";  // no cursor flicker while drawing
    cursorVisible_ = 0;
  };
  if (!valid_) {
    startDrawing();
    out += "\x1b[0m\x1b[H\x1b[2J";
    attribute_ = -1;
    cursorX_ = 1;
    cursorY_ = 1;
    rows_ = rows;
    columns_ = columns;
    colour_ = colour;
  }
  for (int y = 1; y <= shownRows; ++y) {
    const std::string letters = RowLetters(screen, y);
    for (int x = 1; x <= shownColumns; ++x) {
      const size_t i = static_cast<size_t>((y - 1) * kScreenColumns + (x - 1));
      const uint16_t cell = screen.cells[i];
      if (HostLettersAt(letters, static_cast<size_t>(x - 1)) > 0) {
        const int end = HostTextEnd(letters, x, shownColumns);
        if (end > 0) {
          bool changed = !valid_;
          for (int k = x; k < end && !changed; ++k) changed = screen.At(k, y) != shown_[i + static_cast<size_t>(k - x)];
          if (changed) {
            startDrawing();
            MoveTo(out, x, y);
            AppendAttribute(out, static_cast<uint8_t>(cell >> 8), colour);
            out += HostTextShown(letters, x, end);
            std::copy(screen.cells.begin() + static_cast<std::ptrdiff_t>(i),
                      screen.cells.begin() + static_cast<std::ptrdiff_t>(i) + (end - x),
                      shown_.begin() + static_cast<std::ptrdiff_t>(i));
            cursorX_ = cursorY_ = 0;  // the terminal's idea of those letters' width is its own
          }
          x = end - 1;
          continue;
        }
      }
      if (valid_ && cell == shown_[i]) continue;
      startDrawing();
      bool plainGap = true;
      for (int gx = std::max(cursorX_, 1); gx < x; ++gx) plainGap = plainGap && static_cast<unsigned char>(letters[static_cast<size_t>(gx - 1)]) < 0x80;
      if (plainGap && cursorY_ == y && cursorX_ < x && x - cursorX_ <= kLargestGap && cursorX_ > 0) {
        // Send the few unchanged cells in between rather than a move.
        for (int gx = cursorX_; gx < x; ++gx) {
          const uint16_t same = screen.cells[static_cast<size_t>((y - 1) * kScreenColumns + (gx - 1))];
          AppendAttribute(out, static_cast<uint8_t>(same >> 8), colour);
          AppendUtf8(out, Cp437Glyph(static_cast<uint8_t>(same & 0xFF)));
        }
      } else {
        MoveTo(out, x, y);
      }
      AppendAttribute(out, static_cast<uint8_t>(cell >> 8), colour);
      AppendUtf8(out, Cp437Glyph(static_cast<uint8_t>(cell & 0xFF)));
      shown_[i] = cell;
      // At the right edge the terminal's cursor position is its own business.
      cursorX_ = x + 1;
      if (cursorX_ > columns) cursorX_ = cursorY_ = 0;
    }
  }
  valid_ = true;

  const bool cursorFits = screen.cursorX >= 1 && screen.cursorX <= shownColumns && screen.cursorY >= 1 &&
                          screen.cursorY <= shownRows;
  const bool wantVisible = !screen.cursorHidden && cursorFits;
  if (wantVisible) {
    MoveTo(out, screen.cursorX, screen.cursorY);
    if (cursorVisible_ != 1) out += "\x1b[?25h";
    cursorVisible_ = 1;
  } else if (cursorVisible_ != 0) {
    out += "\x1b[?25l";
    cursorVisible_ = 0;
  }
  return out;
}

std::string TerminalScreen::Leave(const ScreenMemory& screen, int rows, int) {
  const int shownRows = std::min(rows, kScreenRows);
  int lastUsed = 0;
  for (int y = 1; y <= shownRows; ++y) {
    for (int x = 1; x <= kScreenColumns; ++x) {
      if (!IsBlank(screen.At(x, y))) {
        lastUsed = y;
        break;
      }
    }
  }
  int target = lastUsed + 1;
  if (screen.cursorY >= 1 && screen.cursorY <= shownRows) {
    target = std::max(target, screen.cursorX > 1 ? screen.cursorY + 1 : screen.cursorY);
  }
  std::string out = "\x1b[0m";
  attribute_ = -1;
  if (target <= rows) {
    out += "\x1b[" + std::to_string(target) + ";1H";
  } else {
    out += "\x1b[" + std::to_string(rows) + ";1H\r\n";  // scroll one line for the prompt
  }
  out += "\x1b[?25h";
  cursorVisible_ = 1;
  cursorX_ = cursorY_ = 0;
  return out;
}

}  // namespace kmx2
