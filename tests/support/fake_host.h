#pragma once
// A host for tests: keys scripted by poll count, captured output, a fixed free
// space and a clock that only moves when told.
#include <deque>
#include <string>
#include <vector>

#include "platform/host.h"

namespace kmx2::testing {

class FakeHost : public Host {
 public:
  // A key that arrives at the given ReadKeyCode poll (0-based) or later.
  struct ScriptedKey {
    long atPoll;
    int code;
  };

  void AddKey(int code) { keys.push_back({0, code}); }
  void AddKeyAtPoll(long poll, int code) { keys.push_back({poll, code}); }
  void AddKeys(const std::string& text) {
    for (unsigned char c : text) AddKey(c);
  }

  // Reads `count` characters of row y from column x of a screen (cells past
  // the screen's end are left out).
  static std::string TextAt(const ScreenMemory& screen, int x, int y, int count);
  static uint8_t AttributeAt(const ScreenMemory& screen, int x, int y) {
    return static_cast<uint8_t>(screen.At(x, y) >> 8);
  }

  int ReadKeyCode() override;
  bool WaitForKey(int timeoutMs) override;
  void ScreenChanged(const ScreenMemory& screen, bool now) override;
  void Restore() override { ++restores; }
  void Bell() override { ++bells; }
  void TextLine(const std::string& line) override { textLines.push_back(line); }
  void Message(const std::string& title, const std::string& text) override {
    messages.push_back(title + " " + text);
  }
  void ErrorLine(const std::string& line) override { errorLines.push_back(line); }
  void Progress(const std::string& line) override { progressLines.push_back(line); }
  bool IsTerminal() const override { return terminal; }
  bool CanShowColour() const override { return colour; }
  int64_t FreeSpace(int drive, const std::string& targetName) override;
  double MonotonicSeconds() override { return seconds; }
  int PendingSignal() override;

  // Script and observations.
  std::deque<ScriptedKey> keys;
  bool inputEnded = true;  // once the script is used up, no key can come
  long polls = 0;
  bool terminal = true;    // draw dialogs (a terminal-like host)
  bool colour = true;
  int64_t freeSpace = 0x7FFFFFFF;
  std::vector<int> freeSpaceDrives;
  double seconds = 0.0;
  double secondsPerPoll = 0.0;  // the clock advances with each poll
  int signalAtPoll = -1;        // deliver `signal` from this poll on
  int signal = 0;
  int bells = 0;
  int restores = 0;
  int presents = 0;
  std::vector<std::string> textLines, messages, errorLines, progressLines;

  // The screen as it was when the program last waited for a key (a dialog
  // open), and every such screen in order.
  ScreenMemory shownAtWait;
  std::vector<ScreenMemory> screensAtWait;
  // Every screen the host is told of, when a test asks for them.
  bool keepEveryScreen = false;
  std::vector<ScreenMemory> screensChanged;
  // Sleeps with nothing scripted and input not ended. The wait gives up (as
  // if input had ended) after maxIdleWaits, so a test can never hang.
  long idleWaits = 0;
  long maxIdleWaits = 10000;
};

}  // namespace kmx2::testing
