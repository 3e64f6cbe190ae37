#include "console/timer.h"

#include <gtest/gtest.h>

#include "support/fake_host.h"

namespace kmx2 {
namespace {

using testing::FakeHost;

TEST(Timer, CountsOnlyWhileHooked) {
  FakeHost host;
  Timer timer(host);
  host.seconds = 1000.0;
  timer.ResetTicks();
  timer.HookTimer();
  host.seconds += 10.0;
  EXPECT_EQ(timer.timerTicks(), 182);  // Trunc(10 x 18.206481482)
  EXPECT_EQ(timer.ElapsedSeconds(), 9);

  timer.UnhookTimer();  // a menu opens: its time is not counted
  const int32_t frozen = timer.timerTicks();
  host.seconds += 500.0;
  EXPECT_EQ(timer.timerTicks(), frozen);
  timer.UnhookTimer();  // harmless when not hooked
  EXPECT_EQ(timer.timerTicks(), frozen);

  timer.HookTimer();
  timer.HookTimer();  // a second hook never makes the count run twice
  host.seconds += 1.0;
  EXPECT_EQ(timer.timerTicks(), frozen + 18);
  timer.UnhookTimer();
  host.seconds += 5.0;
  EXPECT_EQ(timer.timerTicks(), frozen + 18);
}

TEST(Timer, ElapsedSecondsAfterSetElapsedSecondsDropsAFraction) {
  FakeHost host;
  Timer timer(host);
  timer.SetElapsedSeconds(Real48(10));
  EXPECT_EQ(timer.timerTicks(), 182);
  EXPECT_EQ(timer.ElapsedSeconds(), 9);  // 182 / 18.206481482 = 9.996
  timer.SetElapsedSeconds(Real48(3600));
  EXPECT_EQ(timer.timerTicks(), 65543);
  EXPECT_EQ(timer.ElapsedSeconds(), 3599);
  timer.ResetTicks();
  EXPECT_EQ(timer.ElapsedSeconds(), 0);

  // A resumed run goes on counting from the saved seconds.
  timer.SetElapsedSeconds(Real48(100));
  timer.HookTimer();
  host.seconds += 50.0;
  EXPECT_EQ(timer.ElapsedSeconds(), 149);
}

}  // namespace
}  // namespace kmx2
