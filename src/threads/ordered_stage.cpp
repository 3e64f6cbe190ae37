#include "threads/ordered_stage.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace kmx2 {
namespace {

constexpr std::chrono::microseconds kNoWatch{0};

}  // namespace

OrderedStage::OrderedStage(Shape shape)
    : shape_{std::max(1, shape.depth), std::max(1, shape.threads), std::max(1, shape.batch)} {}

OrderedStage::~OrderedStage() {
  if (!pool_) return;
  // The items in hand are done first; then every thread sees the end.
  WaitUntil(0);
  for (const std::unique_ptr<Taker>& taker : takers_) {
    {
      const std::lock_guard<std::mutex> lock(taker->mutex);
      taker->stop = true;
    }
    taker->wake.notify_one();
  }
  pool_.reset();
}

bool OrderedStage::Skipped(uint64_t number) const {
  return number > failedAt_.load(std::memory_order_acquire) && number < resumeFrom_.load(std::memory_order_acquire);
}

void OrderedStage::KeepFailure(uint64_t number, std::exception_ptr error) {
  const std::lock_guard<std::mutex> lock(failureMutex_);
  failure_ = std::move(error);
  resumeFrom_.store(kNone, std::memory_order_release);
  failedAt_.store(number, std::memory_order_release);
  failed_.store(true, std::memory_order_release);
}

std::exception_ptr OrderedStage::TakeFailure() {
  if (!failed_.load(std::memory_order_acquire)) return nullptr;
  const std::lock_guard<std::mutex> lock(failureMutex_);
  failed_.store(false, std::memory_order_relaxed);
  resumeFrom_.store(handed_, std::memory_order_release);
  return std::exchange(failure_, nullptr);
}

std::exception_ptr OrderedStage::WaitUntil(uint64_t most) noexcept {
  const uint64_t enough = handed_ > most ? handed_ - most : 0;
  const auto doneEnough = [enough](uint64_t done) { return done >= enough; };
  if (!doneEnough(done_.value.load(std::memory_order_acquire))) {
    // No thread waits for a batch any longer: the caller waits for it.
    waiting_.store(true);
    for (const std::unique_ptr<Taker>& taker : takers_) {
      if (shape_.batch == 1) break;  // a thread never waits for a batch of one
      bool wake = false;
      {
        const std::lock_guard<std::mutex> lock(taker->mutex);
        wake = taker->sleeping && !taker->queue.empty();
      }
      if (wake) taker->wake.notify_one();
    }
    done_.WatchThenWait(kNoWatch, doneEnough, 0);
    waiting_.store(false);
  }
  return TakeFailure();
}

void OrderedStage::WaitForRoom() {
  if (std::exception_ptr error = WaitUntil(static_cast<uint64_t>(shape_.depth - 1))) std::rethrow_exception(error);
}

void OrderedStage::Finish() {
  if (std::exception_ptr error = WaitUntil(0)) std::rethrow_exception(error);
}

bool OrderedStage::FinishQuietly() noexcept { return WaitUntil(0) != nullptr; }

void OrderedStage::Start(Work turn) { Start(nullptr, std::move(turn)); }

void OrderedStage::Start(Work own, Work turn) {
  WaitForRoom();
  if (!pool_ && !inline_) {
    pool_ = std::make_unique<WorkerPool>(shape_.threads, false);
    const int threads = pool_->lanes() - 1;
    if (threads == 0) {
      pool_.reset();
      inline_ = true;
    } else {
      for (int i = 0; i < threads; ++i) takers_.push_back(std::make_unique<Taker>());
      pool_->Begin(threads, [this](int taker, int) { Loop(*takers_[static_cast<size_t>(taker)]); });
    }
  }
  if (inline_) {
    // No thread to be had: the item is done in turn, here and now.
    if (own) own();
    turn();
    return;
  }
  // A failure met since the wait for room: nothing is queued behind it.
  if (std::exception_ptr error = TakeFailure()) std::rethrow_exception(error);
  const uint64_t number = handed_++;
  Taker& taker = *takers_[number % takers_.size()];
  bool wake = false;
  {
    const std::lock_guard<std::mutex> lock(taker.mutex);
    taker.queue.push_back(Item{std::move(own), std::move(turn), number});
    wake = taker.sleeping && taker.queue.size() >= static_cast<size_t>(shape_.batch);
  }
  if (wake) taker.wake.notify_one();
}

void OrderedStage::Loop(Taker& taker) {
  std::unique_lock<std::mutex> lock(taker.mutex);
  for (;;) {
    if (taker.queue.empty()) {
      if (taker.stop) return;
      taker.sleeping = true;
      // Woken for a batch, for items the caller waits for, or for the end.
      taker.wake.wait(lock, [&] {
        return taker.stop || (!taker.queue.empty() && (waiting_.load() ||
                                                       taker.queue.size() >= static_cast<size_t>(shape_.batch)));
      });
      taker.sleeping = false;
      continue;
    }
    Item item = std::move(taker.queue.front());
    taker.queue.pop_front();
    lock.unlock();
    Do(item);
    lock.lock();
  }
}

void OrderedStage::Do(Item& item) {
  const uint64_t number = item.number;
  std::exception_ptr error;
  const auto attempt = [&error](const Work& work) {
    try {
      work();
    } catch (...) {
      error = std::current_exception();
    }
  };
  if (item.own && !Skipped(number)) attempt(item.own);
  const size_t threads = takers_.size();
  // The turn before is another thread's write or the like, which takes
  // longer than a few turns given away: this one sleeps at once.
  if (threads > 1) {
    takers_[number % threads]->turn.WatchThenWait(kNoWatch, [number](uint64_t turn) { return turn == number; }, 0);
  }
  const bool skipped = Skipped(number);
  if (!skipped && !error) attempt(item.turn);
  item = Item{};  // what the item holds goes before it counts as done
  if (!skipped && error) KeepFailure(number, std::move(error));
  // The turn passes on first: the turns are what the items wait for in
  // turn. The count of items done then only grows, though the next item's
  // thread may count before this one.
  if (threads > 1) {
    WatchedWord& next = takers_[(number + 1) % threads]->turn;
    next.value.store(number + 1);
    next.WakeSleepers();
  }
  uint64_t done = done_.value.load();
  while (done < number + 1 && !done_.value.compare_exchange_weak(done, number + 1)) {
  }
  done_.WakeSleepers();
}

}  // namespace kmx2
