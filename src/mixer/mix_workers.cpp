#include "mixer/mix_workers.h"

#include <algorithm>
#include <system_error>

namespace kmx2 {

MixWorkers::Target MixWorkers::Lane::Sums(int set) {
  auto& sums = state_.sums[set];
  const int32_t frames = pool_.frames_;
  const bool stereo = pool_.targets_[set].right != nullptr;
  if (!state_.used[set]) {
    for (int channel = 0; channel < (stereo ? 2 : 1); ++channel) {
      std::fill(sums[channel].get(), sums[channel].get() + frames, 0);
    }
    state_.used[set] = true;
  }
  return Target{sums[0].get(), stereo ? sums[1].get() : nullptr};
}

ModuleWindow& MixWorkers::Lane::Window() {
  std::unique_ptr<ModuleWindow>& window = state_.window;
  if (!window) window = std::make_unique<ModuleWindow>();
  if (!window->IsOpen()) window->OpenSameFile(*pool_.sameFile_);
  return *window;
}

MixWorkers::MixWorkers(int threads) : requested_(std::max(1, threads)) {
  // All lanes exist before the first thread starts (threads index them).
  for (int i = 0; i < requested_; ++i) lanes_.push_back(std::make_unique<LaneState>());
  for (int i = 1; i < requested_; ++i) {
    try {
      threads_.emplace_back(&MixWorkers::WorkerLoop, this, i);
    } catch (const std::system_error&) {
      break;  // the system gives no more threads: mix with those there are
    }
  }
  lanes_.resize(threads_.size() + 1);
}

MixWorkers::~MixWorkers() {
  for (size_t i = 1; i < lanes_.size(); ++i) {
    LaneState& lane = *lanes_[i];
    {
      const std::lock_guard<std::mutex> lock(lane.mutex);
      lane.stop = true;
    }
    lane.wake.notify_one();
  }
  for (std::thread& t : threads_) t.join();
}

void MixWorkers::Wake(int lane, uint64_t generation) {
  LaneState& state = *lanes_[lane];
  {
    const std::lock_guard<std::mutex> lock(state.mutex);
    state.wanted = generation;
  }
  state.wake.notify_one();
}

void MixWorkers::WorkerLoop(int lane) {
  LaneState& state = *lanes_[lane];
  uint64_t seen = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(state.mutex);
      state.wake.wait(lock, [&] { return state.stop || state.wanted != seen; });
      if (state.stop) return;
      seen = state.wanted;
    }
    Work(lane);
  }
}

void MixWorkers::Work(int lane) {
  LaneState& state = *lanes_[lane];
  Lane view(*this, state);
  for (;;) {
    const int k = next_.fetch_add(1, std::memory_order_relaxed);
    if (k >= jobs_) break;
    try {
      (*job_)(k, view);
    } catch (...) {
      const std::lock_guard<std::mutex> lock(errorMutex_);
      if (errorJob_ < 0 || k < errorJob_) {
        errorJob_ = k;
        error_ = std::current_exception();
      }
    }
  }
  const int32_t frames = frames_;  // a local: the stores below cannot change it
  const auto add = [frames](int32_t* to, const int32_t* from) {
    for (int32_t i = 0; i < frames; ++i) {
      to[i] = static_cast<int32_t>(static_cast<uint32_t>(to[i]) + static_cast<uint32_t>(from[i]));
    }
  };
  for (int set = 0; set < kSumSets; ++set) {
    if (!state.used[set]) continue;
    state.used[set] = false;
    const std::lock_guard<std::mutex> lock(sumMutex_);
    add(targets_[set].left, state.sums[set][0].get());
    if (targets_[set].right) add(targets_[set].right, state.sums[set][1].get());
  }
  // Notified under the lock: once the caller sees 0 it may end the pool, so
  // nothing of it may be touched after the unlock.
  const std::lock_guard<std::mutex> lock(doneMutex_);
  if (--busy_ == 0) done_.notify_one();
}

void MixWorkers::Run(int jobs, int32_t frames, const Target (&targets)[kSumSets], const ModuleWindow& sameFile,
                     const Job& job) {
  if (jobs <= 0) return;
  job_ = &job;
  jobs_ = jobs;
  frames_ = frames;
  for (int set = 0; set < kSumSets; ++set) targets_[set] = targets[set];
  sameFile_ = &sameFile;
  errorJob_ = -1;
  error_ = nullptr;
  next_.store(0, std::memory_order_relaxed);
  helpers_ = std::min(jobs, threads()) - 1;
  // Buffers for a longer block than before are made here, not in the lanes
  // (the memory then comes from one heap, not one per thread); their pages
  // are only touched when a job of the lane asks for them.
  for (int lane = 0; lane <= helpers_; ++lane) {
    LaneState& state = *lanes_[lane];
    if (state.capacity < frames) {
      for (auto& set : state.sums) {
        for (auto& buffer : set) buffer.reset(new int32_t[static_cast<size_t>(frames)]);  // not touched yet
      }
      state.capacity = frames;
    }
  }
  {
    const std::lock_guard<std::mutex> lock(doneMutex_);
    busy_ = helpers_ + 1;
  }
  // Each lane has its own wake-up, so a block wakes only the lanes it needs.
  ++generation_;
  for (int i = 1; i <= helpers_; ++i) Wake(i, generation_);
  Work(0);
  {
    std::unique_lock<std::mutex> lock(doneMutex_);
    done_.wait(lock, [this] { return busy_ == 0; });
  }
  job_ = nullptr;
  if (error_) std::rethrow_exception(error_);
}

}  // namespace kmx2
