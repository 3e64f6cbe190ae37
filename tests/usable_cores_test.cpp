#include "platform/usable_cores.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <thread>

namespace kmx2 {
namespace {

// A render started under taskset must size its threads by the cores it was
// given, not by the machine's.
TEST(UsableCoresTest, FollowsTheAffinityMaskNotTheMachine) {
  int seen = 0;
  std::thread pinned([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu() >= 0 ? sched_getcpu() : 0, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    seen = UsableCores();
  });
  pinned.join();
  EXPECT_EQ(seen, 1);
  EXPECT_GE(UsableCores(), 1);
}

}  // namespace
}  // namespace kmx2
