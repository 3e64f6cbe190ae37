// The stage behind the caller (the block writer's, the compensation's): turns
// in order, a failure thrown once on the caller's thread and no turn after
// it, nothing left running at the end.
#include "threads/ordered_stage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "common/program_exit.h"
#include "support/within_a_minute.h"

namespace kmx2 {
namespace {

TEST(OrderedStage, WorkIsDoneInTurnAndFinishWaitsForIt) {
  std::vector<int> done;
  OrderedStage writer({});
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

TEST(OrderedStage, AFailureIsThrownByTheNextCallOnlyAndTheWorkAfterItIsNotStarted) {
  OrderedStage writer({});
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
TEST(OrderedStage, UpToDepthPiecesWaitAndAFailureDropsThoseQueuedBehindIt) {
  for (const bool fail : {false, true}) {
    SCOPED_TRACE(fail ? "the first piece fails" : "all succeed");
    OrderedStage writer({4, 1, 2});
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

TEST(OrderedStage, TheEndWaitsForTheWorkInHand) {
  std::atomic<bool> done{false};
  {
    OrderedStage writer({});
    writer.Start([&done] {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      done = true;
    });
  }
  EXPECT_TRUE(done);
}

// On three threads the items' own work overlaps, their turns do not: in the
// order handed over, and none after the first failure in that order (of an
// item's own work or of its turn), whichever thread met it first.
TEST(OrderedStage, OnSeveralThreadsTurnsGoInOrderAndStopAtTheFirstFailureInThatOrder) {
  struct Case {
    const char* name;
    int failingOwn;   // -1: none
    int failingTurn;  // -1: none
  };
  const Case cases[] = {{"all succeed", -1, -1}, {"own work of item 7 fails", 7, -1},
                        {"turn of item 4 fails, own work of 9 later", 9, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OrderedStage stage({3, 3, 1});
    std::vector<int> turns;  // written by the turns alone, one at a time
    constexpr int kItems = 40;
    bool thrown = false;
    try {
      for (int i = 0; i < kItems; ++i) {
        stage.Start(
            [i, &c] {
              // Later items' own work ends sooner, so that threads finish out of order.
              std::this_thread::sleep_for(std::chrono::microseconds(300 * (3 - i % 3)));
              if (i == c.failingOwn) throw ProgramExit{5, "own"};
            },
            [i, &c, &turns] {
              if (i == c.failingTurn) throw ProgramExit{28, "turn"};
              turns.push_back(i);
            });
      }
      stage.Finish();
    } catch (const ProgramExit& e) {
      thrown = true;
      EXPECT_EQ(e.code, c.failingTurn >= 0 ? 28 : 5);
    }
    stage.FinishQuietly();
    EXPECT_EQ(thrown, c.failingOwn >= 0 || c.failingTurn >= 0);
    const int failing = c.failingTurn >= 0 ? c.failingTurn : c.failingOwn >= 0 ? c.failingOwn : kItems;
    ASSERT_EQ(turns.size(), static_cast<size_t>(failing));
    for (int i = 0; i < failing; ++i) EXPECT_EQ(turns[static_cast<size_t>(i)], i);
  }
}

// Items that end within microseconds of each other, round after round: the
// caller's wait for the end of each round always returns, and every item is
// counted once.
TEST(OrderedStage, ManyShortRoundsOnSeveralThreadsAlwaysEnd) {
  testing::WithinAMinute("the stage's caller waits for an item that is done: lost end", [] {
    for (const int threads : {2, 4}) {
      OrderedStage stage({threads, threads, 1});
      std::atomic<int> owns{0};
      int turns = 0;
      for (int round = 0; round < 3000; ++round) {
        for (int i = 0; i <= round % 5; ++i) stage.Start([&owns] { ++owns; }, [&turns] { ++turns; });
        stage.Finish();
      }
      EXPECT_EQ(owns, turns);
      EXPECT_EQ(turns, 3000 / 5 * 15);
    }
  });
}

}  // namespace
}  // namespace kmx2
