#include <gtest/gtest.h>

#include "common/real48.h"

namespace kmx2 {
namespace {

TEST(Real48, IntegersConvertExactly) {
  EXPECT_EQ(Real48(44100).value(), 44100.0);
  EXPECT_EQ(Trunc(Real48(-7)), -7);
}

}  // namespace
}  // namespace kmx2
