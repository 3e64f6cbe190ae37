#pragma once
// What the mixer keeps between blocks only to go faster: the fades' gain
// table, a module window per track and the mixing threads. None of it is part
// of the render's result or of the state file.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "mixer/fading_voice.h"
#include "sequencer/block_fractions.h"

namespace kmx2 {

class ModuleWindow;
class MixWorkers;

// The threads a block is mixed on: `workers` with `lanes` of them taking
// part, or no workers (the calling thread alone).
struct BlockLanes {
  MixWorkers* workers = nullptr;
  int lanes = 1;
};

struct MixerState {
  MixerState();
  ~MixerState();
  MixerState(const MixerState&) = delete;
  MixerState& operator=(const MixerState&) = delete;

  FadeGains fadeGains;
  BlockFractions fractions;
  // Each track reads its sample through a window of its own: tracks playing
  // far apart in the file would otherwise move one window to and fro.
  std::array<std::unique_ptr<ModuleWindow>, 33> trackWindows;
  std::unique_ptr<MixWorkers> workers;
  // The fast path's kernels: the machine's best tier's.
  const MixerKernels* kernels = &MachineMixerKernels();
};

// The window track t reads through (window 0: the fades'): its own, opened on
// first use on the file of the module's window `file` (`file` itself while
// that is not open). Tracks mixed at the same time each use their own, so
// this is safe from several threads for different tracks.
ModuleWindow& TrackWindow(MixerState&, ModuleWindow& file, int track);

// The mixing threads for the setting mixThreads (0 follows the machine) and a
// song of trackCount tracks, or nullptr when mixing stays on the calling thread.
MixWorkers* Workers(MixerState&, int mixThreads, int trackCount);
// The threads for a block of `work` voice-frames in `voices` voices (tracks
// and fades); no workers when it is better mixed on the calling thread. With
// the count following the machine (mixThreads 0), none below two lanes'
// worth of kVoiceFramesPerLane, then the square root of the work counted in
// kVoiceFramesPerLane (at least 2), at most one per voice.
constexpr int64_t kVoiceFramesPerLane = 2048;
BlockLanes WorkersForBlock(MixerState&, int mixThreads, int trackCount, int64_t work, int voices);

}  // namespace kmx2
