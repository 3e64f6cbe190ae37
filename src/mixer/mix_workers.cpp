#include "mixer/mix_workers.h"

#include <algorithm>

namespace kmx2 {

MixWorkers::Target MixWorkers::Lane::Sums() {
  auto& sums = state_.sums;
  const int32_t frames = workers_.frames_;
  const bool stereo = workers_.target_.right != nullptr;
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
  if (!window->IsOpen()) window->OpenSameFile(*workers_.sameFile_);
  return *window;
}

MixWorkers::MixWorkers(int threads, bool watch) : requested_(std::max(1, threads)), pool_(requested_ - 1, watch) {
  for (int i = 0; i < pool_.lanes(); ++i) lanes_.push_back(std::make_unique<LaneState>());
  poolJob_ = [this](int job, int lane) {
    Lane view(*this, *lanes_[static_cast<size_t>(lane)]);
    (*job_)(job, view);
  };
  laneDone_ = [this](int lane) {
    if (lanes_[static_cast<size_t>(lane)]->used) AddSums(lane);
  };
}

MixWorkers::~MixWorkers() = default;

void MixWorkers::AddSums(int lane) {
  LaneState& state = *lanes_[static_cast<size_t>(lane)];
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
  frames_ = frames;
  target_ = target;
  sameFile_ = &sameFile;
  // Buffers for a longer block than before are made here, not in the lanes
  // (the memory then comes from one heap, not one per thread); their pages
  // are only touched when a job of the lane asks for them.
  const int inBlock = pool_.LanesFor(jobs, lanes);
  for (int lane = 0; lane < inBlock; ++lane) {
    LaneState& state = *lanes_[static_cast<size_t>(lane)];
    if (state.capacity < frames) {
      for (auto& buffer : state.sums) buffer.reset(new int32_t[static_cast<size_t>(frames)]);  // not touched yet
      state.capacity = frames;
    }
  }
  pool_.Run(jobs, inBlock, poolJob_, &laneDone_);
  job_ = nullptr;
}

}  // namespace kmx2
