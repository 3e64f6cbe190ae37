#pragma once
// The host of a real run. When standard output is a terminal (and not a dumb
// one), the terminal backend draws the screen memory on it; otherwise the
// plain backend writes no escape sequence at all: ordinary text lines to
// standard output, message texts and occasional progress lines to standard
// error. Keys come from standard input either way (raw when it is a
// terminal). The terminal is restored on every way out; see terminal_guard.h.
#include <string>

#include "platform/host.h"
#include "platform/key_input.h"
#include "platform/terminal_screen.h"

namespace kmx2 {

class RealHost : public Host {
 public:
  RealHost();
  ~RealHost() override;
  RealHost(const RealHost&) = delete;
  RealHost& operator=(const RealHost&) = delete;

  int ReadKeyCode() override;
  bool WaitForKey(int timeoutMs) override;
  void ScreenChanged(const ScreenMemory& screen, bool now) override;
  void Restore() override;
  void Bell() override;
  void TextLine(const std::string& cp437Line) override;
  void Message(const std::string& title, const std::string& text) override;
  void ErrorLine(const std::string& cp437Line) override;
  std::string TakeHeldErrorText() override;
  void ScreenLine(const std::string& cp437Line) override;
  void Progress(const std::string& cp437Line) override;
  bool ProgressDue() override;
  bool IsTerminal() const override;
  bool CanShowColour() const override;
  int64_t FreeSpace(int drive, const std::string& targetName) override;
  double MonotonicSeconds() override;
  int PendingSignal() override;
  int TakeStandardOutput() override;

  // Presents at most this often unless the program waits or ends.
  static constexpr double kPresentInterval = 0.05;
  // Plain progress lines at most this often: rewritten in place on a
  // terminal, new lines in a pipe or file at a calm rate.
  static constexpr double kProgressInPlaceInterval = 0.2;
  static constexpr double kProgressInterval = 2.0;
  // How often a run looks whether it went to the background or came back.
  static constexpr double kFrontCheckInterval = 0.05;

 private:
  // Which backend standard output asks for (it may change once, when the
  // stream takes it).
  void ChooseBackend();
  void Present();
  void Show(const ScreenMemory& screen);
  void WriteOut(const std::string& bytes);
  void ToStandardError(const std::string& utf8Line);
  void SayNotice();
  bool InFront();
  void EndProgressLine();
  bool ProgressDueAt(double now) const;

  bool terminal_ = false;      // the terminal backend draws
  bool colour_ = false;
  bool bellToTerminal_ = false;
  bool deferErrors_ = false;   // standard error is the terminal being drawn on
  bool restored_ = false;
  bool terminalHandlers_ = false;  // stop, continue, window size and crash handlers installed
  KeyInput input_;
  TerminalScreen screen_;
  // The console's screen memory of the latest change (the console outlives
  // every present: it presents once more when it goes).
  const ScreenMemory* latest_ = nullptr;
  ScreenMemory lastPresented_;
  bool dirty_ = false;
  double lastPresent_ = -1.0;
  double lastProgress_ = -1.0;
  bool progressInPlace_ = false;  // standard error is a terminal the screen is not drawn on
  int progressShown_ = 0;         // columns of the progress line standing unfinished there
  // Whether the run is in the foreground of its terminal, as last looked at.
  bool front_ = true;
  double lastFrontCheck_ = -1.0;
  std::string smallTerminalNotice_;  // said once, when the run first shows something
};

}  // namespace kmx2
