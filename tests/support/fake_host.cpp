/*
 * Plays a scripted user, clock and disk for the program and keeps the screens it would have shown.
 * The poll counter ties the script together: each ReadKeyCode adds one, and both the front key and
 * the signal fall due by it.
 */
#include "support/fake_host.h"

namespace kmx2::testing {

std::string FakeHost::TextAt(const ScreenMemory& screen, int x, int y, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    const int at = (y - 1) * kScreenColumns + (x - 1) + i;
    if (at < 0 || at >= kScreenColumns * kScreenRows) break;
    text += static_cast<char>(screen.cells[static_cast<size_t>(at)] & 0xFF);
  }
  return text;
}

int FakeHost::ReadKeyCode() {
  const long poll = polls++;
  seconds += secondsPerPoll;
  if (!keys.empty() && keys.front().atPoll <= poll) {
    const int code = keys.front().code;
    keys.pop_front();
    return code;
  }
  return 0;
}

bool FakeHost::WaitForKey(int timeoutMs) {
  // A wait moves the script on to its next key at once.
  if (!keys.empty()) {
    // The counter jumps to the waiting key's poll, so the next ReadKeyCode delivers it. Only the
    // front key is looked at, so keys come out in the order they were added.
    if (keys.front().atPoll > polls) polls = keys.front().atPoll;
    return true;
  }
  (void)timeoutMs;  // the clock moves only when a test says so
  if (inputEnded) return false;
  return ++idleWaits <= maxIdleWaits;
}

void FakeHost::ScreenChanged(const ScreenMemory& screen, bool now) {
  ++presents;
  if (keepEveryScreen) screensChanged.push_back(screen);
  if (now) {
    shownAtWait = screen;
    screensAtWait.push_back(screen);
  }
}

int64_t FakeHost::FreeSpace(int drive, const std::string&) {
  freeSpaceDrives.push_back(drive);
  return freeSpace;
}

int FakeHost::PendingSignal() {
  if (signalAtPoll >= 0 && polls >= signalAtPoll) {
    const int s = signal;
    signalAtPoll = -1;
    return s;
  }
  return 0;
}

}  // namespace kmx2::testing
