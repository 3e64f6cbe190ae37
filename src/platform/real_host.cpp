#include "platform/real_host.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/cp437.h"
#include "platform/dos_names.h"
#include "platform/signals.h"
#include "platform/terminal_guard.h"

namespace kmx2 {
namespace {

// What a terminal needs when the program ends without its orderly leave
// (a second signal, a crash, exit() from somewhere): colours reset, cursor
// shown, a fresh line for the prompt.
constexpr const char* kEmergencyReset = "\x1b[0m\x1b[?25h\r\n";

bool EnvironmentSays(const char* name, const char* value) {
  const char* v = std::getenv(name);
  return v != nullptr && std::strcmp(v, value) == 0;
}

bool EnvironmentSet(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0';
}

void RestoreAtExit() { terminal_guard::Restore(); }

// A standard descriptor that the program was started without gets
// /dev/null, before any file is opened: else the module or the WAV file would
// take its number, keys would be read from the module and text lines written
// into the WAV file. Input from /dev/null has ended at once.
void OpenMissingStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

void WriteAllTo(int fd, const std::string& bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd out{fd, POLLOUT, 0};
        ::poll(&out, 1, 100);
        continue;
      }
      return;  // nowhere to write to: nothing to be done about it
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

void WindowSize(int& rows, int& columns) {
  winsize ws{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    rows = ws.ws_row;
    columns = ws.ws_col;
  } else {
    rows = kScreenRows;
    columns = kScreenColumns;
  }
}

bool AllBlank(const ScreenMemory& screen) {
  for (uint16_t cell : screen.cells) {
    if (cell != 0) return false;
  }
  return true;
}

}  // namespace

RealHost::RealHost() : input_(STDIN_FILENO) {
  OpenMissingStandardDescriptors();
  ChooseBackend();
  const bool rawInput = terminal_guard::EnterRawInput(STDIN_FILENO);
  signals::InstallInterruptHandlers();
  terminalHandlers_ = terminal_ || rawInput;
  if (terminalHandlers_) signals::InstallTerminalHandlers();
  static const bool atExitRegistered = [] { return std::atexit(RestoreAtExit) == 0; }();
  (void)atExitRegistered;
}

void RealHost::ChooseBackend() {
  const bool outputIsTerminal = ::isatty(STDOUT_FILENO) == 1;
  terminal_ = outputIsTerminal && !EnvironmentSays("TERM", "dumb");
  // A terminal too small for the 80x25 screen would cut off dialogs and hide
  // the bottom bar: the run goes on in plain lines instead, and says so once
  // it first shows something.
  if (terminal_) {
    int rows, columns;
    WindowSize(rows, columns);
    if (rows < kScreenRows || columns < kScreenColumns) {
      terminal_ = false;
      smallTerminalNotice_ = "KMX2: the terminal is " + std::to_string(columns) + "x" + std::to_string(rows) +
                             ", smaller than 80x25: plain lines instead of the screen; Esc opens the menu.";
    }
  }
  colour_ = terminal_ && !EnvironmentSet("NO_COLOR");
  bellToTerminal_ = outputIsTerminal;
  deferErrors_ = terminal_ && ::isatty(STDERR_FILENO) == 1;
  if (terminal_) terminal_guard::SetOutputReset(kEmergencyReset);
}

int RealHost::TakeStandardOutput() {
  if (::isatty(STDOUT_FILENO) == 1) return -1;
  const int stream = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (stream < 0) return -1;
  // Everything the program shows goes where standard error goes: onto the
  // terminal when that is one (the status screen, as ever), else as plain lines.
  ::dup2(STDERR_FILENO, STDOUT_FILENO);
  ChooseBackend();
  if (terminal_ && !terminalHandlers_) {
    terminalHandlers_ = true;
    signals::InstallTerminalHandlers();
  }
  return stream;
}

RealHost::~RealHost() { Restore(); }

double RealHost::MonotonicSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// --- keys -------------------------------------------------------------------

int RealHost::ReadKeyCode() {
  if (dirty_ && MonotonicSeconds() - lastPresent_ >= kPresentInterval) Present();
  return input_.ReadKeyCode();
}

bool RealHost::WaitForKey(int timeoutMs) {
  // Waiting for a key: the screen is shown as it is now.
  if (dirty_) {
    Present();
  } else if (terminal_ && !restored_ && lastPresent_ >= 0 && signals::TakeRedrawRequest()) {
    screen_.Invalidate();  // resized, or back from a stop: draw it all again
    Show(lastPresented_);
  }
  return input_.WaitForKey(timeoutMs);
}

// --- screen -----------------------------------------------------------------

void RealHost::ScreenChanged(const ScreenMemory& screen, bool now) {
  if (!smallTerminalNotice_.empty() && !AllBlank(screen)) SayNotice();
  if (!terminal_ || restored_) return;
  latest_ = &screen;
  dirty_ = true;
  if (now || MonotonicSeconds() - lastPresent_ >= kPresentInterval) Present();
}

void RealHost::Present() {
  dirty_ = false;
  if (!terminal_ || restored_ || latest_ == nullptr) return;
  // Nothing is drawn before the screen first shows something: a run that
  // only prints its help leaves the terminal alone.
  if (lastPresent_ < 0 && AllBlank(*latest_)) return;
  lastPresented_ = *latest_;
  if (signals::TakeRedrawRequest()) screen_.Invalidate();
  Show(lastPresented_);
}

void RealHost::Show(const ScreenMemory& screen) {
  int rows, columns;
  WindowSize(rows, columns);
  WriteOut(screen_.Update(FitToWindow(screen, rows, columns), rows, columns, colour_));
  lastPresent_ = MonotonicSeconds();
}

void RealHost::WriteOut(const std::string& bytes) {
  if (!bytes.empty()) WriteAllTo(STDOUT_FILENO, bytes);
}

void RealHost::Restore() {
  if (restored_) return;
  if (terminal_ && dirty_) Present();
  if (terminal_ && lastPresent_ >= 0) {
    int rows, columns;
    WindowSize(rows, columns);
    WriteOut(screen_.Leave(lastPresented_, rows, columns));
  }
  restored_ = true;
  terminal_guard::SetOutputReset(nullptr);  // the orderly leave is done
  terminal_guard::Restore();                // modes, then the deferred error text
}

// --- text -------------------------------------------------------------------

void RealHost::Bell() {
  if (bellToTerminal_ && !restored_) WriteAllTo(STDOUT_FILENO, "\a");
}

void RealHost::SayNotice() {
  if (smallTerminalNotice_.empty() || restored_) return;
  WriteAllTo(STDERR_FILENO, smallTerminalNotice_ + "\n");
  smallTerminalNotice_.clear();
}

void RealHost::ToStandardError(const std::string& utf8Line) {
  SayNotice();
  if (deferErrors_ && !restored_) {
    terminal_guard::DeferErrorText(utf8Line + "\n");
  } else {
    WriteAllTo(STDERR_FILENO, utf8Line + "\n");
  }
}

void RealHost::TextLine(const std::string& cp437Line) {
  // On a terminal the line is on the screen already; once the terminal is
  // given back (help and version texts), lines are plain output there too.
  if (terminal_ && !restored_) return;
  WriteAllTo(STDOUT_FILENO, Cp437LineToUtf8(cp437Line) + "\n");
}

void RealHost::Message(const std::string& title, const std::string& text) {
  ToStandardError(Cp437LineToUtf8(title + " " + text));
}

void RealHost::ErrorLine(const std::string& cp437Line) { ToStandardError(Cp437LineToUtf8(cp437Line)); }

void RealHost::Progress(const std::string& cp437Line) {
  if (terminal_) return;
  SayNotice();
  const double now = MonotonicSeconds();
  if (!ProgressDueAt(now)) return;
  lastProgress_ = now;
  WriteAllTo(STDERR_FILENO, Cp437LineToUtf8(cp437Line) + "\n");
}

bool RealHost::ProgressDueAt(double now) const {
  return lastProgress_ < 0 || now - lastProgress_ >= kProgressInterval;
}

// Before the first line the notice too is still to come; once a line was
// written it has been said.
bool RealHost::ProgressDue() { return !terminal_ && ProgressDueAt(MonotonicSeconds()); }

// --- the rest -------------------------------------------------------------------

bool RealHost::IsTerminal() const { return terminal_; }
bool RealHost::CanShowColour() const { return colour_; }

int64_t RealHost::FreeSpace(int drive, const std::string& targetName) {
  return FreeSpaceOfDrive(drive, targetName);
}

int RealHost::PendingSignal() { return signals::TakePendingSignal(); }

}  // namespace kmx2
