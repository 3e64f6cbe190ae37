#pragma once
// The mixing threads: a pool that lives for the run and mixes the voices of
// a block in parallel. Each thread sums into buffers of its own and adds them
// into the run's buffers when it has no more work; integer sums that wrap do
// not depend on the order, so any split gives the same block. A block wakes
// only as many threads as it has work for. With cores to spare, a thread
// watches for the next block for a short while after each (rows follow each
// other within tens of microseconds, far sooner than a sleeping thread
// wakes), then sleeps; without, it sleeps at once, leaving the core to the
// other threads of the run.
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "mixer/watched_word.h"
#include "module/module_window.h"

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

  int threads() const { return static_cast<int>(lanes_.size()); }
  int requested() const { return requested_; }
  bool watches() const { return watch_; }

  // Runs job(0 .. jobs - 1) across `lanes` of the threads (at most; the
  // calling one included), and adds what the jobs summed (frames 0 ..
  // frames - 1) into `target`. `sameFile` is the window the lanes' own
  // windows mirror.
  // Returns when all jobs are done and summed: a lane that wakes too late to
  // find a job is not waited for. A job's exception (the lowest job's, as one
  // thread would have met it first) is thrown again here.
  void MixJobs(int jobs, int lanes, int32_t frames, const Target& target, const ModuleWindow& sameFile, const Job& job);

 private:
  struct LaneState {
    // Allocated by the calling thread, as long as the longest block so far;
    // only the frames of a block in use are ever written.
    std::unique_ptr<int32_t[]> sums[2];
    int32_t capacity = 0;
    bool used = false;
    std::unique_ptr<ModuleWindow> window;
    // The generation of the block that wants lane i > 0 (kStop: the pool
    // ends); the lane watches it, and sleeps on it after a while.
    WatchedWord wanted;
  };
  static constexpr uint64_t kStop = ~uint64_t{0};

 public:
  // What a job works with: its thread's own sums and window.
  class Lane {
   public:
    // The lane's sums for this block (0 at the first call).
    Target Sums();
    // The lane's window on the module file, opened on first use.
    ModuleWindow& Window();

   private:
    friend class MixWorkers;
    Lane(MixWorkers& pool, LaneState& state) : pool_(pool), state_(state) {}
    MixWorkers& pool_;
    LaneState& state_;
  };

 private:
  void WorkerLoop(int lane);
  // Joins the open block of `generation`: false when it is over already.
  bool Join(uint64_t generation);
  // Lane `lane` takes jobs of the open block until none are left and adds
  // its sums; the block is not closed before it leaves.
  void Work(int lane);
  // Adds the lane's sums of this block into the targets.
  void AddSums(int lane);
  void Leave();

  int requested_ = 1;
  bool watch_ = false;
  std::vector<std::unique_ptr<LaneState>> lanes_;  // lane 0 is the calling thread
  std::vector<std::thread> threads_;

  // The block being mixed: set before the block opens, read by the lanes
  // that joined it while it is open.
  const Job* job_ = nullptr;
  int jobs_ = 0;
  int helpers_ = 0;  // lanes 1..helpers_ take part
  int32_t frames_ = 0;
  Target target_;
  const ModuleWindow* sameFile_ = nullptr;
  uint64_t generation_ = 0;
  int lanesInBlock_ = 1;  // helpers_ + 1
  // A job is taken by the first lane to set its flag. Each lane first takes
  // the jobs that fall to it (job k to lane k mod lanes), so that a track
  // keeps being mixed on the same thread while the blocks look alike (its
  // record, window and points stay in that core's cache); then it helps
  // with the rest.
  std::unique_ptr<std::atomic<bool>[]> taken_;
  int takenCapacity_ = 0;

  // The block open to lanes and the lanes in it, in one word: generation_
  // times kInBlock plus the count (the calling thread counts until its jobs
  // are done); 0 when no block is open. A lane joins only while its
  // generation is open, and the caller closes the block only when the count
  // is 0, both with one compare-and-swap, so no lane is in a closed block.
  static constexpr uint64_t kInBlock = uint64_t{1} << 16;
  WatchedWord block_;

  // The targets are added to in stretches, one lane at a time in each: lanes
  // that finish together add different stretches side by side.
  static constexpr int kStretches = 8;
  std::mutex stretchMutex_[kStretches];
  std::mutex errorMutex_;
  int errorJob_ = -1;
  std::exception_ptr error_;
};

}  // namespace kmx2
