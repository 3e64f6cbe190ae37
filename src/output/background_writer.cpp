#include "output/background_writer.h"

#include <system_error>
#include <utility>

namespace kmx2 {

BackgroundWriter::~BackgroundWriter() {
  if (!thread_.joinable()) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

std::exception_ptr BackgroundWriter::Wait() noexcept {
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this] { return !pending_; });
  return std::exchange(error_, nullptr);
}

void BackgroundWriter::Finish() {
  if (std::exception_ptr error = Wait()) std::rethrow_exception(error);
}

bool BackgroundWriter::FinishQuietly() noexcept { return Wait() != nullptr; }

void BackgroundWriter::Start(Work work) {
  Finish();
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread(&BackgroundWriter::Loop, this);
    } catch (const std::system_error&) {
      work();  // no thread to be had: the work is done in turn
      return;
    }
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    work_ = std::move(work);
    pending_ = true;
  }
  wake_.notify_one();
}

void BackgroundWriter::Loop() {
  for (;;) {
    Work work;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return pending_ || stop_; });
      if (!pending_) return;  // stopped with nothing in hand
      work = std::move(work_);
    }
    std::exception_ptr error;
    try {
      work();
    } catch (...) {
      error = std::current_exception();
    }
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      error_ = error;
      pending_ = false;
    }
    done_.notify_all();
  }
}

}  // namespace kmx2
