#include "mixer/mixer_state.h"

#include <algorithm>
#include <cmath>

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
  // And each thread keeps sums of a block of its own. Past 8 threads a block
  // gains nothing (see WorkersForBlock: a row's work asks for few lanes),
  // while a larger pool was measured slower on every song and shape: on 15
  // cores the steady 32-track shape ran at about 850x real time with up to 16
  // threads, 1400x with 8.
  constexpr int kMostThreads = 8;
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

BlockLanes WorkersForBlock(MixerState& mixer, int mixThreads, int trackCount, int64_t work, int voices) {
  // Less work than two lanes' worth is mixed on the calling thread: waking
  // a thread would cost more than it saves.
  if (voices < 2 || work < 2 * kVoiceFramesPerLane) return {};
  MixWorkers* workers = Workers(mixer, mixThreads, trackCount);
  if (workers == nullptr) return {};
  if (mixThreads != 0) return {workers, workers->threads()};
  // Each lane costs a wake-up, a join and the addition of its sums, so the
  // best count grows with the square root of the work, not with the work.
  const int64_t byWork = static_cast<int64_t>(std::sqrt(static_cast<double>(work) / kVoiceFramesPerLane));
  const int64_t lanes = std::min<int64_t>({std::max<int64_t>(byWork, 2), workers->threads(), voices});
  return {workers, static_cast<int>(lanes)};
}

}  // namespace kmx2
