#pragma once
// The mixing lanes: a block's voices mixed in parallel on the run's worker
// pool. Each lane sums into buffers of its own and adds them into the run's
// buffers when it has no more work; integer sums that wrap do not depend on
// the order, so any split gives the same block. With cores to spare, the
// pool's threads watch for the next block for a short while after each (rows
// follow each other within tens of microseconds, far sooner than a sleeping
// thread wakes), then sleep; without, they sleep at once, leaving the core to
// the other threads of the run.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "module/module_window.h"
#include "threads/worker_pool.h"

namespace kmx2 {

class MixWorkers {
 public:
  // Where a set of sums goes: two channels (right is null in mono).
  struct Target {
    int32_t* left = nullptr;
    int32_t* right = nullptr;
  };

  class Lane;
  using Job = std::function<void(int job, Lane&)>;

  // `threads` counts the calling thread; at least 1. `watch`: the threads
  // watch for the next block before they sleep.
  MixWorkers(int threads, bool watch);
  ~MixWorkers();
  MixWorkers(const MixWorkers&) = delete;
  MixWorkers& operator=(const MixWorkers&) = delete;

  int threads() const { return pool_.lanes(); }
  int requested() const { return requested_; }
  bool watches() const { return pool_.watches(); }

  // Runs job(0 .. jobs - 1) across `lanes` of the threads (at most; the
  // calling one included), and adds what the jobs summed (frames 0 ..
  // frames - 1) into `target`. `sameFile` is the window the lanes' own
  // windows mirror. Returns when all jobs are done and summed; a job's
  // exception (the lowest job's) is thrown again here.
  void MixJobs(int jobs, int lanes, int32_t frames, const Target& target, const ModuleWindow& sameFile, const Job& job);

 private:
  struct LaneState {
    // Allocated by the calling thread, as long as the longest block so far;
    // only the frames of a block in use are ever written.
    std::unique_ptr<int32_t[]> sums[2];
    int32_t capacity = 0;
    bool used = false;
    std::unique_ptr<ModuleWindow> window;
  };

 public:
  // What a job works with: its lane's own sums and window.
  class Lane {
   public:
    // The lane's sums for this block (0 at the first call).
    Target Sums();
    // The lane's window on the module file, opened on first use.
    ModuleWindow& Window();

   private:
    friend class MixWorkers;
    Lane(MixWorkers& workers, LaneState& state) : workers_(workers), state_(state) {}
    MixWorkers& workers_;
    LaneState& state_;
  };

 private:
  // Adds the lane's sums of this block into the targets.
  void AddSums(int lane);

  int requested_ = 1;
  WorkerPool pool_;
  std::vector<std::unique_ptr<LaneState>> lanes_;  // lane 0 is the calling thread
  // The pool's view of a block, made once: each job with its lane's state,
  // and each lane's sums added when it has no more jobs.
  WorkerPool::Job poolJob_;
  WorkerPool::LaneDone laneDone_;

  // The block being mixed: set before it is handed to the pool.
  const Job* job_ = nullptr;
  int32_t frames_ = 0;
  Target target_;
  const ModuleWindow* sameFile_ = nullptr;

  // The targets are added to in stretches, one lane at a time in each: lanes
  // that finish together add different stretches side by side.
  static constexpr int kStretches = 8;
  std::mutex stretchMutex_[kStretches];
};

}  // namespace kmx2
