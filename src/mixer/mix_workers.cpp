#include "mixer/mix_workers.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "platform/thread_start.h"

namespace kmx2 {

MixWorkers::Target MixWorkers::Lane::Sums() {
  auto& sums = state_.sums;
  const int32_t frames = pool_.frames_;
  const bool stereo = pool_.target_.right != nullptr;
  if (!state_.used) {
    for (int channel = 0; channel < (stereo ? 2 : 1); ++channel) {
      std::fill(sums[channel].get(), sums[channel].get() + frames, 0);
    }
    state_.used = true;
  }
  return Target{sums[0].get(), stereo ? sums[1].get() : nullptr};
}

ModuleWindow& MixWorkers::Lane::Window() {
  std::unique_ptr<ModuleWindow>& window = state_.window;
  if (!window) window = std::make_unique<ModuleWindow>();
  if (!window->IsOpen()) window->OpenSameFile(*pool_.sameFile_);
  return *window;
}

namespace {

// How long a thread watches for the next block, or the caller for the last
// lanes of its block, before it sleeps: about a row of a busy song.
constexpr std::chrono::microseconds kWatch{50};
constexpr std::chrono::microseconds kNoWatch{0};

}  // namespace

MixWorkers::MixWorkers(int threads, bool watch) : requested_(std::max(1, threads)), watch_(watch) {
  // All lanes exist before the first thread starts (threads index them).
  for (int i = 0; i < requested_; ++i) lanes_.push_back(std::make_unique<LaneState>());
  for (int i = 1; i < requested_; ++i) {
    try {
      threads_.push_back(StartThread(&MixWorkers::WorkerLoop, this, i));
    } catch (const std::system_error&) {
      break;  // the system gives no more threads: mix with those there are
    }
  }
  lanes_.resize(threads_.size() + 1);
}

MixWorkers::~MixWorkers() {
  for (size_t i = 1; i < lanes_.size(); ++i) {
    LaneState& lane = *lanes_[i];
    lane.wanted.value.store(kStop);
    lane.wanted.WakeSleepers();
  }
  for (std::thread& t : threads_) t.join();
}

void MixWorkers::WorkerLoop(int lane) {
  LaneState& state = *lanes_[lane];
  uint64_t seen = 0;
  for (;;) {
    seen = state.wanted.WatchThenWait(watch_ ? kWatch : kNoWatch, [seen](uint64_t value) { return value != seen; });
    if (seen == kStop) return;
    // Woken too late: the block it was wanted for is over.
    if (!Join(seen)) continue;
    Work(lane);
    Leave();
  }
}

bool MixWorkers::Join(uint64_t generation) {
  uint64_t word = block_.value.load(std::memory_order_acquire);
  while (word / kInBlock == generation) {
    if (block_.value.compare_exchange_weak(word, word + 1)) return true;
  }
  return false;
}

void MixWorkers::Leave() {
  // The caller may close the block, and then end the pool, once the count is
  // 0: nothing of the pool is touched after this, but for the notification,
  // which the pool's end waits for (it joins the threads).
  const uint64_t before = block_.value.fetch_sub(1);
  if (before % kInBlock == 1) block_.WakeSleepers();
}

void MixWorkers::Work(int lane) {
  LaneState& state = *lanes_[lane];
  Lane view(*this, state);
  const auto take = [&](int k) {
    if (taken_[k].load(std::memory_order_relaxed) || taken_[k].exchange(true, std::memory_order_acq_rel)) return;
    try {
      (*job_)(k, view);
    } catch (...) {
      const std::lock_guard<std::mutex> lock(errorMutex_);
      if (errorJob_ < 0 || k < errorJob_) {
        errorJob_ = k;
        error_ = std::current_exception();
      }
    }
  };
  const int step = lanesInBlock_;
  for (int k = lane; k < jobs_; k += step) take(k);
  for (int k = 0; k < jobs_; ++k) take(k);
  if (state.used) AddSums(lane);
}

void MixWorkers::AddSums(int lane) {
  LaneState& state = *lanes_[lane];
  const int32_t frames = frames_;  // a local: the stores below cannot change it
  // Stretches of whole cache lines (16 sums), the last one takes the rest.
  const int32_t stretch = ((frames + kStretches - 1) / kStretches + 15) / 16 * 16;
  const auto addStretch = [&](int k) {
    const int32_t from = std::min(frames, k * stretch);
    const int32_t to = std::min(frames, from + stretch);
    const auto add = [from, to](int32_t* target, const int32_t* sums) {
      for (int32_t i = from; i < to; ++i) {
        target[i] = static_cast<int32_t>(static_cast<uint32_t>(target[i]) + static_cast<uint32_t>(sums[i]));
      }
    };
    add(target_.left, state.sums[0].get());
    if (target_.right) add(target_.right, state.sums[1].get());
  };
  // Each lane starts at a stretch of its own and takes the free ones first;
  // it waits for a stretch only when all it still has to add are taken.
  bool added[kStretches] = {};
  int remaining = kStretches;
  while (remaining > 0) {
    bool progressed = false;
    for (int j = 0; j < kStretches; ++j) {
      const int k = (lane + j) % kStretches;
      if (added[k] || !stretchMutex_[k].try_lock()) continue;
      addStretch(k);
      stretchMutex_[k].unlock();
      added[k] = true;
      --remaining;
      progressed = true;
    }
    if (progressed) continue;
    for (int j = 0; j < kStretches; ++j) {
      const int k = (lane + j) % kStretches;
      if (added[k]) continue;
      const std::lock_guard<std::mutex> lock(stretchMutex_[k]);
      addStretch(k);
      added[k] = true;
      --remaining;
      break;
    }
  }
  state.used = false;
}

void MixWorkers::MixJobs(int jobs, int lanes, int32_t frames, const Target& target, const ModuleWindow& sameFile,
                     const Job& job) {
  if (jobs <= 0) return;
  job_ = &job;
  jobs_ = jobs;
  frames_ = frames;
  target_ = target;
  sameFile_ = &sameFile;
  errorJob_ = -1;
  error_ = nullptr;
  helpers_ = std::max(1, std::min({jobs, lanes, threads()})) - 1;
  lanesInBlock_ = helpers_ + 1;
  if (takenCapacity_ < jobs) {
    taken_ = std::make_unique<std::atomic<bool>[]>(static_cast<size_t>(jobs));
    takenCapacity_ = jobs;
  }
  for (int k = 0; k < jobs; ++k) taken_[k].store(false, std::memory_order_relaxed);
  // Buffers for a longer block than before are made here, not in the lanes
  // (the memory then comes from one heap, not one per thread); their pages
  // are only touched when a job of the lane asks for them.
  for (int lane = 0; lane <= helpers_; ++lane) {
    LaneState& state = *lanes_[lane];
    if (state.capacity < frames) {
      for (auto& buffer : state.sums) buffer.reset(new int32_t[static_cast<size_t>(frames)]);  // not touched yet
      state.capacity = frames;
    }
  }
  ++generation_;
  // Open: the calling thread is in the block from the start.
  block_.value.store(generation_ * kInBlock + 1);
  // Each lane has its own wake-up, so a block wakes only the lanes it needs.
  for (int i = 1; i <= helpers_; ++i) {
    WatchedWord& wanted = lanes_[i]->wanted;
    wanted.value.store(generation_);
    wanted.WakeSleepers();
  }
  Work(0);
  // Closed when the last lane in it has left; a lane that has not joined by
  // then finds the block over and is not waited for.
  block_.value.fetch_sub(1);
  for (;;) {
    uint64_t word = block_.WatchThenWait(watch_ ? kWatch : kNoWatch, [](uint64_t value) { return value % kInBlock == 0; });
    if (block_.value.compare_exchange_strong(word, 0)) break;
  }
  job_ = nullptr;
  if (error_) std::rethrow_exception(error_);
}

}  // namespace kmx2
