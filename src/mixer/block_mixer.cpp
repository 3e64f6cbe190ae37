#include "mixer/block_mixer.h"

#include <algorithm>

#include "control/run.h"
#include "mixer/fading_voice.h"
#include "mixer/mix_workers.h"
#include "mixer/mixer_state.h"
#include "mixer/sample_decay.h"
#include "mixer/track_mixing.h"

namespace kmx2 {
namespace {

// Blocks with less work than this are mixed on the calling thread: waking
// threads would cost more than it saves.
constexpr int64_t kLeastParallelFrames = 8192;
// Fades are short: a few jobs suffice, so fewer threads need sums of their own.
constexpr int kFadeJobs = 4;
// The fades mixed on the calling thread read through the mixer's window 0
// (the tracks have 1 to 32), not through the module's own.
constexpr int kFadesWindow = 0;

// The frames the active fades mix in a block of blockLength frames.
int64_t FadeFrames(const Run& run, int32_t blockLength) {
  int64_t frames = 0;
  for (int i = 1; i <= kDecaySlots; ++i) {
    const DecaySlot& slot = run.decay.Slot(i);
    if (slot.track == 0) continue;
    frames += slot.remaining >= 0 ? std::min<int64_t>(blockLength, int64_t{slot.remaining} + 1) : 1;
  }
  return frames;
}

// What the fades are mixed with: the interpolation switch of the track whose
// record MixDecay borrows, the run's buffers and window.
FadeSetup MakeFadeSetup(Run& run) {
  const int current = run.loop.currentTrack <= 32 ? run.loop.currentTrack : 0;
  FadeSetup setup;
  setup.song = &run.song;
  setup.window = &run.window;
  setup.left = run.left.data();
  setup.right = run.right.data();
  setup.stereo = run.settings.stereo;
  setup.interpolationOn = current >= 1 ? run.settings.interpolationOn[current - 1] : true;
  setup.decayLength = run.settings.decayLength;
  setup.blockLength = run.timing.blockLength;
  setup.gains = FadeGainsFor(run.mixer.fadeGains, setup.decayLength);
  return setup;
}

}  // namespace

void MixBlock(Run& run, BlockKind kind, uint8_t patternTracks, const std::array<bool, 33>& wanted) {
  const int32_t blockLength = run.timing.blockLength;
  const bool hold = kind == BlockKind::kTickDelay;
  std::array<uint8_t, 32> tracks{};
  int trackJobs = 0;
  for (int t = 1; t <= patternTracks && t <= 32; ++t) {
    if (hold || wanted[t]) tracks[trackJobs++] = static_cast<uint8_t>(t);
  }
  if (!hold) PrepareFractionsFor(run, tracks.data(), trackJobs);

  // The fades, with the record of the current track borrowed as MixDecay does.
  const FadeSetup fades = MakeFadeSetup(run);
  std::array<uint8_t, kDecaySlots> slots{};
  int slotCount = 0;
  if (fades.decayLength != 0) {
    for (int i = 1; i <= kDecaySlots; ++i) {
      if (run.decay.Slot(i).track != 0) slots[slotCount++] = static_cast<uint8_t>(i);
    }
    // Fades of one sample in turn: the window they read through then stays
    // where it is instead of moving to and fro between samples.
    std::stable_sort(slots.begin(), slots.begin() + slotCount, [&run](uint8_t a, uint8_t b) {
      return run.decay.Slot(a).sample < run.decay.Slot(b).sample;
    });
  }

  const auto mixTrack = [&run, hold](int t, int32_t* left, int32_t* right) {
    const VoiceSetup setup = MakeVoiceSetup(run, t);
    const VoiceTarget target{left, right, &TrackWindow(run, t)};
    if (hold) {
      HoldVoice(run.tracks[t], setup, target);
    } else {
      MixVoice(run.tracks[t], setup, target);
    }
  };
  // Fade job j takes every jobs-th slot, so long and short fades spread evenly.
  const auto mixFades = [&](int job, int jobs, int32_t* left, int32_t* right, ModuleWindow& window) {
    FadeSetup own = fades;
    own.left = left;
    own.right = right;
    own.window = &window;
    for (int k = job; k < slotCount; k += jobs) MixFade(run.decay.Slot(slots[k]), own);
  };

  const int64_t work = int64_t{blockLength} * trackJobs + (slotCount > 0 ? FadeFrames(run, blockLength) : 0);
  const int voices = trackJobs + slotCount;
  const BlockLanes lanes = voices >= 2 && work >= kLeastParallelFrames ? WorkersForBlock(run) : BlockLanes{};
  // A block on a count the tuning chose is timed from here to its end.
  if (lanes.timed) run.mixer.tuning.Begin(work);
  if (lanes.workers == nullptr) {
    for (int k = 0; k < trackJobs; ++k) mixTrack(tracks[k], run.left.data(), run.right.data());
    if (slotCount > 0) mixFades(0, 1, run.left.data(), run.right.data(), TrackWindow(run, kFadesWindow));
  } else {
    // The tracks' windows are opened here, so that a failure to open one is
    // met on this thread, as without threads.
    for (int k = 0; k < trackJobs; ++k) TrackWindow(run, tracks[k]);
    const int fadeJobs = std::min({slotCount, std::max(1, lanes.lanes), kFadeJobs});
    const MixWorkers::Target target{run.left.data(), run.settings.stereo ? run.right.data() : nullptr};
    // Tracks first: they are the long jobs; the short fades fill in at the end.
    lanes.workers->MixJobs(trackJobs + fadeJobs, lanes.lanes, blockLength, target, run.window,
                       [&](int k, MixWorkers::Lane& lane) {
                         const MixWorkers::Target sums = lane.Sums();
                         if (k < trackJobs) {
                           mixTrack(tracks[k], sums.left, sums.right);
                         } else {
                           mixFades(k - trackJobs, fadeJobs, sums.left, sums.right, lane.Window());
                         }
                       });
  }
  // MixDecay keeps the record it borrowed in the save area, as it stands
  // after the block's mixing (the fades never change it).
  const int current = run.loop.currentTrack <= 32 ? run.loop.currentTrack : 0;
  run.tracks[0] = run.tracks[current];
  run.mixer.tuning.End();
}

}  // namespace kmx2
