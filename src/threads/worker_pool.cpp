#include "threads/worker_pool.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

#include "threads/thread_start.h"

namespace kmx2 {
namespace {

// How long a thread watches for the next batch, or the caller for the last
// lanes of its batch, before it sleeps: about a row of a busy song.
constexpr std::chrono::microseconds kWatch{50};
constexpr std::chrono::microseconds kNoWatch{0};

}  // namespace

WorkerPool::WorkerPool(int threads, bool watch) : watch_(watch) {
  for (int i = 0; i < threads; ++i) {
    auto helper = std::make_unique<Helper>();
    try {
      threads_.push_back(StartThread(&WorkerPool::HelperLoop, this, std::ref(*helper), i + 1));
    } catch (const std::system_error&) {
      break;  // the system gives no more threads: work with those there are
    }
    helpers_.push_back(std::move(helper));
  }
}

WorkerPool::~WorkerPool() {
  // The end is told first: a thread still in a batch begun ends as soon as
  // it leaves it, without sleeping first, and a thread that has not joined
  // it yet ends at once (its jobs fall to the caller).
  for (const std::unique_ptr<Helper>& helper : helpers_) {
    helper->wanted.value.store(kStop);
    helper->wanted.WakeSleepers();
  }
  if (begun_) {
    try {
      Finish();
    } catch (...) {
      // Another error ends the run already.
    }
  }
  for (std::thread& t : threads_) t.join();
}

int WorkerPool::LanesFor(int jobs, int lanes) const { return std::max(1, std::min({jobs, lanes, this->lanes()})); }

void WorkerPool::HelperLoop(Helper& helper, int lane) {
  uint64_t seen = 0;
  for (;;) {
    seen = helper.wanted.WatchThenWait(watch_ ? kWatch : kNoWatch, [seen](uint64_t value) { return value != seen; });
    if (seen == kStop) return;
    // Woken too late: the batch it was wanted for is over.
    if (!Join(seen)) continue;
    Work(lane);
    Leave();
  }
}

bool WorkerPool::Join(uint64_t generation) {
  uint64_t word = batch_.value.load(std::memory_order_acquire);
  while (word / kInBatch == generation) {
    if (batch_.value.compare_exchange_weak(word, word + 1)) return true;
  }
  return false;
}

void WorkerPool::Leave() {
  // The caller may close the batch, and then end the pool, once the count is
  // 0: nothing of the pool is touched after this, but for the notification,
  // which the pool's end waits for (it joins the threads).
  const uint64_t before = batch_.value.fetch_sub(1);
  if (before % kInBatch == 1) batch_.WakeSleepers();
}

void WorkerPool::Work(int lane) {
  const auto take = [&](int k) {
    if (taken_[k].load(std::memory_order_relaxed) || taken_[k].exchange(true, std::memory_order_acq_rel)) return;
    try {
      (*job_)(k, lane);
    } catch (...) {
      const std::lock_guard<std::mutex> lock(errorMutex_);
      if (errorJob_ < 0 || k < errorJob_) {
        errorJob_ = k;
        error_ = std::current_exception();
      }
    }
    if (countJobs_) jobsLeft_.fetch_sub(1, std::memory_order_acq_rel);
  };
  if (lane >= firstLane_) {
    for (int k = lane - firstLane_; k < jobs_; k += ownStep_) take(k);
  }
  for (int k = 0; k < jobs_; ++k) take(k);
  if (laneDone_ != nullptr) (*laneDone_)(lane);
}

void WorkerPool::Open(int jobs, int lanes, const Job& job, const LaneDone* laneDone, int firstLane) {
  job_ = &job;
  laneDone_ = laneDone;
  jobs_ = jobs;
  firstLane_ = firstLane;
  ownStep_ = std::max(1, lanes - firstLane);
  errorJob_ = -1;
  error_ = nullptr;
  if (takenCapacity_ < jobs) {
    taken_ = std::make_unique<std::atomic<bool>[]>(static_cast<size_t>(jobs));
    takenCapacity_ = jobs;
  }
  for (int k = 0; k < jobs; ++k) taken_[k].store(false, std::memory_order_relaxed);
  jobsLeft_.store(countJobs_ ? jobs : 0, std::memory_order_relaxed);
  ++generation_;
  // Open: the calling thread is in the batch from the start.
  batch_.value.store(generation_ * kInBatch + 1);
  // Each thread has its own wake-up, so a batch wakes only the threads it needs.
  for (int i = 1; i < lanes; ++i) {
    WatchedWord& wanted = helpers_[static_cast<size_t>(i) - 1]->wanted;
    wanted.value.store(generation_);
    wanted.WakeSleepers();
  }
}

void WorkerPool::Close() {
  // Closed when the last lane in it has left; a lane that has not joined by
  // then finds the batch over and is not waited for.
  batch_.value.fetch_sub(1);
  for (;;) {
    uint64_t word = batch_.WatchThenWait(watch_ ? kWatch : kNoWatch, [](uint64_t value) { return value % kInBatch == 0; });
    if (batch_.value.compare_exchange_strong(word, 0)) break;
  }
  job_ = nullptr;
  laneDone_ = nullptr;
  if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
}

void WorkerPool::Run(int jobs, int lanes, const Job& job, const LaneDone* laneDone) {
  if (jobs <= 0) return;
  countJobs_ = false;
  Open(jobs, LanesFor(jobs, lanes), job, laneDone, 0);
  Work(0);
  Close();
}

void WorkerPool::Begin(int jobs, Job job) {
  ownJob_ = std::move(job);
  countJobs_ = true;
  begun_ = true;
  // The caller's lane takes no job of its own: the threads' lanes are 1 ..
  Open(std::max(0, jobs), std::min(std::max(0, jobs), lanes() - 1) + 1, ownJob_, nullptr, 1);
  if (lanes() == 1) Finish();
}

void WorkerPool::Finish() {
  if (!begun_) return;
  begun_ = false;
  Work(0);
  Close();
}

}  // namespace kmx2
