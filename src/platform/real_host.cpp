#include "platform/real_host.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "common/messages.h"
#include "platform/cp437.h"
#include "platform/dos_names.h"
#include "platform/emergency_files.h"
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
  // A job in the background never stops for its terminal: it reads no key
  // and sets no mode there until it is in front again (InFront), and what it
  // writes goes out.
  ::signal(SIGTTIN, SIG_IGN);
  ::signal(SIGTTOU, SIG_IGN);
  front_ = terminal_guard::InForeground(STDIN_FILENO) && terminal_guard::InForeground(STDOUT_FILENO);
  lastFrontCheck_ = MonotonicSeconds();
  const bool rawInput = terminal_guard::EnterRawInput(STDIN_FILENO);
  // The handler writes bytes as they are: the line in the terminal's UTF-8.
  static const std::string forcedEnd = Cp437TextToUtf8(Tr("KMX2 aborted: stopped before a state file was complete.\n"));
  signals::SetForcedEndLine(forcedEnd.c_str());
  static const std::string stateFileKept = Cp437TextToUtf8(Tr("KMX2: the state file %1 is kept as it was.\n"));
  static const std::string samplesKept = Cp437TextToUtf8(Tr("KMX2: the samples so far are kept in %1.\n"));
  emergency::SetRescueNotes(stateFileKept.c_str(), samplesKept.c_str());
  signals::InstallInterruptHandlers();
  terminalHandlers_ = terminal_ || rawInput;
  if (terminalHandlers_) signals::InstallTerminalHandlers();
  static const bool atExitRegistered = [] { return std::atexit(RestoreAtExit) == 0; }();
  (void)atExitRegistered;
}

void RealHost::ChooseBackend() {
  const bool outputIsTerminal = ::isatty(STDOUT_FILENO) == 1;
  terminal_ = outputIsTerminal && !EnvironmentSays("TERM", "dumb");
  // A terminal too small for the screen (80x24 shows all of it, one blank
  // row left out) would cut off dialogs and hide the bottom bar: the run goes
  // on in plain lines instead, and says so once it first shows something.
  if (terminal_) {
    int rows, columns;
    WindowSize(rows, columns);
    if (rows < kScreenRows - 1 || columns < kScreenColumns) {
      terminal_ = false;
      smallTerminalNotice_ =
          Tr("KMX2: the terminal is %1x%2, smaller than 80x24: plain lines instead of the screen; Esc opens the menu.",
             {std::to_string(columns), std::to_string(rows)});
    }
  }
  // Progress on a terminal too small for the screen: one line, rewritten.
  progressInPlace_ = !terminal_ && ::isatty(STDERR_FILENO) == 1 && !EnvironmentSays("TERM", "dumb");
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

bool RealHost::InFront() {
  const double now = MonotonicSeconds();
  if (now - lastFrontCheck_ < kFrontCheckInterval) return front_;
  lastFrontCheck_ = now;
  const bool front = terminal_guard::InForeground(STDIN_FILENO) && terminal_guard::InForeground(STDOUT_FILENO);
  if (front && (terminal_guard::SyncRawInput() || !front_)) {
    // Back in front: raw keys again, and the whole screen drawn anew.
    screen_.Invalidate();
    if (latest_ != nullptr && lastPresent_ >= 0) dirty_ = true;
  }
  front_ = front;
  return front;
}

int RealHost::ReadKeyCode() {
  // A terminal's key read from the background would fail (or stop the job).
  if (!InFront()) return 0;
  if (dirty_ && MonotonicSeconds() - lastPresent_ >= kPresentInterval) Present();
  return input_.ReadKeyCode();
}

bool RealHost::WaitForKey(int timeoutMs) {
  if (!InFront()) {
    // No key can be read until the run is in front again: wait for that.
    ::poll(nullptr, 0, std::max(timeoutMs, 0));
    return true;
  }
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
  if (!terminal_ || restored_ || latest_ == nullptr) return;
  if (!InFront()) return;  // drawn when the run is in front again
  dirty_ = false;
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
  EndProgressLine();
  lastFrontCheck_ = -1.0;  // look again now
  if (terminal_ && dirty_) Present();
  if (terminal_ && lastPresent_ >= 0 && InFront()) {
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
  if (bellToTerminal_ && !restored_ && InFront()) WriteAllTo(STDOUT_FILENO, "\a");
}

void RealHost::SayNotice() {
  if (smallTerminalNotice_.empty() || restored_) return;
  EndProgressLine();
  WriteAllTo(STDERR_FILENO, smallTerminalNotice_ + "\n");
  smallTerminalNotice_.clear();
}

void RealHost::ToStandardError(const std::string& utf8Line) {
  SayNotice();
  EndProgressLine();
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
  EndProgressLine();
  WriteAllTo(STDOUT_FILENO, Cp437LineToUtf8(cp437Line) + "\n");
}

void RealHost::Message(const std::string& title, const std::string& text) {
  ToStandardError(Cp437LineToUtf8(title + " " + text));
}

void RealHost::ErrorLine(const std::string& cp437Line) { ToStandardError(Cp437LineToUtf8(cp437Line)); }

void RealHost::ScreenLine(const std::string& cp437Line) {
  if (terminal_ && !restored_ && !InFront()) WriteAllTo(STDOUT_FILENO, Cp437LineToUtf8(cp437Line) + "\n");
}

std::string RealHost::TakeHeldErrorText() { return deferErrors_ && !restored_ ? terminal_guard::TakeDeferredErrorText() : ""; }

void RealHost::Progress(const std::string& cp437Line) {
  if (terminal_) return;
  SayNotice();
  const double now = MonotonicSeconds();
  if (!ProgressDueAt(now)) return;
  lastProgress_ = now;
  std::string line = Cp437LineToUtf8(cp437Line);
  if (!progressInPlace_) {
    WriteAllTo(STDERR_FILENO, line + "\n");
    return;
  }
  // One line, rewritten: cut to the window (a wrapped line could not be
  // rewritten), blanks over the rest of a longer one before.
  winsize ws{};
  const int width = ::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 1 ? ws.ws_col : kScreenColumns;
  std::string shown;
  int columns = 0;
  for (size_t i = 0; i < line.size();) {
    size_t n = 1;
    while (i + n < line.size() && (static_cast<unsigned char>(line[i + n]) & 0xC0) == 0x80) ++n;
    const std::string letter = line.substr(i, n);
    const int w = TerminalColumns(letter);
    if (columns + w > width - 1) break;
    shown += letter;
    columns += w;
    i += n;
  }
  shown.append(static_cast<size_t>(std::max(progressShown_ - columns, 0)), ' ');
  WriteAllTo(STDERR_FILENO, "\r" + shown);
  progressShown_ = std::max(columns, 1);
}

void RealHost::EndProgressLine() {
  if (progressShown_ == 0) return;
  progressShown_ = 0;
  WriteAllTo(STDERR_FILENO, "\n");
}

bool RealHost::ProgressDueAt(double now) const {
  return lastProgress_ < 0 || now - lastProgress_ >= (progressInPlace_ ? kProgressInPlaceInterval : kProgressInterval);
}

bool RealHost::ProgressDue() { return !terminal_ && ProgressDueAt(MonotonicSeconds()); }

// --- the rest -------------------------------------------------------------------

bool RealHost::IsTerminal() const { return terminal_; }
bool RealHost::CanShowColour() const { return colour_; }

int64_t RealHost::FreeSpace(int drive, const std::string& targetName) {
  return FreeSpaceOfDrive(drive, targetName);
}

int RealHost::PendingSignal() { return signals::TakePendingSignal(); }

}  // namespace kmx2
