#pragma once
// A thread that does one piece of work at a time behind the caller's back:
// the row loop hands it the conversion and the write of a block and goes on
// mixing the next one. A failure of the work is kept and thrown again on the
// caller's thread by the next Start or Finish.
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace kmx2 {

class BackgroundWriter {
 public:
  using Work = std::function<void()>;

  BackgroundWriter() = default;
  ~BackgroundWriter();  // waits for the work in hand; its failure is dropped
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;

  // Waits for the work before (Finish), then starts `work` on the thread
  // (started on first use; where the system gives no thread, `work` is done
  // here and now).
  void Start(Work work);
  // Waits until the work in hand is done and throws its failure, if any.
  void Finish();
  // Waits as Finish does and drops a failure (true when there was one): for
  // the way out after another error has ended the run.
  bool FinishQuietly() noexcept;

 private:
  void Loop();
  std::exception_ptr Wait() noexcept;

  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  Work work_;
  bool pending_ = false;
  bool stop_ = false;
  std::exception_ptr error_;
};

}  // namespace kmx2
