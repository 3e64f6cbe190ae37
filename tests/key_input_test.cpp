#include "platform/key_input.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>

namespace kmx2 {
namespace {

double Seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double CpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

class KeyInputTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::pipe(fds), 0); }
  void TearDown() override {
    ::close(fds[0]);
    if (fds[1] >= 0) ::close(fds[1]);
  }
  void Type(const std::string& bytes) { ASSERT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
  void EndInput() {
    ::close(fds[1]);
    fds[1] = -1;
  }
  int fds[2] = {-1, -1};
};

TEST_F(KeyInputTest, PipedKeysAreReadLikeATerminalsAndTheEndIsNoticed) {
  KeyInput in(fds[0]);
  EXPECT_EQ(in.ReadKeyCode(), 0);  // nothing waiting: at once
  Type("a\x1b[Dn\n");
  EXPECT_EQ(in.ReadKeyCode(), 'a');
  EXPECT_EQ(in.ReadKeyCode(), 0x4B00);
  EXPECT_EQ(in.ReadKeyCode(), 'n');
  EXPECT_EQ(in.ReadKeyCode(), 13);
  EXPECT_EQ(in.ReadKeyCode(), 0);
  EXPECT_TRUE(in.WaitForKey(0));  // input goes on: a key may still come
  Type("x");
  EndInput();
  EXPECT_TRUE(in.WaitForKey(1000));  // the last key is still there
  EXPECT_EQ(in.ReadKeyCode(), 'x');
  EXPECT_FALSE(in.WaitForKey(1000));
  EXPECT_TRUE(in.ended());
  EXPECT_EQ(in.ReadKeyCode(), 0);
}

TEST_F(KeyInputTest, WaitingSleepsAndALoneEscIsDecidedWithinItsWait) {
  KeyInput in(fds[0]);
  const double cpuBefore = CpuSeconds();
  const double start = Seconds();
  EXPECT_TRUE(in.WaitForKey(300));
  const double waited = Seconds() - start;
  EXPECT_GE(waited, 0.29);
  EXPECT_LT(CpuSeconds() - cpuBefore, 0.1);  // slept in poll(), did not spin

  Type("\x1b");
  EXPECT_EQ(in.ReadKeyCode(), 0);  // could be the start of an arrow
  const double escAt = Seconds();
  int code = 0;
  for (int i = 0; i < 10 && code == 0; ++i) {
    in.WaitForKey(1000);
    code = in.ReadKeyCode();
  }
  EXPECT_EQ(code, 27);
  EXPECT_LT(Seconds() - escAt, 0.5);  // woken when the Esc was decided, not after the full second
}

}  // namespace
}  // namespace kmx2
