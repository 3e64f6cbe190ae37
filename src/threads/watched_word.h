#pragma once
// A word that threads wait on: they watch it for a while, then sleep until
// it changes. A change wakes sleepers only when there are some, and only the
// sleepers of this word. (The library's own atomic wait keeps its sleepers in
// a few shared lists: a change of any word then costs a system call whenever
// some thread sleeps on another word of the list, and wakes that thread too,
// which the mixing threads did at every block.)
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace kmx2 {

class WatchedWord {
 public:
  // Every change of the value is sequentially consistent (as are the
  // defaults of std::atomic), and is followed by WakeSleepers: a sleeper
  // counts itself before it looks at the value, the changer looks at the
  // count after its change, so one of the two sees the other.
  std::atomic<uint64_t> value{0};

  void WakeSleepers() {
    if (sleepers_.load() == 0) return;
    // Taken and given back so that no sleeper is between its look at the
    // value and its wait; the sleepers then wake without waiting for it.
    { const std::lock_guard<std::mutex> lock(mutex_); }
    wake_.notify_all();
  }

  // Watches the value until done(value) holds, for at most `watch`, then
  // gives `yields` turns to the other threads, then sleeps until a change
  // makes it hold. Returns the value that ended the wait.
  static constexpr int kYieldTurns = 12;
  template <typename Done>
  uint64_t WatchThenWait(std::chrono::microseconds watch, Done done, int yields = kYieldTurns) {
    uint64_t seen = value.load(std::memory_order_acquire);
    if (done(seen)) return seen;
    if (watch.count() > 0) {
      const auto until = std::chrono::steady_clock::now() + watch;
      for (int round = 1;; ++round) {
        CpuRelax();
        seen = value.load(std::memory_order_acquire);
        if (done(seen)) return seen;
        if (round % 64 == 0 && std::chrono::steady_clock::now() > until) break;
      }
    }
    // A few turns given to the other threads first, as the library's wait
    // does: a change that comes within them costs no sleep and wake-up (on
    // two cores, the common case between the blocks of a row).
    for (int turn = 0; turn < yields; ++turn) {
      std::this_thread::yield();
      seen = value.load(std::memory_order_acquire);
      if (done(seen)) return seen;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    sleepers_.fetch_add(1);
    while (!done(seen = value.load())) wake_.wait(lock);
    sleepers_.fetch_sub(1);
    return seen;
  }

 private:
  static void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
  }

  std::atomic<int> sleepers_{0};
  std::mutex mutex_;
  std::condition_variable wake_;
};

}  // namespace kmx2
