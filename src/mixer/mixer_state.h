#pragma once
// What the mixer keeps between blocks only to go faster: the fades' gain
// table, a module window per track and the mixing threads. None of it is part
// of the render's result or of the state file.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "mixer/block_fractions.h"
#include "mixer/fade_premix.h"

namespace kmx2 {

struct Run;
class ModuleWindow;
class MixWorkers;

// Whether mixing a block on all threads pays, learned as the render goes:
// on some machines waking sleeping threads costs more than it saves on a
// block of few tracks. Both ways give the same sums; only the time differs.
// Used when the thread count follows the machine (run.mixThreads 0).
class ParallelTuning {
 public:
  // Decides for the next block (the first blocks try both ways in turn, and
  // now and then the way not taken is tried again).
  bool ChooseParallel();
  // The block's mixing starts (tracks and, once the block is done, its fades)
  // with this many voice-frames of work.
  void Begin(bool parallel, int64_t work);
  // The block's fades are mixed: the block's mixing is done.
  void End();

 private:
  static double Now();
  int64_t blocks_ = 0;
  double seconds_[2] = {0.0, 0.0};  // [serial, parallel], lately weighted more
  double work_[2] = {0.0, 0.0};
  bool pending_ = false;
  bool parallel_ = false;
  int64_t pendingWork_ = 0;
  double start_ = 0.0;
};

struct MixerState {
  MixerState();
  ~MixerState();
  MixerState(const MixerState&) = delete;
  MixerState& operator=(const MixerState&) = delete;

  FadeGains fadeGains;
  FadePremix fadePremix;
  BlockFractions fractions;
  // Each track reads its sample through a window of its own: tracks playing
  // far apart in the file would otherwise move one window to and fro.
  std::array<std::unique_ptr<ModuleWindow>, 33> trackWindows;
  std::unique_ptr<MixWorkers> workers;
  ParallelTuning tuning;
};

// The window track t reads through: its own, opened on first use on the file
// of the run's window (the run's window itself while that is not open).
// Tracks mixed at the same time each use their own, so this is safe from
// several threads for different tracks.
ModuleWindow& TrackWindow(Run&, int track);

// The mixing threads for this run's setting (run.mixThreads: 0 follows the
// machine), or nullptr when mixing stays on the calling thread.
MixWorkers* Workers(Run&);
// The threads for a block with `work` voice-frames, or nullptr when it is
// better mixed on the calling thread. Starts the block's timing.
MixWorkers* WorkersForBlock(Run&, int64_t work);

}  // namespace kmx2
