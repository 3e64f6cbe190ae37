#pragma once
// A stage that works behind the caller's back, on threads of a worker pool
// of its own (started on first use): the caller hands it items in turn and
// goes on. An item has two parts: its own work, done while the stage's other
// threads do theirs, and its turn, done strictly in the order the items were
// handed over, one at a time. The threads are handed the items in rotation
// (item k to thread k mod threads, so what the k-th item of a cycle uses
// stays in one core's cache), each with a queue and a lock of its own, and
// each is woken only for an item or a turn of its own: a sleeping thread once
// `batch` of its items wait (or the caller waits for the stage), so that it
// wakes once for several. Up to `depth` items may be in hand; the caller
// waits only when that many are, on the count of items done.
//
// A failure (of either part) is kept: the turns of the items after it are not
// done (they would go on from a place the failure left unknown), the items
// still queued are dropped, and the failure is thrown again on the caller's
// thread by the next Start, WaitForRoom or Finish. Where the system gives no
// thread, the items are done on the caller's thread as they are handed over.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "threads/watched_word.h"
#include "threads/worker_pool.h"

namespace kmx2 {

class OrderedStage {
 public:
  using Work = std::function<void()>;
  struct Shape {
    int depth = 1;    // items in hand at most
    int threads = 1;  // the items' own work on this many threads at once
    int batch = 1;    // a sleeping thread is woken for this many items
  };

  explicit OrderedStage(Shape);
  ~OrderedStage();  // waits for the items in hand; their failure is dropped
  OrderedStage(const OrderedStage&) = delete;
  OrderedStage& operator=(const OrderedStage&) = delete;

  int depth() const { return shape_.depth; }

  // Waits for room (WaitForRoom), then queues an item that is only a turn...
  void Start(Work turn);
  // ... or one with its own work before its turn.
  void Start(Work own, Work turn);
  // Waits until fewer than `depth` items are in hand: the item handed over
  // `depth` calls of Start ago is done. Throws a failure.
  void WaitForRoom();
  // Waits until all items in hand are done and throws their failure, if any.
  void Finish();
  // Waits as Finish does and drops a failure (true when there was one): for
  // the way out after another error has ended the run.
  bool FinishQuietly() noexcept;

 private:
  struct Item {
    Work own;
    Work turn;
    uint64_t number = 0;  // in the order handed over
  };
  // One of the stage's threads, with the items handed to it (every
  // threads-th) and a wake-up of its own; its own line.
  struct alignas(64) Taker {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Item> queue;  // its items not yet taken
    bool sleeping = false;   // waits for items
    bool stop = false;
    // The number of the item whose turn it is, once that is this thread's.
    WatchedWord turn;
  };
  static constexpr uint64_t kNone = ~uint64_t{0};

  // What thread `taker` does until the stage ends.
  void Loop(Taker& taker);
  void Do(Item& item);
  // Item `number`'s turn is not done: a failure came before it, and the
  // caller had not taken it when the item was handed over.
  bool Skipped(uint64_t number) const;
  void KeepFailure(uint64_t number, std::exception_ptr error);
  // The failure kept, taken (items handed over from now on are done again).
  std::exception_ptr TakeFailure();
  // Waits until at most `most` items are in hand; the failure, taken.
  std::exception_ptr WaitUntil(uint64_t most) noexcept;

  const Shape shape_;
  std::unique_ptr<WorkerPool> pool_;  // made by the first Start
  bool inline_ = false;               // no thread to be had
  std::vector<std::unique_ptr<Taker>> takers_;
  uint64_t handed_ = 0;  // the caller's count of items handed over
  // Items done, in order (the turns go in order): the caller waits on it.
  WatchedWord done_;
  std::atomic<bool> waiting_{false};  // the caller waits: no batch to wait for

  // The first failure not yet taken, of item failedAt_; items from
  // resumeFrom_ on were handed over after it was taken.
  std::mutex failureMutex_;
  std::exception_ptr failure_;
  std::atomic<bool> failed_{false};
  std::atomic<uint64_t> failedAt_{kNone};
  std::atomic<uint64_t> resumeFrom_{kNone};
};

}  // namespace kmx2
