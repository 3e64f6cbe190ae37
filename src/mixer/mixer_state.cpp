#include "mixer/mixer_state.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "control/run.h"
#include "mixer/mix_workers.h"
#include "module/module_window.h"

namespace kmx2 {

MixerState::MixerState() = default;
MixerState::~MixerState() = default;

ModuleWindow& TrackWindow(Run& run, int track) {
  if (!run.window.IsOpen()) return run.window;
  std::unique_ptr<ModuleWindow>& window = run.mixer.trackWindows[track];
  if (!window) window = std::make_unique<ModuleWindow>();
  if (!window->IsOpen()) window->OpenSameFile(run.window);
  return *window;
}

MixWorkers* Workers(Run& run) {
  int threads = run.mixThreads;
  if (threads <= 0) threads = static_cast<int>(std::thread::hardware_concurrency());
  // More threads than tracks would only wait: a block's work comes in tracks.
  // And each thread keeps sums of a block of its own: past 16 threads the
  // memory grows faster than the speed (a block's threads are woken one by one).
  constexpr int kMostThreads = 16;
  const int tracks = run.song.trackCount > 0 ? run.song.trackCount : kMaxTracks;
  threads = std::clamp(threads, 1, std::min(kMostThreads, std::max(2, tracks)));
  std::unique_ptr<MixWorkers>& workers = run.mixer.workers;
  if (threads == 1) {
    workers.reset();
    return nullptr;
  }
  if (!workers || workers->requested() != threads) {
    workers.reset();
    workers = std::make_unique<MixWorkers>(threads);
  }
  return workers.get();
}

MixWorkers* WorkersForBlock(Run& run, int64_t work) {
  MixWorkers* workers = Workers(run);
  if (run.mixThreads != 0 || workers == nullptr) return workers;
  const bool parallel = run.mixer.tuning.ChooseParallel();
  run.mixer.tuning.Begin(parallel, work);
  return parallel ? workers : nullptr;
}

namespace {

constexpr int64_t kTrialBlocks = 16;   // the first blocks alternate
constexpr int64_t kRetrialEvery = 64;  // then one block in so many takes the other way
constexpr double kMemory = 0.98;       // older blocks count less and less

}  // namespace

double ParallelTuning::Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool ParallelTuning::ChooseParallel() {
  const int64_t block = blocks_++;
  if (block < kTrialBlocks) return block % 2 == 0;
  const bool parallelFaster = seconds_[1] * work_[0] < seconds_[0] * work_[1];
  return block % kRetrialEvery == 0 ? !parallelFaster : parallelFaster;
}

void ParallelTuning::Begin(bool parallel, int64_t work) {
  pending_ = work > 0;
  parallel_ = parallel;
  pendingWork_ = work;
  start_ = Now();
}

void ParallelTuning::End() {
  if (!pending_) return;
  pending_ = false;
  const int way = parallel_ ? 1 : 0;
  seconds_[way] = seconds_[way] * kMemory + (Now() - start_);
  work_[way] = work_[way] * kMemory + static_cast<double>(pendingWork_);
}

}  // namespace kmx2
