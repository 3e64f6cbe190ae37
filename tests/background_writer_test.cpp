// The thread behind the block writer: work in order, a failure thrown once
// on the caller's thread, nothing left running at the end.
#include "output/background_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "common/program_exit.h"

namespace kmx2 {
namespace {

TEST(BackgroundWriter, WorkIsDoneInTurnAndFinishWaitsForIt) {
  std::vector<int> done;
  BackgroundWriter writer;
  for (int i = 0; i < 50; ++i) {
    writer.Start([&done, i] {
      if (i % 7 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      done.push_back(i);
    });
  }
  writer.Finish();
  ASSERT_EQ(done.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(done[i], i);
}

TEST(BackgroundWriter, AFailureIsThrownByTheNextCallOnlyAndTheWorkAfterItIsNotStarted) {
  BackgroundWriter writer;
  std::atomic<bool> laterRan{false};
  writer.Start([] { throw ProgramExit{28, "Runtime error 28 at WriteBlock."}; });
  try {
    writer.Start([&laterRan] { laterRan = true; });
    FAIL() << "the failure was not thrown";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.code, 28);
    EXPECT_EQ(e.report, "Runtime error 28 at WriteBlock.");
  }
  writer.Finish();  // thrown once: nothing more to report
  EXPECT_FALSE(laterRan);

  writer.Start([] { throw ProgramExit{5, "x"}; });
  writer.FinishQuietly();
  EXPECT_NO_THROW(writer.Finish());
}

// With a depth of 4 the caller goes on while the first piece is held up;
// a failure drops the pieces queued behind it.
TEST(BackgroundWriter, UpToDepthPiecesWaitAndAFailureDropsThoseQueuedBehindIt) {
  for (const bool fail : {false, true}) {
    SCOPED_TRACE(fail ? "the first piece fails" : "all succeed");
    BackgroundWriter writer(4);
    std::atomic<bool> release{false};
    std::atomic<int> done{0};
    writer.Start([&] {
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (fail) throw ProgramExit{28, "Runtime error 28 at WriteBlock."};
      ++done;
    });
    for (int i = 0; i < 3; ++i) writer.Start([&done] { ++done; });
    EXPECT_EQ(done, 0) << "the pieces wait behind the first";
    release = true;
    if (fail) {
      EXPECT_THROW(writer.Finish(), ProgramExit);
      EXPECT_EQ(done, 0);
    } else {
      writer.Finish();
      EXPECT_EQ(done, 4);
    }
  }
}

TEST(BackgroundWriter, TheEndWaitsForTheWorkInHand) {
  std::atomic<bool> done{false};
  {
    BackgroundWriter writer;
    writer.Start([&done] {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      done = true;
    });
  }
  EXPECT_TRUE(done);
}

}  // namespace
}  // namespace kmx2
