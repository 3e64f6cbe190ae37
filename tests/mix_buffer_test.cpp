#include "mixer/mix_buffer.h"

#include <gtest/gtest.h>

#include <climits>

namespace kmx2 {
namespace {

// Clear covers only the block being mixed; what lies beyond keeps older sums
// (no reader looks there before a longer Clear covers it).
TEST(MixBuffer, ClearTouchesOnlyTheBlockAndAddWraps) {
  MixBuffer b;
  b.Allocate(16380);
  EXPECT_EQ(b.capacity(), 16380);
  for (uint16_t i = 0; i < 16380; ++i) b.Add(i, i + 1);
  b.Clear(5345 / 16);  // a sixteenth of a row
  for (uint16_t i = 0; i < 334; ++i) ASSERT_EQ(b.Get(i), 0) << i;
  EXPECT_EQ(b.Get(334), 335);
  EXPECT_EQ(b.Get(16379), 16380);

  b.Clear(0);
  EXPECT_EQ(b.Get(334), 335);
  b.Clear(16380);
  EXPECT_EQ(b.Get(16379), 0);

  b.Add(7, INT32_MAX);
  b.Add(7, 2);
  EXPECT_EQ(b.Get(7), INT32_MIN + 1);  // two's complement, no saturation
  b.Add(7, -2);
  EXPECT_EQ(b.Get(7), INT32_MAX);
}

}  // namespace
}  // namespace kmx2
