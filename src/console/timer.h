#pragma once
// Computing time in ticks of 1/18.206481482 s, counted on the host's monotonic
// clock while hooked and frozen while unhooked.
#include <cstdint>

#include "common/real48.h"
#include "platform/host.h"

namespace kmx2 {

class Timer {
 public:
  explicit Timer(Host& host) : host_(host) {}

  void SaveTimerVector() {}
  void HookTimer();
  void UnhookTimer();
  void ResetTicks();
  void SetElapsedSeconds(Real48 seconds);
  int32_t ElapsedSeconds();
  int32_t timerTicks();
  bool hooked() const { return hooked_; }

 private:
  Host& host_;
  bool hooked_ = false;
  int32_t baseTicks_ = 0;     // ticks counted before the current hook
  double hookedAt_ = 0.0;     // host seconds when hooked
};

}  // namespace kmx2
