#include "support/fake_host.h"

namespace kmx2::testing {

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

bool FakeHost::WaitForKey(int) {
  // A wait moves the script on to its next key at once.
  if (!keys.empty()) {
    if (keys.front().atPoll > polls) polls = keys.front().atPoll;
    return true;
  }
  return !inputEnded;
}

void FakeHost::ScreenChanged(const ScreenMemory&, bool) { ++presents; }

int32_t FakeHost::FreeSpace(int drive, const std::string&) {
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
