#pragma once
// A thread that does pieces of work in turn behind the caller's back: the
// row loop hands it the conversion and the write of each block and goes on
// mixing the next ones. Up to `depth` pieces may wait; the caller waits only
// when that many are in hand. A failure of the work is kept, the work queued
// after it is dropped, and the failure is thrown again on the caller's thread
// by the next Start, WaitForRoom or Finish.
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace kmx2 {

class BackgroundWriter {
 public:
  using Work = std::function<void()>;

  explicit BackgroundWriter(int depth = 1);
  ~BackgroundWriter();  // waits for the work in hand; its failure is dropped
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;

  int depth() const { return depth_; }

  // Waits for room (WaitForRoom), then queues `work` for the thread (started
  // on first use; where the system gives no thread, `work` is done here and
  // now). The thread, when asleep, is woken once half the depth is queued
  // (or by the next WaitForRoom or Finish), so that it wakes once for
  // several pieces.
  void Start(Work work);
  // Waits until fewer than `depth` pieces are in hand: the piece queued
  // `depth` calls of Start ago is done. Throws a failure.
  void WaitForRoom();
  // Waits until all work in hand is done and throws its failure, if any.
  void Finish();
  // Waits as Finish does and drops a failure (true when there was one): for
  // the way out after another error has ended the run.
  bool FinishQuietly() noexcept;

 private:
  void Loop();
  // Waits until at most `most` pieces are in hand; the failure, taken.
  std::exception_ptr WaitUntil(size_t most) noexcept;

  const int depth_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<Work> queue_;  // the pieces not yet taken
  bool busy_ = false;       // the thread is doing a piece
  bool sleeping_ = false;   // the thread waits for work
  bool waiting_ = false;    // the caller waits for room or the end
  bool stop_ = false;
  std::exception_ptr error_;
};

}  // namespace kmx2
