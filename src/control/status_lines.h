#pragma once
// The lines under the status screen's frame (rows 15 to 20) and the plain
// progress line of a host without a screen, made after every row. They are
// put together in a text kept from row to row, and the two time spans are
// kept with the second they were made for: they change about once a second.
#include <cstdint>
#include <string>

namespace kmx2 {

struct Run;

// A time span's text, remade only when its number of seconds changes.
class TimeSpanTextCache {
 public:
  const std::string& TextOf(int32_t seconds);

 private:
  bool made_ = false;
  int32_t seconds_ = 0;
  std::string text_;
};

// The lines' words in the language of the texts, with their blanks; put
// together once per run, not per row.
struct StatusLineWords {
  bool made = false;
  std::string track, sequencer, row, secondsOf, computed, elapsed, remaining, plainSequencer;
};

struct StatusLineTexts {
  std::string line;  // the line being put together
  StatusLineWords words;
  TimeSpanTextCache elapsed;
  TimeSpanTextCache remaining;
};

// The status lines for the current track and row.
void WriteStatusLines(Run&);
// The order entry and seconds done, for a host without a screen.
void ReportRowProgress(Run&);

}  // namespace kmx2
