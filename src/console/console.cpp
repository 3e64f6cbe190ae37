/*
 * Keeps a text screen in memory, one 16-bit cell per character with its colours, and draws text
 * and dialog boxes into it; the host object supplies the keys and takes the lines that also leave
 * as plain text. Text runs through PutText at the cursor, while boxes and shadows go straight to
 * cells by position, and Changed follows each finished alteration. A dialog saves whole rows,
 * draws over them, waits in NextKeyCode and puts the rows back, so save and restore must name the
 * same rows and slots. NextKeyCode may instead clear the screen and throw ProgramExit, on a signal
 * or at the end of input.
 */
#include "console/console.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "common/messages.h"
#include "common/program_exit.h"
#include "platform/cp437.h"
#include "platform/dos_names.h"

namespace kmx2 {
namespace {

constexpr int kCells = kScreenColumns * kScreenRows;
constexpr int kWaitSliceMs = 250;  // how long one sleep between key polls lasts at most

// The double-line frame characters of code page 437.
constexpr uint8_t kFrameTopLeft = 201, kFrameTopRight = 187, kFrameBottomLeft = 200,
                  kFrameBottomRight = 188, kFrameHorizontal = 205, kFrameVertical = 186;

// Dialog geometry: the box's first row, and how much wider than its contents
// a box is (frame inset, margins).
constexpr int kBoxTop = 6;
// Five columns on each side: three blank ones, the frame, and one blank between frame and
// contents.
constexpr int kBoxMargin = 10;

// Background in the top four bits, foreground in the next four, character in the low byte: a blank
// in colour 7 on 0 is 0x0720.
uint16_t Cell(uint8_t character, uint8_t fg, uint8_t bg) {
  return static_cast<uint16_t>(((bg & 0x0F) << 12) | ((fg & 0x0F) << 8) | character);
}

// Turns a column and row counted from 1 into an index counted from 0. Nothing is checked here: a
// column past the right edge gives a cell of the next row, and the callers test the index against
// kCells.
int Offset(int x, int y) { return (y - 1) * kScreenColumns + (x - 1); }

// Signed, so that differences such as the room left in a field can go below zero instead of
// wrapping round.
int Length(const std::string& s) { return static_cast<int>(s.size()); }

// The characters Write acts on instead of showing them.
bool IsControlCharacter(uint8_t character) {
  // One bit for each of bell, backspace, line feed and carriage return. The test against 32 must
  // come first, as shifting a 32-bit value by 32 or more is undefined.
  constexpr uint32_t kControls = 1u << 7 | 1u << 8 | 1u << 10 | 1u << 13;
  return character < 32 && ((kControls >> character) & 1) != 0;
}

// A negative length counts as zero and gives an empty text, which can happen when a box is
// narrower than its margins.
std::string Cut(const std::string& s, int length) {
  return Length(s) > length ? s.substr(0, static_cast<size_t>(std::max(length, 0))) : s;
}

// Texts in a box of the clipped width: the box is content + 10 wide.
int ClippedWidth(int width) { return std::min(width, kScreenColumns); }

}  // namespace

// Darkens both halves of an attribute: bright foregrounds lose their brightness, 2 to 7 become
// dark grey (8), and backgrounds turn black, or 8 if bright, except that 3 and 11 keep a trace of
// blue. For example 0x4F (15 on 4) becomes 0x07, and 0x30 becomes 0x10.
uint8_t ShadowAttribute(uint8_t attribute) {
  const int f = attribute & 0x0F;
  const int b = attribute >> 4;
  const int newForeground = f <= 1 ? 0 : (f <= 7 ? 8 : f - 8);
  const int newBackground = b <= 7 ? (b == 3 ? 1 : 0) : (b == 11 ? 9 : 8);
  return static_cast<uint8_t>(newBackground * 16 + newForeground);
}

void Console::InitConsole() {
  // The segments of PC text memory: 0xB000 for monochrome, 0xB800 for colour.
  screenBase = VideoKind() == "Mono" ? 0xB000 : 0xB800;
  dialogCancelled = false;
}

std::string Console::VideoKind() const { return host_.CanShowColour() ? "Co80" : "Mono"; }

// --- primitives -------------------------------------------------------------

void Console::FillCells(int x, int y, uint8_t character, uint8_t fg, uint8_t bg, int count) {
  // The run follows the linear index, so a count past the end of the row carries on in the next
  // one; callers that want one row must limit the count. Each cell is tested by itself, so a run
  // partly off the screen still fills its visible part.
  const uint16_t cell = Cell(character, fg, bg);
  const int start = Offset(x, y);
  for (int i = 0; i < count; ++i) {
    const int at = start + i;
    if (at >= 0 && at < kCells) screen_.cells[static_cast<size_t>(at)] = cell;
  }
  Changed();
}

void Console::PutCell(int x, int y, uint8_t character, uint8_t fg, uint8_t bg) {
  FillCells(x, y, character, fg, bg, 1);
}

void Console::ShadeCell(int x, int y) {
  const int at = Offset(x, y);
  if (at < 0 || at >= kCells) return;
  uint16_t& cell = screen_.cells[static_cast<size_t>(at)];
  // Only the attribute byte changes, so the text under a shadow stays readable. Shading a cell
  // twice darkens it twice: 0x0F becomes 0x07, then 0x08.
  cell = static_cast<uint16_t>((ShadowAttribute(static_cast<uint8_t>(cell >> 8)) << 8) | (cell & 0xFF));
  Changed();
}

void Console::SaveCells(int x, int y, uint16_t* buffer, int count) const {
  const int start = Offset(x, y);
  for (int i = 0; i < count; ++i) {
    const int at = start + i;
    // Positions off the screen are stored as 0, so the whole buffer is defined; RestoreCells skips
    // the same positions.
    buffer[i] = (at >= 0 && at < kCells) ? screen_.cells[static_cast<size_t>(at)] : 0;
  }
}

void Console::RestoreCells(int x, int y, const uint16_t* buffer, int count) {
  const int start = Offset(x, y);
  for (int i = 0; i < count; ++i) {
    const int at = start + i;
    if (at >= 0 && at < kCells) screen_.cells[static_cast<size_t>(at)] = buffer[i];
  }
  Changed();
}

void Console::SetCursorShape(bool hidden, int, int) {
  // A terminal has one cursor shape; only visible or hidden carries over.
  screen_.cursorHidden = hidden;
  Changed();
}

void Console::ClearScreen() {
  screen_.cells.fill(0);
  screen_.cursorX = 1;
  screen_.cursorY = 1;
  textColor_ = 7;
  Changed();
}

void Console::Beep() { host_.Bell(); }

int Console::ReadKeyCode() { return host_.ReadKeyCode(); }

int Console::NextKeyCode(const std::string& waitingFor) {
  Changed(true);
  for (;;) {
    // An interrupt while a question waits ends the run there as an abort
    // (128 + the signal is kept for a state file written): no dialog stands
    // between rows, so there is no render to keep (the state-file name
    // questions come after the header, and the samples stay a playable WAV
    // file).
    // Either way the question leaves the screen, as every refusal does.
    if (host_.PendingSignal() != 0) {
      // Cleared first, so that the closing line stands at the top of an empty screen.
      ClearScreen();
      PrintEndLine(Tr("KMX2 aborted."));
      throw ProgramExit{kEndedBySignalExitCode, ""};
    }
    // Code 0 means that no key is there yet. The wait below is cut into slices so that the signal
    // test above comes round again even if no key arrives.
    const int code = host_.ReadKeyCode();
    if (code != 0) return code;
    // False is taken as the end of input, not as a slice that ran out: the question can never be
    // answered, so the run ends with exit code 1.
    if (!host_.WaitForKey(kWaitSliceMs)) {
      host_.ErrorLine(waitingFor.empty() ? std::string(Tr("Input ended while waiting for a key.")) : waitingFor);
      ClearScreen();
      throw ProgramExit{1, ""};
    }
  }
}

void Console::WaitKey(const std::string& waitingFor) { NextKeyCode(waitingFor); }

// --- positioned text output ---------------------------------------------------

void Console::GotoXY(int x, int y) {
  // A position off the screen leaves the cursor where it was. PutChar and PutText index cells by
  // the cursor without a test of their own and rely on this.
  if (x < 1 || x > kScreenColumns || y < 1 || y > kScreenRows) return;
  screen_.cursorX = x;
  screen_.cursorY = y;
}

void Console::ScrollUp() {
  // The ranges overlap, which std::copy allows here because the destination begins before the
  // source.
  std::copy(screen_.cells.begin() + kScreenColumns, screen_.cells.end(), screen_.cells.begin());
  std::fill(screen_.cells.end() - kScreenColumns, screen_.cells.end(), Cell(' ', textColor_, textBackground_));
}

// Moves down only and keeps the column; on the last row the contents scroll up and the cursor
// stays. Going to column 1 is left to the carriage return or to the wrap at the row's end.
void Console::NewLine() {
  if (screen_.cursorY < kScreenRows) {
    ++screen_.cursorY;
  } else {
    ScrollUp();
  }
}

// Leaves Changed to the caller, as PutText does. The wrap comes at once: a character in the last
// column of the last row scrolls the screen before another one is written.
void Console::PutChar(uint8_t character) {
  switch (character) {
    case 7:
      host_.Bell();
      return;
    case 8:
      if (screen_.cursorX > 1) --screen_.cursorX;
      return;
    case 10:
      NewLine();
      return;
    case 13:
      screen_.cursorX = 1;
      return;
    default:
      break;
  }
  screen_.At(screen_.cursorX, screen_.cursorY) = Cell(character, textColor_, textBackground_);
  if (++screen_.cursorX > kScreenColumns) {
    screen_.cursorX = 1;
    NewLine();
  }
}

void Console::PutText(std::string_view text) {
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const auto* const end = p + text.size();
  while (p < end) {
    if (IsControlCharacter(*p)) {
      PutChar(*p++);
      continue;
    }
    // Plain characters up to the row's end go in at once, as PutChar would
    // put them one by one.
    const int room = kScreenColumns - screen_.cursorX + 1;
    // At least 1, because the cursor never rests beyond the last column; it also keeps the run
    // within one row.
    const int limit = static_cast<int>(std::min<std::ptrdiff_t>(room, end - p));
    // The first character has already been tested above.
    int n = 1;
    // Eight at a time while none is below 14, the highest control character.
    for (uint64_t eight; n + 8 <= limit; n += 8) {
      std::memcpy(&eight, p + n, 8);
      // A byte below 14 borrows and sets its top bit (0x0D - 0x0E gives 0xFF), while one with its
      // top bit already set is masked out by ~eight. A borrow can mislead only the bytes above a
      // real hit, so the yes or no is right. Harmless codes such as 9 stop this loop too; the next
      // one sorts them out singly.
      if (((eight - 0x0E0E0E0E0E0E0E0Eull) & ~eight & 0x8080808080808080ull) != 0) break;
    }
    while (n < limit && !IsControlCharacter(p[n])) ++n;
    const uint16_t attribute = Cell(0, textColor_, textBackground_);
    uint16_t* cell = &screen_.At(screen_.cursorX, screen_.cursorY);
    for (int i = 0; i < n; ++i) cell[i] = static_cast<uint16_t>(attribute | p[i]);
    p += n;
    screen_.cursorX += n;
    if (screen_.cursorX > kScreenColumns) {
      screen_.cursorX = 1;
      NewLine();
    }
  }
}

void Console::Write(std::string_view text) {
  PutText(text);
  Changed();
}

void Console::WriteLn(std::string_view text) {
  PutText(text);
  // Both are needed, as a line feed alone keeps the column. A text that exactly fills the row has
  // wrapped already, so an empty row follows it.
  PutText("\r\n");
  Changed();
}

// The line goes into the screen cells and also to the host; `error` chooses between the host's two
// outputs only off a terminal.
void Console::PutLine(const std::string& text, bool error) {
  WriteLn(text);
  if (host_.IsTerminal()) {
    host_.ScreenLine(text);
  } else if (error) {
    host_.ErrorLine(text);
  } else {
    host_.TextLine(text);
  }
}

void Console::PrintLine(const std::string& text) { PutLine(text, false); }

// Error text the host has held back comes out first, line by line and in its order, then the
// closing line.
void Console::PrintEndLine(const std::string& text) {
  const std::string held = host_.TakeHeldErrorText();
  for (size_t start = 0; start < held.size();) {
    // Without a further newline, find gives npos and the minimum takes the rest. "a\nb\n" gives a
    // and b, with no empty line after them.
    const size_t end = std::min(held.find('\n', start), held.size());
    const std::string utf8 = held.substr(start, end - start);
    std::string cp437;
    // The screen cells hold code page 437; text that cannot be converted goes out as its UTF-8
    // bytes.
    PutLine(Utf8TextToCp437(utf8, cp437) ? cp437 : utf8, true);
    start = end + 1;
  }
  PutLine(text, true);
}

void Console::ReportProgress(const std::string& text) {
  if (!host_.IsTerminal()) host_.Progress(text);
}

// --- dialogs -------------------------------------------------------------------

int Console::DialogLeft(int width) {
  // 39 minus (width - 5) / 2 with halves rounded up.
  return 39 - (width - 4) / 2;
}

// Row r goes to slot firstSlot + r - firstRow. Messages and questions use slots 6 to 12 and the
// progress box 13 to 18, so a question can stand over an open progress box and both can be undone.
void Console::SaveRows(int firstRow, int lastRow, int firstSlot) {
  for (int row = firstRow; row <= lastRow; ++row) {
    SaveCells(1, row, dialogSaveArea_[static_cast<size_t>(firstSlot + row - firstRow)].data(), kScreenColumns);
  }
}

void Console::RestoreRows(int firstRow, int lastRow, int firstSlot) {
  for (int row = firstRow; row <= lastRow; ++row) {
    RestoreCells(1, row, dialogSaveArea_[static_cast<size_t>(firstSlot + row - firstRow)].data(), kScreenColumns);
  }
}

Console::Box Console::DrawBox(int width, int lastRow, uint8_t fg, uint8_t bg, const std::string& title) {
  Box box;
  box.width = width;
  // A width of 22 starts at 39 - 9 = 30 and ends at column 51; the full 80 columns start at 1.
  box.x0 = DialogLeft(width);
  box.lastRow = lastRow;
  const int left = box.x0 + 3;
  const int right = box.x0 + width - 4;
  for (int row = kBoxTop; row <= lastRow; ++row) FillCells(box.x0, row, 0, fg, bg, width);
  // The columns between the two frame sides: for width 22 the sides stand at 33 and 48, with 14
  // between.
  const int inner = width - 8;
  PutCell(left, kBoxTop + 1, kFrameTopLeft, fg, bg);
  if (inner > 0) FillCells(left + 1, kBoxTop + 1, kFrameHorizontal, fg, bg, inner);
  PutCell(right, kBoxTop + 1, kFrameTopRight, fg, bg);
  for (int row = kBoxTop + 2; row < lastRow - 1; ++row) {
    PutCell(left, row, kFrameVertical, fg, bg);
    PutCell(right, row, kFrameVertical, fg, bg);
  }
  PutCell(left, lastRow - 1, kFrameBottomLeft, fg, bg);
  if (inner > 0) FillCells(left + 1, lastRow - 1, kFrameHorizontal, fg, bg, inner);
  PutCell(right, lastRow - 1, kFrameBottomRight, fg, bg);

  // These colours stay set after the return, and the callers write their contents in them.
  TextColor(fg);
  TextBackground(bg);
  GotoXY(40 - Length(title) / 2, kBoxTop + 1);
  Write(" " + title + " ");
  return box;
}

void Console::DrawShadow(const Box& box) {
  // Clipped at column 80: a shadow never wraps into the next row.
  for (int x = box.x0 + 3; x <= std::min(box.x0 + box.width + 2, kScreenColumns); ++x) {
    ShadeCell(x, box.lastRow + 1);
  }
  // Stops at the box's last row, because the row below, corner included, was shaded by the loop
  // above and would be darkened twice.
  for (int row = kBoxTop + 1; row <= box.lastRow; ++row) {
    for (int x = box.x0 + box.width; x <= std::min(box.x0 + box.width + 2, kScreenColumns); ++x) {
      ShadeCell(x, row);
    }
  }
}

void Console::MessageBox(const std::string& title, const std::string& text) {
  // Off a terminal the text is all there is of the box. On a terminal the box
  // says it; a refusal notes its reason for afterwards itself (ReportRefusal).
  if (!host_.IsTerminal()) {
    host_.Message(title, text);
    return;
  }

  // Taken before the box hides the cursor, to be put back afterwards.
  const bool cursorWasHidden = screen_.cursorHidden;
  {
    Batch batch(*this);
    DrawTextBox(title, text, 15, 4, 6);
    SetCursorShape(true, 14, 15);
  }
  WaitKey(title);
  Batch batch(*this);
  // The cursor as it was: hidden again over the status screen.
  SetCursorShape(cursorWasHidden, 14, 15);
  RestoreRows(6, 11, 6);
  TextColor(7);
  TextBackground(0);
}

void Console::DrawTextBox(const std::string& title, const std::string& text, uint8_t fg, uint8_t bg,
                          int firstSlot) {
  // A longer title gets two more columns for the blanks around it. Title 20 and text 12 give width
  // 32, which leaves 20 for the title and 22 for the text.
  const int width = ClippedWidth((Length(title) > Length(text) ? Length(title) + 2 : Length(text)) + kBoxMargin);
  const std::string shownTitle = Cut(title, width - kBoxMargin - 2);
  const std::string shownText = Cut(text, width - kBoxMargin);
  // One row more than the box, which ends at row 10, because the shadow falls on row 11.
  SaveRows(6, 11, firstSlot);
  const Box box = DrawBox(width, 10, fg, bg, shownTitle);
  GotoXY(41 - Length(shownText) / 2, 8);
  Write(shownText);
  DrawShadow(box);
}

// The box stays until CloseProgress. A second call before that would save the first box over the
// rows beneath it, so the two calls must alternate.
void Console::ShowProgress(const std::string& title, const std::string& text) {
  if (!host_.IsTerminal()) host_.Progress(title + " " + text);
  Batch batch(*this);
  DrawTextBox(title, text, 0, 7, 13);
  TextColor(7);
  TextBackground(0);
}

void Console::CloseProgress() {
  Batch batch(*this);
  // Whole rows come back, so whatever was written in rows 6 to 11 while the box stood is lost.
  RestoreRows(6, 11, 13);
}

void Console::DrawButtons(bool yes) {
  Batch batch(*this);
  // Without colours both backgrounds look alike: brackets mark the selected
  // button instead, in the same cells. The buttons stand from column 36, one
  // blank between them; the cursor on the last cell of the selected one.
  const bool marked = !host_.CanShowColour();
  const std::string yesText = Tr("Yes"), noText = Tr("No");
  const auto button = [&](const std::string& text, bool selected) {
    TextBackground(selected ? 3 : 7);
    Write(selected && marked ? "[" + text + "]" : " " + text + " ");
  };
  // Two padding cells and the gap: with "Yes" the first button covers columns 36 to 40 and the
  // second starts at 42.
  const int noX = 36 + Length(yesText) + 3;
  GotoXY(36, 9);
  button(yesText, yes);
  TextBackground(7);
  Write(" ");
  button(noText, !yes);
  // With "Yes" and "No" this is column 40 or 45.
  GotoXY(yes ? noX - 2 : noX + Length(noText) + 1, 9);
  Changed();
}

bool Console::AskYesNo(const std::string& title, const std::string& text, bool defaultYes) {
  dialogCancelled = false;
  bool yes = defaultYes;
  if (!host_.IsTerminal()) {
    // Without the box, say which keys answer and what Enter takes.
    host_.Message(title, text);
    host_.ErrorLine(Tr("[y/j = Yes, n = No, Enter = %1]", {Tr(defaultYes ? "Yes" : "No")}));
  }

  // At least 12 columns, enough for the buttons: the box is then 22 wide with its contents in
  // columns 35 to 46, and the English buttons take 36 to 45.
  int content = 12;
  if (Length(title) > content) content = Length(title) + 2;
  if (Length(text) > content) content = Length(text);
  const int width = ClippedWidth(content + kBoxMargin);
  const std::string shownTitle = Cut(title, width - kBoxMargin - 2);
  const std::string shownText = Cut(text, width - kBoxMargin);

  const bool cursorWasHidden = screen_.cursorHidden;
  {
    Batch batch(*this);
    SaveRows(6, 12, 6);
    const Box box = DrawBox(width, 11, 0, 7, shownTitle);
    GotoXY(40 - Length(shownText) / 2, 8);
    Write(shownText);
    DrawShadow(box);
    TextColor(0);
    DrawButtons(yes);
    SetCursorShape(false, 14, 15);  // on the selected button
  }

  const std::string noAnswer =
      title + Tr(" - no answer can come, input has ended (/BATCH answers most questions by itself)");
  for (bool done = false; !done;) {
    const int code = NextKeyCode(noAnswer);
    switch (code) {
      case kKeyEnter:
        done = true;
        break;
      case kKeyEsc:
        // The selection of that moment is still returned, so a caller that must tell Esc from an
        // answer has to look at dialogCancelled.
        dialogCancelled = true;
        done = true;
        break;
      case kKeyLeft:
      case kKeyRight:
        // With two buttons, either arrow means the other one.
        yes = !yes;
        break;
      case kKeyHome:
        yes = true;
        break;
      case kKeyEnd:
        yes = false;
        break;
      default:
        // y or j, and n, in either language.
        if (IsYesKey(code) || IsNoKey(code)) {
          yes = IsYesKey(code);
          done = true;
        }
        break;
    }
    if (!done) DrawButtons(yes);
  }
  Batch batch(*this);
  SetCursorShape(cursorWasHidden, 14, 15);
  RestoreRows(6, 12, 6);
  TextColor(7);
  TextBackground(0);
  return yes;
}

// Returns what was typed, after Esc as well; only dialogCancelled tells the two endings apart.
std::string Console::InputLine(const std::string& title, const std::string& prompt, int maxLen) {
  dialogCancelled = false;
  if (!host_.IsTerminal()) host_.Message(title, prompt);

  // Only the low byte counts, and it sets no more than a least width. The length that can be typed
  // is fieldLength: maxLen 8 under a prompt of 20 characters gives a field of 20.
  int content = maxLen & 0xFF;
  if (Length(title) > content) content = Length(title) + 2;
  if (Length(prompt) > content) content = Length(prompt);
  const int width = ClippedWidth(content + kBoxMargin);
  const int fieldLength = width - kBoxMargin;
  const std::string shownTitle = Cut(title, width - kBoxMargin - 2);
  const std::string shownPrompt = Cut(prompt, fieldLength);

  const bool cursorWasHidden = screen_.cursorHidden;
  int fieldX;
  {
    Batch batch(*this);
    SaveRows(6, 12, 6);
    const Box box = DrawBox(width, 11, 0, 7, shownTitle);
    fieldX = box.x0 + 5;
    TextColor(0);
    TextBackground(7);
    GotoXY(fieldX, 8);
    Write(shownPrompt);
    if (fieldLength > 0) FillCells(fieldX, 9, 0, 0, 3, fieldLength);
    DrawShadow(box);
    TextColor(0);
    TextBackground(3);
    SetCursorShape(false, 14, 15);  // in the field
  }

  std::string s;
  int c = 0;  // characters before the cursor
  for (;;) {
    // In a full field the cursor stands one cell behind it, on the blank column before the frame.
    // Throughout, 0 <= c <= length of s <= fieldLength.
    GotoXY(fieldX + c, 9);
    const int code = NextKeyCode(title);
    const int length = Length(s);
    if (code == kKeyEnter) break;
    if (code == kKeyEsc) {
      dialogCancelled = true;
      break;
    }
    switch (code) {
      case kKeyBackspace:
        if (length > 0 && c > 0) {
          s.erase(static_cast<size_t>(c - 1), 1);
          --c;
        }
        break;
      case kKeyDel:
        if (length > 0 && c < length) s.erase(static_cast<size_t>(c), 1);
        break;
      case kKeyLeft:
        if (c > 0) --c;
        break;
      case kKeyRight:
        if (c < fieldLength && c < length) ++c;
        break;
      case kKeyHome:
        c = 0;
        break;
      case kKeyEnd:
        c = length < fieldLength ? length : fieldLength;
        break;
      default:
        // Characters go in at the cursor and push the rest right; once the field is full, further
        // ones are ignored.
        if (code >= 32 && code <= 254 && length < fieldLength) {
          s.insert(static_cast<size_t>(c), 1, static_cast<char>(code));
          if (c < fieldLength) ++c;
        }
        break;
    }
    Batch batch(*this);
    GotoXY(fieldX, 9);
    Write(s);
    // Clears the cells behind the text, so that a character lost to a deletion does not stay on
    // the screen.
    if (fieldLength - Length(s) > 0) FillCells(fieldX + Length(s), 9, 0, 0, 3, fieldLength - Length(s));
  }
  Batch batch(*this);
  SetCursorShape(cursorWasHidden, 14, 15);
  RestoreRows(6, 12, 6);
  TextColor(7);
  TextBackground(0);
  return s;
}

// --- shared utilities -------------------------------------------------------------

bool FileExists(const std::string& dosName) { return HostFileExists(dosName); }

std::string NumberToText(int32_t n) { return std::to_string(n); }

}  // namespace kmx2
