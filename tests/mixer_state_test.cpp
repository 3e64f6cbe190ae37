// How many threads a block is mixed on: none below two lanes' worth of 2048
// voice-frames, then the square root of the work in 2048s (at least 2), at
// most one per voice and no more than the pool has.
#include "mixer/mixer_state.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "mixer/mix_workers.h"

namespace kmx2 {
namespace {

TEST(WorkersForBlockTest, LanesGrowWithTheSquareRootOfTheWorkAtMostOnePerVoice) {
  MixerState mixer;
  constexpr int kTracks = 32;
  MixWorkers* pool = Workers(mixer, 0, kTracks);
  if (pool == nullptr) GTEST_SKIP() << "one core: every block is mixed on the calling thread";
  const int threads = pool->threads();
  struct Case {
    const char* name;
    int64_t work;
    int voices;
    int lanes;  // before the pool's size caps it; 1: no workers
  };
  const Case cases[] = {
      {"one voice is never split", 1 << 20, 1, 1},
      {"less than two lanes' worth", 4095, 8, 1},
      {"two lanes' worth", 4096, 8, 2},
      {"a 4-track row of 2067 frames", 4 * 2067, 4, 2},
      {"a 32-track row of 2067 frames", 32 * 2067, 32, 5},
      {"sixteen times the work, four times the lanes", 16 * 32 * 2067, 32, 22},
      {"capped by the voices", 64 * 4096, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BlockLanes lanes = WorkersForBlock(mixer, 0, kTracks, c.work, c.voices);
    const int expected = std::min(c.lanes, threads);
    if (expected <= 1) {
      EXPECT_TRUE(lanes.workers == nullptr || lanes.lanes <= 1);
    } else {
      EXPECT_EQ(lanes.workers, pool);
      EXPECT_EQ(lanes.lanes, expected);
    }
  }
  // A fixed thread count takes all of them for any block worth splitting.
  const BlockLanes fixed = WorkersForBlock(mixer, 3, kTracks, 4096, 2);
  ASSERT_NE(fixed.workers, nullptr);
  EXPECT_EQ(fixed.lanes, 3);
}

}  // namespace
}  // namespace kmx2
