#include "platform/key_input.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>

namespace kmx2 {
namespace {

// Keys read ahead of their use; a file piped in is not swallowed whole.
constexpr size_t kMaxBuffered = 4096;

}  // namespace

double KeyInput::Now() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void KeyInput::Drain() {
  while (!ended_ && decoder_.BufferedBytes() < kMaxBuffered) {
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, 0);
    if (ready < 0) {
      if (errno == EINTR) continue;
      ended_ = true;
      return;
    }
    if (ready == 0) return;
    if (p.revents & POLLNVAL) {
      ended_ = true;
      return;
    }
    uint8_t buffer[256];
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n > 0) {
      decoder_.Feed(buffer, static_cast<size_t>(n), Now());
      continue;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // Readable but nothing to read (end of file, a terminal hung up) or an
    // error such as EIO: no key can come any more.
    ended_ = true;
    return;
  }
}

int KeyInput::ReadKeyCode() {
  Drain();
  return decoder_.Next(Now(), ended_);
}

bool KeyInput::WaitForKey(int timeoutMs) {
  Drain();
  const double now = Now();
  if (decoder_.HasKey(now, ended_)) return true;
  if (ended_) return false;
  int waitMs = std::max(timeoutMs, 0);
  if (decoder_.Undecided()) {
    // A sequence is half there: wake when it is decided at the latest.
    const int untilDecided = static_cast<int>(std::ceil((decoder_.DecideBy() - now) * 1000.0));
    waitMs = std::clamp(untilDecided, 0, waitMs);
  }
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, waitMs) < 0 && errno != EINTR) ended_ = true;
  Drain();
  return decoder_.HasKey(Now(), ended_) || !ended_;
}

}  // namespace kmx2
