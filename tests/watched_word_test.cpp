// The word the mixing threads wait on: a change always reaches a thread that
// sleeps on it, however close the change comes to the sleep (a lost wake-up
// would hang the render), and it reaches every sleeper.
#include "threads/watched_word.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "support/within_a_minute.h"

namespace kmx2 {
namespace {

using std::chrono::microseconds;

void WithinAMinute(std::function<void()> body) {
  testing::WithinAMinute("a thread sleeps on the word after its change: lost wake-up", std::move(body));
}

TEST(MixingThreadsWatchedWordTest, TwoThreadsTakingTurnsNeverMissAChange) {
  // Each thread waits for the other's turn and then gives the turn back, at
  // once or after watching, and now and then after a pause that sends the
  // other to sleep: the changes fall before, during and after the other's
  // sleep in every way the timing allows.
  for (const microseconds watch : {microseconds(0), microseconds(20)}) {
    SCOPED_TRACE(watch.count());
    WatchedWord word;
    constexpr uint64_t kTurns = 20000;
    const auto play = [&](uint64_t first) {
      for (uint64_t turn = first; turn < kTurns; turn += 2) {
        word.WatchThenWait(watch, [turn](uint64_t v) { return v == turn; });
        if (turn % 64 < 2) std::this_thread::sleep_for(microseconds(turn % 128 < 2 ? 100 : 1));
        word.value.store(turn + 1);
        word.WakeSleepers();
      }
    };
    WithinAMinute([&] {
      std::thread odd(play, 1);
      play(0);
      odd.join();
    });
    EXPECT_EQ(word.value.load(), kTurns);
  }
}

TEST(MixingThreadsWatchedWordTest, AChangeWakesEverySleeperAndIsWhatTheyReturn) {
  WatchedWord word;
  std::vector<uint64_t> seen(4, 0);
  WithinAMinute([&] {
    std::vector<std::thread> sleepers;
    for (uint64_t& s : seen) {
      sleepers.emplace_back([&word, &s] { s = word.WatchThenWait(microseconds(0), [](uint64_t v) { return v >= 7; }); });
    }
    // Changes the sleepers do not wait for leave them asleep.
    for (uint64_t v = 1; v <= 6; ++v) {
      word.value.store(v);
      word.WakeSleepers();
    }
    word.value.store(7);
    word.WakeSleepers();
    for (std::thread& t : sleepers) t.join();
  });
  for (const uint64_t s : seen) EXPECT_EQ(s, 7u);
  // With nobody asleep a change wakes nobody and returns at once.
  word.value.store(8);
  word.WakeSleepers();
  EXPECT_EQ(word.WatchThenWait(microseconds(0), [](uint64_t v) { return v == 8; }), 8u);
}

}  // namespace
}  // namespace kmx2
