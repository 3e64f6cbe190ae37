#include "mixer/mixer_state.h"

#include <algorithm>
#include <chrono>

#include "mixer/mix_workers.h"
#include "module/module_window.h"
#include "module/song_model.h"
#include "platform/usable_cores.h"

namespace kmx2 {

MixerState::MixerState() = default;
MixerState::~MixerState() = default;

ModuleWindow& TrackWindow(MixerState& mixer, ModuleWindow& file, int track) {
  if (!file.IsOpen()) return file;
  std::unique_ptr<ModuleWindow>& window = mixer.trackWindows[track];
  if (!window) window = std::make_unique<ModuleWindow>();
  if (!window->IsOpen()) window->OpenSameFile(file);
  return *window;
}

namespace {

// Asked once: the affinity mask does not change during a run.
int MachineThreads() {
  static const int count = UsableCores();
  return count;
}

}  // namespace

MixWorkers* Workers(MixerState& mixer, int mixThreads, int trackCount) {
  int threads = mixThreads;
  if (threads <= 0) threads = MachineThreads();
  // More threads than tracks would only wait: a block's work comes in tracks.
  // And each thread keeps sums of a block of its own: past 16 threads the
  // memory grows faster than the speed (a block's threads are woken one by one).
  constexpr int kMostThreads = 16;
  const int tracks = trackCount > 0 ? trackCount : kMaxTracks;
  threads = std::clamp(threads, 1, std::min(kMostThreads, std::max(2, tracks)));
  std::unique_ptr<MixWorkers>& workers = mixer.workers;
  if (threads == 1) {
    workers.reset();
    return nullptr;
  }
  // Watching for the next block pays only with a core left for the block
  // writer's thread besides the mixing ones.
  const bool watch = MachineThreads() > threads;
  if (!workers || workers->requested() != threads || workers->watches() != watch) {
    workers.reset();
    workers = std::make_unique<MixWorkers>(threads, watch);
  }
  return workers.get();
}

BlockLanes WorkersForBlock(MixerState& mixer, int mixThreads, int trackCount) {
  MixWorkers* workers = Workers(mixer, mixThreads, trackCount);
  if (workers == nullptr) return {};
  if (mixThreads != 0) return {false, workers, workers->threads()};
  const int lanes = mixer.tuning.ChooseLanes(workers->threads());
  if (lanes <= 1) return {true, nullptr, 1};
  return {true, workers, lanes};
}

namespace {

constexpr int64_t kTrialRounds = 8;    // the first blocks try each count so often
constexpr int64_t kRetrialEvery = 32;  // then one block in so many takes the next count in turn
constexpr double kMemory = 0.98;       // older blocks count less and less

}  // namespace

double LaneTuning::Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int LaneTuning::ChooseLanes(int most) {
  if (most != most_) {
    *this = LaneTuning();
    most_ = most;
    for (int lanes = 1; lanes < most && choices_ < kMostChoices - 1; lanes *= 2) lanes_[choices_++] = lanes;
    lanes_[choices_++] = std::max(1, most);
  }
  const int64_t block = blocks_++;
  if (block < kTrialRounds * choices_) {
    pendingChoice_ = static_cast<int>(block % choices_);
  } else if (block % kRetrialEvery == 0) {
    pendingChoice_ = static_cast<int>((block / kRetrialEvery) % choices_);
  } else {
    // The least time per voice-frame.
    int best = 0;
    for (int i = 1; i < choices_; ++i) {
      if (seconds_[i] * work_[best] < seconds_[best] * work_[i]) best = i;
    }
    pendingChoice_ = best;
  }
  return lanes_[pendingChoice_];
}

void LaneTuning::Begin(int64_t work) {
  pending_ = work > 0;
  pendingWork_ = work;
  start_ = Now();
}

void LaneTuning::End() {
  if (!pending_) return;
  pending_ = false;
  const int i = pendingChoice_;
  seconds_[i] = seconds_[i] * kMemory + (Now() - start_);
  work_[i] = work_[i] * kMemory + static_cast<double>(pendingWork_);
}

}  // namespace kmx2
