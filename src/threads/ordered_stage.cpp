#include "threads/ordered_stage.h"

#include <algorithm>
#include <utility>

namespace kmx2 {

OrderedStage::OrderedStage(Shape shape)
    : shape_{std::max(1, shape.depth), std::max(1, shape.threads), std::max(1, shape.batch)} {}

OrderedStage::~OrderedStage() {
  if (!pool_) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  pool_.reset();  // the threads do the items in hand first
}

std::exception_ptr OrderedStage::WaitUntil(size_t most) noexcept {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto inHand = [this] { return queue_.size() + static_cast<size_t>(busy_); };
  if (inHand() > most) {
    waiting_ = true;
    if (sleeping_ > 0) wake_.notify_all();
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
    if (pool_->lanes() == 1) {
      pool_.reset();
      inline_ = true;
    } else {
      pool_->Begin(pool_->lanes() - 1, [this](int, int) { Loop(); });
    }
  }
  if (inline_) {
    // No thread to be had: the item is done in turn, here and now.
    if (own) own();
    turn();
    return;
  }
  bool wake = false;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // A failure met since the wait for room: nothing is queued behind it.
    if (error_) {
      const std::exception_ptr error = std::exchange(error_, nullptr);
      lock.unlock();
      std::rethrow_exception(error);
    }
    queue_.push_back(Item{std::move(own), std::move(turn)});
    wake = sleeping_ > 0 && ShouldWake();
  }
  if (wake) wake_.notify_one();
}

bool OrderedStage::ShouldWake() const {
  return !queue_.empty() && (waiting_ || queue_.size() >= static_cast<size_t>(shape_.batch));
}

void OrderedStage::Loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (queue_.empty()) {
      if (stop_) return;
      ++sleeping_;
      // Woken for a batch, for items a caller waits for, or for the end.
      wake_.wait(lock, [this] { return stop_ || ShouldWake(); });
      --sleeping_;
      continue;
    }
    Item item = std::move(queue_.front());
    queue_.pop_front();
    ++busy_;
    Do(item, taken_++, lock);
  }
}

namespace {

// Does `work` with the lock given up meanwhile; its failure goes to `error`.
void Unlocked(const OrderedStage::Work& work, std::unique_lock<std::mutex>& lock, std::exception_ptr& error) {
  lock.unlock();
  try {
    work();
  } catch (...) {
    error = std::current_exception();
  }
  lock.lock();
}

}  // namespace

void OrderedStage::Do(Item& item, uint64_t number, std::unique_lock<std::mutex>& lock) {
  std::exception_ptr error;
  if (item.own) Unlocked(item.own, lock, error);
  turns_.wait(lock, [&] { return turn_ == number; });
  // An item taken before a failure met since does not have its turn.
  const bool due = number >= skipBefore_;
  if (due && !error) Unlocked(item.turn, lock, error);
  if (due && error) {
    error_ = error;
    queue_.clear();
    skipBefore_ = taken_;
  }
  item = Item{};  // what the item holds goes before it counts as done
  ++turn_;
  --busy_;
  if (shape_.threads > 1) turns_.notify_all();
  if (waiting_) done_.notify_one();
}

}  // namespace kmx2
