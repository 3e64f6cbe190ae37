#include "output/background_writer.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "platform/thread_start.h"

namespace kmx2 {

BackgroundWriter::BackgroundWriter(int depth) : depth_(std::max(1, depth)) {}

BackgroundWriter::~BackgroundWriter() {
  if (!thread_.joinable()) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

std::exception_ptr BackgroundWriter::WaitUntil(size_t most) noexcept {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto inHand = [this] { return queue_.size() + (busy_ ? 1 : 0); };
  if (inHand() > most) {
    waiting_ = true;
    if (sleeping_) wake_.notify_one();
    done_.wait(lock, [&] { return inHand() <= most; });
    waiting_ = false;
  }
  return std::exchange(error_, nullptr);
}

void BackgroundWriter::WaitForRoom() {
  if (std::exception_ptr error = WaitUntil(static_cast<size_t>(depth_ - 1))) std::rethrow_exception(error);
}

void BackgroundWriter::Finish() {
  if (std::exception_ptr error = WaitUntil(0)) std::rethrow_exception(error);
}

bool BackgroundWriter::FinishQuietly() noexcept { return WaitUntil(0) != nullptr; }

void BackgroundWriter::Start(Work work) {
  WaitForRoom();
  if (!thread_.joinable()) {
    try {
      thread_ = StartThread(&BackgroundWriter::Loop, this);
    } catch (const std::system_error&) {
      work();  // no thread to be had: the work is done in turn
      return;
    }
  }
  bool wake = false;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(work));
    // A sleeping thread is woken for a batch; with a depth of 1 or 2, at once.
    wake = sleeping_ && queue_.size() >= static_cast<size_t>(std::max(1, depth_ / 2));
  }
  if (wake) wake_.notify_one();
}

void BackgroundWriter::Loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (queue_.empty()) {
      if (stop_) return;
      sleeping_ = true;
      // Woken for a batch, for work a caller waits for, or for the end.
      wake_.wait(lock, [this] {
        return stop_ ||
               (!queue_.empty() && (waiting_ || queue_.size() >= static_cast<size_t>(std::max(1, depth_ / 2))));
      });
      sleeping_ = false;
      continue;
    }
    Work work = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    lock.unlock();
    std::exception_ptr error;
    try {
      work();
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    busy_ = false;
    if (error) {
      // The work after a failure is not done: it would go on from a place
      // the failure left unknown.
      error_ = error;
      queue_.clear();
    }
    if (waiting_) done_.notify_one();
  }
}

}  // namespace kmx2
