#pragma once
// Computing time in ticks of 1/18.206481482 s, counted on the host's monotonic
// clock while hooked and frozen while unhooked. There is no interrupt: the
// count is the ticks gathered before the current hook plus those of the clock
// since it, so reading it is always consistent.
#include <cstdint>

#include "common/real48.h"
#include "platform/host.h"

namespace kmx2 {

class Timer {
 public:
  explicit Timer(Host& host) : host_(host) {}

  void SaveTimerVector() {}  // nothing to save on this host
  // Hooking while hooked changes nothing (the count never runs twice), and
  // unhooking while unhooked is harmless.
  void HookTimer();
  void UnhookTimer();
  void ResetTicks();
  // timerTicks := Trunc(seconds * 18.206481482)
  void SetElapsedSeconds(Real48 seconds);
  // Trunc(Real48(timerTicks) / 18.206481482)
  int32_t ElapsedSeconds();
  // The whole seconds of a tick count read before (one reading of the clock
  // for both).
  static int32_t SecondsOfTicks(int32_t ticks);
  int32_t timerTicks();
  bool hooked() const { return hooked_; }

 private:
  int64_t TicksSinceHook();

  Host& host_;
  bool hooked_ = false;
  int32_t baseTicks_ = 0;     // ticks counted before the current hook
  double hookedAt_ = 0.0;     // host seconds when hooked
};

// The 6-byte real 18.206481482, ticks per second.
Real48 TicksPerSecond();

}  // namespace kmx2
