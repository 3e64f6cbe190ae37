/*
 * Computes the tick count on demand: unhooking, resetting and setting store a base count, and a
 * read while hooked adds the whole ticks the clock has gained since hookedAt_.
 */
#include "console/timer.h"

#include <cmath>

namespace kmx2 {

Real48 TicksPerSecond() {
  static const Real48 rate = Real48::FromDouble(18.206481482);
  return rate;
}

int64_t Timer::TicksSinceHook() {
  const double elapsed = host_.MonotonicSeconds() - hookedAt_;
  // The negated test also turns a NaN difference into 0.
  if (!(elapsed > 0.0)) return 0;
  return static_cast<int64_t>(std::floor(elapsed * TicksPerSecond().value()));
}

void Timer::HookTimer() {
  if (hooked_) return;
  hooked_ = true;
  hookedAt_ = host_.MonotonicSeconds();
}

void Timer::UnhookTimer() {
  if (!hooked_) return;
  // Read while hooked_ is still true; with the flag cleared first, timerTicks() would return the
  // old base and lose the ticks since the hook.
  baseTicks_ = timerTicks();
  hooked_ = false;
}

void Timer::ResetTicks() {
  baseTicks_ = 0;
  if (hooked_) hookedAt_ = host_.MonotonicSeconds();
}

void Timer::SetElapsedSeconds(Real48 seconds) {
  // Both directions cut: 10 s become 182 ticks, and 182 / 18.206 reads back as 9 s.
  baseTicks_ = Trunc(seconds * TicksPerSecond());
  if (hooked_) hookedAt_ = host_.MonotonicSeconds();
}

int32_t Timer::timerTicks() {
  if (!hooked_) return baseTicks_;
  // The 32-bit counter wraps silently, as the tick counter does.
  const uint64_t ticks = static_cast<uint64_t>(static_cast<int64_t>(baseTicks_) + TicksSinceHook());
  return static_cast<int32_t>(static_cast<uint32_t>(ticks));
}

int32_t Timer::ElapsedSeconds() { return SecondsOfTicks(timerTicks()); }

int32_t Timer::SecondsOfTicks(int32_t ticks) { return Trunc(Real48(ticks) / TicksPerSecond()); }

}  // namespace kmx2
