#include "mixer/mixer_state.h"

#include <algorithm>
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
  const int tracks = run.song.trackCount > 0 ? run.song.trackCount : kMaxTracks;
  threads = std::clamp(threads, 1, std::max(2, tracks));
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

}  // namespace kmx2
