#include "mixer/mix_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace kmx2 {
namespace {

// Clear covers only the block being mixed; what lies beyond keeps older sums
// (no reader looks there before a longer Clear covers it).
TEST(MixBuffer, ClearTouchesOnlyTheBlock) {
  MixBuffer b;
  b.Allocate(16380);
  EXPECT_EQ(b.capacity(), 16380);
  int32_t* sums = b.data();
  for (int32_t i = 0; i < 16380; ++i) sums[i] = i + 1;
  b.Clear(5345 / 16);  // a sixteenth of a row
  for (int32_t i = 0; i < 334; ++i) ASSERT_EQ(sums[i], 0) << i;
  EXPECT_EQ(sums[334], 335);
  EXPECT_EQ(sums[16379], 16380);

  b.Clear(0);
  EXPECT_EQ(sums[334], 335);
  b.Clear(16380);
  EXPECT_EQ(sums[16379], 0);
}

}  // namespace
}  // namespace kmx2
