#include "mixer/block_mixer.h"

#include <algorithm>
#include <vector>

#include "mixer/fading_voice.h"
#include "mixer/mix_workers.h"
#include "mixer/mixer_state.h"
#include "mixer/sample_decay.h"
#include "mixer/track_mixing.h"

namespace kmx2 {
namespace {

// Fades are short: a few jobs suffice, so fewer threads need sums of their own.
constexpr int kFadeJobs = 4;
// The fades mixed on the calling thread read through the mixer's window 0
// (the tracks have 1 to 32), not through the module's own.
constexpr int kFadesWindow = 0;

// The frames the active fades mix in a block of blockLength frames.
int64_t FadeFrames(const DecayArea& decay, int32_t blockLength) {
  int64_t frames = 0;
  for (int i = 1; i <= kDecaySlots; ++i) {
    const DecaySlot& slot = decay.Slot(i);
    if (slot.track == 0) continue;
    frames += slot.remaining >= 0 ? std::min<int64_t>(blockLength, int64_t{slot.remaining} + 1) : 1;
  }
  return frames;
}

// What the fades are mixed with: the interpolation switch of the track whose
// record MixDecay borrows, the block's buffers and the module's window.
FadeSetup MakeFadeSetup(const MixParts& parts) {
  const int current = parts.currentTrack <= 32 ? parts.currentTrack : 0;
  FadeSetup setup;
  setup.song = &parts.song;
  setup.window = &parts.window;
  setup.left = parts.left.data();
  setup.right = parts.right.data();
  setup.stereo = parts.options.stereo;
  setup.interpolationOn = current >= 1 ? parts.options.interpolationOn[current - 1] : true;
  setup.decayLength = parts.options.decayLength;
  setup.blockLength = parts.blockLength;
  setup.gains = FadeGainsFor(parts.mixer.fadeGains, setup.decayLength);
  setup.kernels = parts.mixer.kernels;
  return setup;
}

bool Silenced(const MixParts& parts, int track) {
  return track >= 1 && track <= 32 && parts.options.silenced[static_cast<size_t>(track - 1)];
}

// The tracks and fades of silenced tracks, taken out of the lists (which
// keep their order) and mixed here, on the calling thread, into sums of
// their own that are dropped.
template <typename MixTrack, typename MixFades>
void MixSilenced(const MixParts& parts, uint8_t* tracks, int& trackJobs, uint8_t* slots, int& slotCount,
                 const MixTrack& mixTrack, const MixFades& mixFades) {
  const std::array<bool, 32>& silenced = parts.options.silenced;
  if (std::none_of(silenced.begin(), silenced.end(), [](bool s) { return s; })) return;
  const auto silencedTrack = [&parts](uint8_t t) { return Silenced(parts, t); };
  const auto silencedSlot = [&parts](uint8_t i) { return Silenced(parts, parts.decay.Slot(i).track); };
  uint8_t* heardTracks = std::stable_partition(tracks, tracks + trackJobs, [&](uint8_t t) { return !silencedTrack(t); });
  uint8_t* heardSlots = std::stable_partition(slots, slots + slotCount, [&](uint8_t i) { return !silencedSlot(i); });
  const int quietTracks = static_cast<int>(tracks + trackJobs - heardTracks);
  const int quietSlots = static_cast<int>(slots + slotCount - heardSlots);
  if (quietTracks == 0 && quietSlots == 0) return;
  std::vector<int32_t> unheard(2 * static_cast<size_t>(std::max(parts.blockLength, 1)), 0);
  int32_t* left = unheard.data();
  int32_t* right = left + std::max(parts.blockLength, 1);
  for (int k = 0; k < quietTracks; ++k) mixTrack(heardTracks[k], left, right);
  trackJobs -= quietTracks;
  if (quietSlots > 0) {
    // mixFades takes every jobs-th slot from the start: the silenced ones
    // are moved to the front for it.
    std::rotate(slots, heardSlots, slots + slotCount);
    mixFades(0, 1, left, right, TrackWindow(parts.mixer, parts.window, kFadesWindow), quietSlots);
    std::rotate(slots, slots + quietSlots, slots + slotCount);
    slotCount -= quietSlots;
  }
}

}  // namespace

void MixBlock(const MixParts& parts, BlockKind kind, uint8_t patternTracks, const std::array<bool, 33>& wanted) {
  const int32_t blockLength = parts.blockLength;
  const bool hold = kind == BlockKind::kTickDelay;
  std::array<uint8_t, 32> tracks{};
  int trackJobs = 0;
  for (int t = 1; t <= patternTracks && t <= 32; ++t) {
    if (hold || wanted[t]) tracks[trackJobs++] = static_cast<uint8_t>(t);
  }
  if (!hold) PrepareFractionsFor(parts.mixer.fractions, parts.tracks, blockLength, tracks.data(), trackJobs);

  // The fades, with the record of the current track borrowed as MixDecay does.
  const FadeSetup fades = MakeFadeSetup(parts);
  std::array<uint8_t, kDecaySlots> slots{};
  int slotCount = 0;
  if (fades.decayLength != 0) {
    for (int i = 1; i <= kDecaySlots; ++i) {
      if (parts.decay.Slot(i).track != 0) slots[slotCount++] = static_cast<uint8_t>(i);
    }
    // Fades of one sample in turn: the window they read through then stays
    // where it is instead of moving to and fro between samples.
    std::stable_sort(slots.begin(), slots.begin() + slotCount, [&parts](uint8_t a, uint8_t b) {
      return parts.decay.Slot(a).sample < parts.decay.Slot(b).sample;
    });
  }

  const auto mixTrack = [&parts, hold](int t, int32_t* left, int32_t* right) {
    const VoiceSetup setup = MakeVoiceSetup(parts, t);
    const VoiceTarget target{left, right, &TrackWindow(parts.mixer, parts.window, t)};
    if (hold) {
      HoldVoice(parts.tracks[t], setup, target);
    } else {
      MixVoice(parts.tracks[t], setup, target);
    }
  };
  // Fade job j takes every jobs-th slot, so long and short fades spread evenly.
  const auto mixFades = [&](int job, int jobs, int32_t* left, int32_t* right, ModuleWindow& window, int count) {
    FadeSetup own = fades;
    own.left = left;
    own.right = right;
    own.window = &window;
    for (int k = job; k < count; k += jobs) MixFade(parts.decay.Slot(slots[k]), own);
  };

  MixSilenced(parts, tracks.data(), trackJobs, slots.data(), slotCount, mixTrack, mixFades);

  const int64_t work = int64_t{blockLength} * trackJobs + (slotCount > 0 ? FadeFrames(parts.decay, blockLength) : 0);
  const int voices = trackJobs + slotCount;
  const BlockLanes lanes = WorkersForBlock(parts.mixer, parts.mixThreads, parts.song.trackCount, work, voices);
  if (lanes.workers == nullptr) {
    for (int k = 0; k < trackJobs; ++k) mixTrack(tracks[k], parts.left.data(), parts.right.data());
    if (slotCount > 0) mixFades(0, 1, parts.left.data(), parts.right.data(), TrackWindow(parts.mixer, parts.window, kFadesWindow),
               slotCount);
  } else {
    // The tracks' windows are opened here, so that a failure to open one is
    // met on this thread, as without threads.
    for (int k = 0; k < trackJobs; ++k) TrackWindow(parts.mixer, parts.window, tracks[k]);
    const int fadeJobs = std::min({slotCount, std::max(1, lanes.lanes), kFadeJobs});
    const MixWorkers::Target target{parts.left.data(), parts.options.stereo ? parts.right.data() : nullptr};
    // Tracks first: they are the long jobs; the short fades fill in at the end.
    lanes.workers->MixJobs(trackJobs + fadeJobs, lanes.lanes, blockLength, target, parts.window,
                       [&](int k, MixWorkers::Lane& lane) {
                         const MixWorkers::Target sums = lane.Sums();
                         if (k < trackJobs) {
                           mixTrack(tracks[k], sums.left, sums.right);
                         } else {
                           mixFades(k - trackJobs, fadeJobs, sums.left, sums.right, lane.Window(), slotCount);
                         }
                       });
  }
  // MixDecay keeps the record it borrowed in the save area, as it stands
  // after the block's mixing (the fades never change it).
  const int current = parts.currentTrack <= 32 ? parts.currentTrack : 0;
  parts.tracks[0] = parts.tracks[current];
}

}  // namespace kmx2
