/*
 * Builds the progress texts of a running render from its loop position, seconds done and timer,
 * and sends them to the console. Both the full-screen and the plain variant assemble each line in
 * the same buffer, starting with an assignment that drops the previous text. The translated words
 * are made on first use and the time spans are remade only when their second changes, so most of
 * the work per row is appending numbers.
 */
#include "control/status_lines.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "common/messages.h"
#include "console/time_span.h"
#include "control/run.h"

namespace kmx2 {

namespace {

// The longest value, the lowest long long, takes 20 characters, so the conversion always fits the
// buffer.
void AppendNumber(std::string& text, long long n) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  text.append(digits, end);
}

// A real with two digits after the point, halves rounded away from zero.
void AppendTwoDecimals(std::string& text, Real48 x) {
  // Working in whole hundredths lets a carry reach the integer part: 2.996 becomes 300 and prints
  // as "3.00".
  const long long hundredths = std::llround(x.value() * 100.0);
  const long long whole = hundredths / 100;
  const long long part = std::llabs(hundredths % 100);
  // An integer part of 0 has no sign of its own: -0.26 gives whole 0 and part 26, so the minus is
  // added here.
  if (hundredths < 0 && whole == 0) text += '-';
  AppendNumber(text, whole);
  text += '.';
  text += static_cast<char>('0' + part / 10);
  text += static_cast<char>('0' + part % 10);
}

void AppendBlanks(std::string& text, size_t count) { text.append(count, ' '); }

// The returned words keep the language in force at the first call, since later calls skip the
// translation.
const StatusLineWords& Words(StatusLineTexts& texts) {
  StatusLineWords& w = texts.words;
  if (!w.made) {
    w.track = std::string("    ") + Tr("Track #");
    w.sequencer = std::string("    ") + Tr("Sequencer: ");
    w.row = std::string("  ") + Tr("Row ");
    w.secondsOf = std::string(" ") + Tr("seconds of") + " ";
    w.computed = std::string(" ") + Tr("computed.");
    w.elapsed = std::string("    ") + Tr("Elapsed time: ");
    w.remaining = std::string("    ") + Tr("Time left until the volume optimisation: ");
    w.plainSequencer = Tr("Sequencer: ");
    w.made = true;
  }
  return w;
}

}  // namespace

// The made_ flag is needed because seconds_ starts at 0: without it a first request for 0 seconds
// would return the empty text.
const std::string& TimeSpanTextCache::TextOf(int32_t seconds) {
  if (!made_ || seconds != seconds_) {
    text_ = TimeSpanText(seconds);
    seconds_ = seconds;
    made_ = true;
  }
  return text_;
}

void WriteStatusLines(Run& run) {
  Console& c = run.console;
  Console::Batch batch(c);
  const RowLoopState& loop = run.loop;
  const Real48 secondsDone = run.output.secondsDone;
  const Real48 totalSeconds = run.timing.totalSeconds;
  StatusLineTexts& texts = run.statusLines;
  const StatusLineWords& words = Words(texts);
  std::string& line = texts.line;

  c.TextColor(7);
  c.TextBackground(0);
  c.GotoXY(4, 15);
  line = words.track;
  AppendNumber(line, loop.currentTrack);
  // The trailing blanks wipe what a longer line left behind, as when track 10 is followed by track
  // 1.
  AppendBlanks(line, 7);
  c.WriteLn(line);

  c.GotoXY(4, 16);
  line = words.sequencer;
  AppendNumber(line, loop.orderPosition);
  line += '/';
  AppendNumber(line, run.song.orderCount);
  line += words.row;
  // Rows are counted from 0 inside and shown from 1, so the last of 64 rows reads "64/64".
  AppendNumber(line, loop.currentRow + 1);
  line += '/';
  AppendNumber(line, run.pattern.rows);
  AppendBlanks(line, 7);
  c.WriteLn(line);

  c.GotoXY(4, 17);
  line = "    ";
  AppendTwoDecimals(line, secondsDone);
  line += words.secondsOf;
  AppendTwoDecimals(line, totalSeconds);
  line += words.computed;
  AppendBlanks(line, 7);
  c.WriteLn(line);

  // The elapsed time goes where the cursor stands: column 1 of row 18. Both
  // times are of the same moment.
  const int32_t ticks = run.timer.timerTicks();
  const int32_t elapsedSeconds = Timer::SecondsOfTicks(ticks);
  if (ticks > 0) {
    line = words.elapsed;
    line += texts.elapsed.TextOf(elapsedSeconds);
    AppendBlanks(line, 18);
    c.WriteLn(line);
  }
  // Before any audio is done the division below would be by zero, so no estimate is shown. With 30
  // seconds elapsed and 60 of 180 done, 30 / 60 * 120 gives 60 seconds left.
  if (secondsDone > Real48(0)) {
    // Time spent per second of audio, times the audio still to compute.
    const int32_t remaining =
        Trunc((Real48(elapsedSeconds) / secondsDone) * (totalSeconds - secondsDone));
    c.GotoXY(4, 19);
    c.WriteLn(words.remaining);
    c.GotoXY(4, 20);
    line = "    ";
    line += texts.remaining.TextOf(remaining);
    AppendBlanks(line, 15);
    c.WriteLn(line);
  }
}

// This line carries no cursor moves, padding or times, so it also suits output that is not a
// screen.
void ReportRowProgress(Run& run) {
  const StatusLineWords& words = Words(run.statusLines);
  std::string& line = run.statusLines.line;
  line = words.plainSequencer;
  AppendNumber(line, run.loop.orderPosition);
  line += '/';
  AppendNumber(line, run.song.orderCount);
  line += "  ";
  AppendTwoDecimals(line, run.output.secondsDone);
  line += words.secondsOf;
  AppendTwoDecimals(line, run.timing.totalSeconds);
  line += words.computed;
  run.console.ReportProgress(line);
}

}  // namespace kmx2
