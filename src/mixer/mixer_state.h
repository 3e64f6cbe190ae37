#pragma once
// What the mixer keeps between blocks only to go faster: the fades' gain
// table, a module window per track and the mixing threads. None of it is part
// of the render's result or of the state file.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "mixer/block_fractions.h"
#include "mixer/fading_voice.h"

namespace kmx2 {

struct Run;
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
};

// The window track t reads through (window 0: the fades'): its own, opened on first use on the file
// of the run's window (the run's window itself while that is not open).
// Tracks mixed at the same time each use their own, so this is safe from
// several threads for different tracks.
ModuleWindow& TrackWindow(Run&, int track);

// The mixing threads for this run's setting (run.mixThreads: 0 follows the
// machine), or nullptr when mixing stays on the calling thread.
MixWorkers* Workers(Run&);
// The threads for a block with `work` voice-frames (when the thread count
// follows the machine: one lane per 4096 voice-frames, at most one per
// thread); no workers when it is better mixed on the calling thread.
BlockLanes WorkersForBlock(Run&, int64_t work);

}  // namespace kmx2
