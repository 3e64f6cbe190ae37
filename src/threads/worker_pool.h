#pragma once
// A fixed set of threads that live as long as the pool, for work that comes
// in numbered jobs. A batch hands jobs 0 .. N-1 to up to L lanes: lane 0 is
// the calling thread, lanes 1 .. are the pool's threads. A job is done once,
// by whichever lane takes it first; each lane first takes the jobs that fall
// to it (job k to lane k mod L), so that like jobs of like batches stay on
// the same thread and in its core's cache, then helps with the rest.
//
// A batch wakes only as many threads as it has lanes for, and only threads
// that sleep cost a wake-up. With `watch`, a thread watches for the next
// batch for a short while before it sleeps (batches that follow each other
// within tens of microseconds then cost no sleep and no wake-up), and so does
// the caller for the last lanes of its batch; without, both sleep at once,
// leaving the cores to the other threads of the run.
//
// A lane that wakes too late to find a job is not waited for. A job's
// exception (the lowest job's, as one thread would have met it first) is
// thrown again on the calling thread when the batch ends. Every thread starts
// with the handled signals blocked (StartThread); the pool's end joins them.
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "threads/watched_word.h"

namespace kmx2 {

class WorkerPool {
 public:
  // Job `job`, done on lane `lane`.
  using Job = std::function<void(int job, int lane)>;
  // Lane `lane` of a batch has found no more jobs (called on that lane before
  // the batch may end, also on a lane that took none).
  using LaneDone = std::function<void(int lane)>;

  // `threads` besides the calling one; fewer when the system gives no more.
  WorkerPool(int threads, bool watch);
  // Ends a batch begun and not finished (its failure dropped), then the threads.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // The calling thread and the pool's threads.
  int lanes() const { return static_cast<int>(helpers_.size()) + 1; }
  bool watches() const { return watch_; }
  // How many lanes a batch of `jobs` jobs on up to `lanes` lanes takes.
  int LanesFor(int jobs, int lanes) const;

  // Runs job(0 .. jobs - 1) on LanesFor(jobs, lanes) lanes, the calling
  // thread's among them, and returns when all are done (and every lane that
  // took part has had laneDone, if given). `job` and `laneDone` are used in
  // place: they must live until the call returns.
  void Run(int jobs, int lanes, const Job& job, const LaneDone* laneDone = nullptr);

  // Hands job(0 .. jobs - 1) to the pool's threads alone and returns at once,
  // so that the calling thread is free meanwhile; Done says when all jobs are
  // done, Finish ends the batch. Without threads the jobs are done here and
  // now (and their failure thrown). One batch at a time.
  void Begin(int jobs, Job job);
  bool Done() const { return jobsLeft_.load(std::memory_order_acquire) == 0; }
  // Takes any job no thread has taken, waits for the lanes, and throws the
  // batch's failure.
  void Finish();

 private:
  // A line of its own: the caller stores into it while the other threads
  // watch theirs.
  struct alignas(64) Helper {
    // The generation of the batch that wants this thread (kStop: the pool
    // ends); the thread watches it, and sleeps on it after a while.
    WatchedWord wanted;
  };
  static constexpr uint64_t kStop = ~uint64_t{0};

  void HelperLoop(Helper& helper, int lane);
  // Opens a batch: `firstLane` is the lowest lane jobs fall to.
  void Open(int jobs, int lanes, const Job& job, const LaneDone* laneDone, int firstLane);
  // Closes the batch the caller has done its part of, and throws its failure.
  void Close();
  // Joins the open batch of `generation`: false when it is over already.
  bool Join(uint64_t generation);
  // Lane `lane` takes jobs of the open batch until none are left; the batch
  // is not closed before it leaves.
  void Work(int lane);
  void Leave();

  bool watch_ = false;
  std::vector<std::unique_ptr<Helper>> helpers_;  // lane i is helpers_[i - 1]
  std::vector<std::thread> threads_;

  // The batch: set before it opens, read by the lanes that joined it while
  // it is open.
  const Job* job_ = nullptr;
  const LaneDone* laneDone_ = nullptr;
  Job ownJob_;  // Begin's own copy of its job
  int jobs_ = 0;
  int firstLane_ = 0;
  int ownStep_ = 1;  // lane l's own jobs: l - firstLane_, then every ownStep_-th
  bool countJobs_ = false;  // Begin's batches count the jobs left for Done
  bool begun_ = false;  // a batch of Begin's waits for its Finish
  uint64_t generation_ = 0;
  // A job is taken by the first lane to set its flag.
  std::unique_ptr<std::atomic<bool>[]> taken_;
  int takenCapacity_ = 0;
  std::atomic<int> jobsLeft_{0};

  // The batch open to lanes and the lanes in it, in one word: generation_
  // times kInBatch plus the count (the calling thread counts until it has
  // done its part); 0 when no batch is open. A lane joins only while its
  // generation is open, and the caller closes the batch only when the count
  // is 0, both with one compare-and-swap, so no lane is in a closed batch.
  // Every lane changes it to join and to leave: kept on a line apart from
  // what the lanes only read.
  static constexpr uint64_t kInBatch = uint64_t{1} << 16;
  alignas(64) WatchedWord batch_;

  alignas(64) std::mutex errorMutex_;
  int errorJob_ = -1;
  std::exception_ptr error_;
};

}  // namespace kmx2
