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

class ModuleWindow;
class MixWorkers;

// How many threads mix a block best, learned as the render goes: on some
// machines waking a sleeping thread costs more than it saves, and every
// thread's sums take their turn to be added. Every count gives the same sums;
// only the time differs. Used when the thread count follows the machine
// (mixThreads 0).
class LaneTuning {
 public:
  // The lanes (threads, the calling one included) for the next block, from 1
  // to `most`: 1, 2, 4 and so on, and `most`. The first blocks try each count
  // in turn, and now and then a count not taken is tried again.
  int ChooseLanes(int most);
  // The block's mixing starts with this many voice-frames of work.
  void Begin(int64_t work);
  // The block's mixing is done.
  void End();

 private:
  static constexpr int kMostChoices = 8;
  static double Now();
  int most_ = 0;
  int choices_ = 0;
  int lanes_[kMostChoices] = {};
  int64_t blocks_ = 0;
  double seconds_[kMostChoices] = {};  // per choice, lately weighted more
  double work_[kMostChoices] = {};
  bool pending_ = false;
  int pendingChoice_ = 0;
  int64_t pendingWork_ = 0;
  double start_ = 0.0;
};

// The threads a block is mixed on: `workers` with `lanes` of them taking
// part, or no workers (the calling thread alone).
struct BlockLanes {
  bool timed = false;  // the count was chosen by LaneTuning: the block is to be timed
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
  LaneTuning tuning;
};

// The window track t reads through (window 0: the fades'): its own, opened on
// first use on the file of the module's window `file` (`file` itself while
// that is not open). Tracks mixed at the same time each use their own, so
// this is safe from several threads for different tracks.
ModuleWindow& TrackWindow(MixerState&, ModuleWindow& file, int track);

// The mixing threads for the setting mixThreads (0 follows the machine) and a
// song of trackCount tracks, or nullptr when mixing stays on the calling thread.
MixWorkers* Workers(MixerState&, int mixThreads, int trackCount);
// The threads for the next block; no workers when it is better mixed on the
// calling thread. A count chosen by LaneTuning is for a block to be timed.
BlockLanes WorkersForBlock(MixerState&, int mixThreads, int trackCount);

}  // namespace kmx2
