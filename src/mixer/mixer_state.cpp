#include "mixer/mixer_state.h"

#include <algorithm>

#include "control/run.h"
#include "mixer/mix_workers.h"
#include "module/module_window.h"
#include "platform/usable_cores.h"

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

namespace {

// Asked once: the affinity mask does not change during a run.
int MachineThreads() {
  static const int count = UsableCores();
  return count;
}

}  // namespace

MixWorkers* Workers(Run& run) {
  int threads = run.mixThreads;
  if (threads <= 0) threads = MachineThreads();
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

BlockLanes WorkersForBlock(Run& run, int64_t work) {
  MixWorkers* workers = Workers(run);
  if (workers == nullptr) return {};
  if (run.mixThreads != 0) return {workers, workers->threads()};
  // One lane for so much work: below it a thread's wake-up and its sums
  // cost about what it saves.
  constexpr int64_t kWorkPerLane = 4096;
  const int64_t lanes = std::min<int64_t>(workers->threads(), work / kWorkPerLane);
  if (lanes <= 1) return {};
  return {workers, static_cast<int>(lanes)};
}

}  // namespace kmx2
