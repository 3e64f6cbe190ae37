#include "threads/ordered_stage.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace kmx2 {

OrderedStage::OrderedStage(Shape shape)
    : shape_{std::max(1, shape.depth), std::max(1, shape.threads), std::max(1, shape.batch)} {}

OrderedStage::~OrderedStage() {
  if (!pool_) return;
  // The items in hand are done first; then every thread sees the end.
  WaitUntil(0);
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  for (const std::unique_ptr<Taker>& taker : takers_) taker->wake.notify_one();
  pool_.reset();
}

OrderedStage::Taker* OrderedStage::SleeperToWake() {
  if (queue_.empty() || takers_.empty()) return nullptr;
  Taker& next = *takers_[taken_ % takers_.size()];
  const bool due = waiting_ || queue_.size() >= static_cast<size_t>(shape_.batch);
  return next.sleeping && due ? &next : nullptr;
}

std::exception_ptr OrderedStage::WaitUntil(size_t most) noexcept {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto inHand = [this] { return queue_.size() + static_cast<size_t>(busy_); };
  if (inHand() > most) {
    waiting_ = true;
    if (Taker* taker = SleeperToWake()) taker->wake.notify_one();
    done_.wait(lock, [&] { return inHand() <= most; });
    waiting_ = false;
  }
  return std::exchange(error_, nullptr);
}

void OrderedStage::WaitForRoom() {
  if (std::exception_ptr error = WaitUntil(static_cast<size_t>(shape_.depth - 1))) std::rethrow_exception(error);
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
      pool_->Begin(threads, [this](int taker, int) { Loop(taker); });
    }
  }
  if (inline_) {
    // No thread to be had: the item is done in turn, here and now.
    if (own) own();
    turn();
    return;
  }
  Taker* wake = nullptr;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // A failure met since the wait for room: nothing is queued behind it.
    if (error_) {
      const std::exception_ptr error = std::exchange(error_, nullptr);
      lock.unlock();
      std::rethrow_exception(error);
    }
    queue_.push_back(Item{std::move(own), std::move(turn)});
    wake = SleeperToWake();
  }
  if (wake != nullptr) wake->wake.notify_one();
}

void OrderedStage::Loop(int taker) {
  Taker& me = *takers_[static_cast<size_t>(taker)];
  const auto mine = [&] { return !queue_.empty() && taken_ % takers_.size() == static_cast<size_t>(taker); };
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (!mine()) {
      if (stop_) return;  // set once no item is left
      me.sleeping = true;
      // Woken for a batch, for items a caller waits for, or for the end
      // (which comes when no item is left).
      me.wake.wait(lock, [&] { return stop_ || (mine() && SleeperToWake() == &me); });
      me.sleeping = false;
      continue;
    }
    Item item = std::move(queue_.front());
    queue_.pop_front();
    ++busy_;
    const uint64_t number = taken_++;
    // The next item is the next thread's.
    if (Taker* next = SleeperToWake()) next->wake.notify_one();
    Do(item, number, lock);
  }
}

void OrderedStage::Do(Item& item, uint64_t number, std::unique_lock<std::mutex>& lock) {
  lock.unlock();
  std::exception_ptr error;
  const auto attempt = [&error](const Work& work) {
    try {
      work();
    } catch (...) {
      error = std::current_exception();
    }
  };
  if (item.own) attempt(item.own);
  // The turn before is another thread's write or the like, which takes
  // longer than a few turns given away: this one sleeps at once.
  if (takers_.size() > 1) {
    takers_[number % takers_.size()]->turn.WatchThenWait(
        std::chrono::microseconds(0), [number](uint64_t turn) { return turn == number; }, 0);
  }
  // An item taken before a failure met since does not have its turn.
  const bool due = number >= skipBefore_.load(std::memory_order_acquire);
  if (due && !error) attempt(item.turn);
  item = Item{};  // what the item holds goes before it counts as done
  lock.lock();
  if (due && error) {
    error_ = error;
    queue_.clear();
    skipBefore_.store(taken_, std::memory_order_release);
  }
  --busy_;
  if (takers_.size() > 1) {
    WatchedWord& next = takers_[(number + 1) % takers_.size()]->turn;
    next.value.store(number + 1);
    next.WakeSleepers();
  }
  if (waiting_) done_.notify_one();
}

}  // namespace kmx2
