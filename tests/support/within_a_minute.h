#pragma once
// Ends the test program if `body` has not returned within a minute, with
// `what` on standard error: a thread that missed its wake-up never returns,
// and a hung test would only end at ctest's timeout, telling nothing.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace kmx2::testing {

template <typename Body>
void WithinAMinute(const char* what, Body body) {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(mutex);
    if (!finished.wait_for(lock, std::chrono::minutes(1), [&] { return done; })) {
      std::fputs(what, stderr);
      std::fputc('\n', stderr);
      std::_Exit(1);
    }
  });
  body();
  {
    const std::lock_guard<std::mutex> lock(mutex);
    done = true;
  }
  finished.notify_one();
  watchdog.join();
}

}  // namespace kmx2::testing
