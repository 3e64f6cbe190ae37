/*
 * Forks a child onto a new pseudo-terminal and keeps the master end in the test. Both start calls
 * go through one launch routine, after which the waiting calls alternate short reads with
 * non-blocking checks for the child's end. The output collects in one growing buffer, and searches
 * run on that buffer with its escape sequences removed. The child is reaped once: the exited flag
 * records that the stored status is final and the pid must not be used again.
 */
#include "support/pty_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace kmx2::testing {
namespace {

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

PtySession::~PtySession() {
  if (pid_ > 0 && !exited_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status_, 0);
  }
  if (master_ >= 0) ::close(master_);
}

bool PtySession::Launch(const std::function<void()>& inChild, const Options& options) {
  int slave = -1;
  winsize size{};
  size.ws_row = static_cast<unsigned short>(options.rows);
  size.ws_col = static_cast<unsigned short>(options.columns);
  if (::openpty(&master_, &slave, nullptr, nullptr, &size) != 0) return false;
  ::tcgetattr(slave, &initial_);
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(slave);
    return false;
  }
  if (pid == 0) {
    ::close(master_);
    // Gives the child a new session with the slave as its controlling terminal and as descriptors
    // 0, 1 and 2. Exit code 126 marks a failed setup, 127 a child function that returned, as after
    // a failed execv.
    if (::login_tty(slave) != 0) ::_exit(126);
    if (options.term) ::setenv("TERM", options.term, 1);
    ::unsetenv("NO_COLOR");
    inChild();
    ::_exit(127);
  }
  ::close(slave);
  pid_ = pid;
  return true;
}

bool PtySession::Start(const std::function<int()>& child, const Options& options) {
  // _exit skips atexit handlers and stdio flushing inherited from the test process, so `child`
  // must flush its own buffered output.
  return Launch([&] { ::_exit(child()); }, options);
}

bool PtySession::StartProgram(const std::vector<std::string>& argv, const std::string& directory,
                              const Options& options) {
  return Launch(
      [&] {
        if (!directory.empty() && ::chdir(directory.c_str()) != 0) ::_exit(126);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
      },
      options);
}

void PtySession::Send(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    done += static_cast<size_t>(n);
  }
}

// Waits up to the timeout for the first bytes only, then takes whatever is ready without waiting
// again.
void PtySession::ReadFor(int timeoutMs) {
  pollfd p{master_, POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) <= 0) return;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) return;  // EIO once the child's side is closed
    output_.append(buffer, static_cast<size_t>(n));
    pollfd more{master_, POLLIN, 0};
    if (::poll(&more, 1, 0) <= 0) return;
  }
}

// Searches everything since the launch, so text that was already shown matches at once.
bool PtySession::WaitForText(const std::string& text, double timeoutSeconds) {
  const double end = Now() + timeoutSeconds;
  while (VisibleText(output_).find(text) == std::string::npos) {
    if (Now() >= end) return false;
    ReadFor(20);
    if (!exited_ && ::waitpid(pid_, &status_, WNOHANG) == pid_) {
      exited_ = true;
      // Output written just before the end may still be unread, so it is fetched before the last
      // search.
      ReadFor(0);
      return VisibleText(output_).find(text) != std::string::npos;
    }
  }
  return true;
}

bool PtySession::WaitForExit(double timeoutSeconds) {
  const double end = Now() + timeoutSeconds;
  while (!exited_) {
    ReadFor(20);
    if (::waitpid(pid_, &status_, WNOHANG) == pid_) {
      exited_ = true;
      break;
    }
    if (Now() >= end) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status_, 0);
      exited_ = true;
      return false;
    }
  }
  // Up to five short waits, about 25 ms in all if nothing arrives.
  for (int i = 0; i < 5; ++i) ReadFor(5);  // what is still in the terminal
  return true;
}

int PtySession::exitCode() const { return exited_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }

int PtySession::termSignal() const { return exited_ && WIFSIGNALED(status_) ? WTERMSIG(status_) : 0; }

bool PtySession::CurrentModes(termios& modes) const { return ::tcgetattr(master_, &modes) == 0; }

std::string PtySession::VisibleText(const std::string& raw) {
  std::string text;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\x1b') {
      text += raw[i];
      continue;
    }
    if (i + 1 >= raw.size()) break;
    const char kind = raw[i + 1];
    if (kind == '[') {  // CSI: parameters and intermediates, then a final byte
      // For ESC [ 1 ; 3 1 m at index 0, j stops at 6, the m, and the loop goes on at 7. An
      // unfinished sequence runs to the end and adds nothing.
      size_t j = i + 2;
      while (j < raw.size() && !(raw[j] >= 0x40 && raw[j] <= 0x7E)) ++j;
      i = j;
    } else if (kind == ']') {  // OSC: up to BEL or ESC backslash
      size_t j = i + 2;
      while (j < raw.size() && raw[j] != '\a' && !(raw[j] == '\x1b' && j + 1 < raw.size() && raw[j + 1] == '\\')) ++j;
      i = (j < raw.size() && raw[j] == '\x1b') ? j + 1 : j;
    } else {
      i += 1;
    }
  }
  return text;
}

// Line speeds are not compared.
bool PtySession::SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

}  // namespace kmx2::testing
