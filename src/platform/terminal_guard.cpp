#include "platform/terminal_guard.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace kmx2::terminal_guard {
namespace {

volatile sig_atomic_t rawFd = -1;    // the descriptor for raw input, -1 none
volatile sig_atomic_t rawApplied = 0;  // its raw modes are in effect
volatile sig_atomic_t modesSaved = 0;  // savedModes holds the modes found
termios savedModes;
termios rawModes;

constexpr size_t kMaxReset = 64;
char outputReset[kMaxReset];
volatile sig_atomic_t outputResetLength = 0;

constexpr size_t kMaxDeferred = 16384;
char deferred[kMaxDeferred];
volatile sig_atomic_t deferredLength = 0;

void WriteAll(int fd, const char* bytes, size_t count) noexcept {
  while (count > 0) {
    const ssize_t n = ::write(fd, bytes, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes += n;
    count -= static_cast<size_t>(n);
  }
}

// TCSADRAIN lets output already written, such as the reset bytes, drain before the modes change.
void SetModes(int fd, const termios& modes) noexcept {
  while (::tcsetattr(fd, TCSADRAIN, &modes) != 0 && errno == EINTR) {
  }
}

// Raw modes on, the modes found saved the first time (in the foreground, so
// that they are the user's and not a shell's at its prompt).
bool ApplyRaw(int fd) noexcept {
  if (!modesSaved) {
    if (::tcgetattr(fd, &savedModes) != 0) return false;
    rawModes = savedModes;
    rawModes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
    rawModes.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR);
    rawModes.c_cc[VMIN] = 0;
    rawModes.c_cc[VTIME] = 0;
    modesSaved = 1;
  }
  SetModes(fd, rawModes);
  rawApplied = 1;
  return true;
}

}  // namespace

bool InForeground(int fd) noexcept {
  const pid_t group = ::tcgetpgrp(fd);
  // Not the controlling terminal (or no terminal): no other job can own it.
  return group < 0 || group == ::getpgrp();
}

bool EnterRawInput(int fd) {
  if (rawFd >= 0) return rawFd == fd;  // already raw: the modes found stay saved
  if (!::isatty(fd)) return false;
  rawFd = fd;
  // In the background the modes are left alone until the run is in front.
  if (InForeground(fd) && !ApplyRaw(fd)) {
    rawFd = -1;
    return false;
  }
  return true;
}

bool SyncRawInput() noexcept {
  const int fd = rawFd;
  if (fd < 0 || rawApplied || !InForeground(fd)) return false;
  return ApplyRaw(fd);
}

void SetOutputReset(const char* bytes) {
  const size_t n = bytes ? std::min(std::strlen(bytes), kMaxReset) : 0;
  // Zero during the copy, so a handler that interrupts it sends nothing rather than a mixture.
  outputResetLength = 0;
  std::memcpy(outputReset, bytes ? bytes : "", n);
  outputResetLength = static_cast<sig_atomic_t>(n);
}

void DeferErrorText(const std::string& text) {
  const size_t used = static_cast<size_t>(deferredLength);
  // With 16380 bytes used, a 10-byte text keeps its first 4.
  const size_t n = std::min(text.size(), kMaxDeferred - used);
  std::memcpy(deferred + used, text.data(), n);
  deferredLength = static_cast<sig_atomic_t>(used + n);  // published after the bytes
}

std::string TakeDeferredErrorText() {
  const size_t n = static_cast<size_t>(deferredLength);
  deferredLength = 0;
  return std::string(deferred, n);
}

void Restore() noexcept {
  const int savedErrno = errno;
  if (outputResetLength > 0) {
    const size_t n = static_cast<size_t>(outputResetLength);
    outputResetLength = 0;
    WriteAll(STDOUT_FILENO, outputReset, n);
  }
  const int fd = rawFd;
  if (fd >= 0) {
    rawFd = -1;
    // From the background the terminal belongs to another job: its modes
    // are not ours to set.
    if (rawApplied && InForeground(fd)) SetModes(fd, savedModes);
    rawApplied = 0;
  }
  if (deferredLength > 0) {
    const size_t n = static_cast<size_t>(deferredLength);
    deferredLength = 0;
    WriteAll(STDERR_FILENO, deferred, n);
  }
  errno = savedErrno;
}

void Suspend() noexcept {
  const int savedErrno = errno;
  if (outputResetLength > 0) WriteAll(STDOUT_FILENO, outputReset, static_cast<size_t>(outputResetLength));
  if (rawFd >= 0 && rawApplied) {
    SetModes(rawFd, savedModes);
    rawApplied = 0;
  }
  errno = savedErrno;
}

void Resume() noexcept {
  const int savedErrno = errno;
  // Continued in the background ("bg"): raw again once in front.
  if (rawFd >= 0 && InForeground(rawFd)) ApplyRaw(rawFd);
  errno = savedErrno;
}

}  // namespace kmx2::terminal_guard
