#include "console/timer.h"

namespace kmx2 {

// Placeholder until the timer lands.
void Timer::HookTimer() { hooked_ = true; }
void Timer::UnhookTimer() { hooked_ = false; }
void Timer::ResetTicks() { baseTicks_ = 0; }
void Timer::SetElapsedSeconds(Real48) {}
int32_t Timer::ElapsedSeconds() { return 0; }
int32_t Timer::timerTicks() { return baseTicks_; }

}  // namespace kmx2
