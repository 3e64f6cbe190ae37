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

// The stem tracks, and the fades of their notes, taken out of the lists
// (which keep their order): a job per stem sums the track, if it plays in
// this block, then its fades into the stem's own buffers.
struct StemJobs {
  int count = 0;                   // the stems of the song
  std::array<bool, 32> playing{};  // the stem's track is in this block's list
  const uint8_t* slots = nullptr;  // the fades of every stem's notes, in their order
  int slotCount = 0;
  // The stem of each of those fades, read before the jobs start: a fade
  // that ends sets its slot free while other stems' jobs run.
  std::array<int8_t, kDecaySlots> slotStem{};
};

StemJobs TakeStems(const MixParts& parts, uint8_t* tracks, int& trackJobs, uint8_t* slots, int& slotCount) {
  StemJobs jobs;
  if (parts.stems == nullptr || !parts.stems->On()) return jobs;
  const StemSums& stems = *parts.stems;
  jobs.count = static_cast<int>(stems.tracks.size());
  const auto stemTrack = [&stems](int t) { return stems.StemOf(t) >= 0; };
  uint8_t* ownTracks = std::stable_partition(tracks, tracks + trackJobs, [&](uint8_t t) { return !stemTrack(t); });
  for (uint8_t* t = ownTracks; t != tracks + trackJobs; ++t) jobs.playing[static_cast<size_t>(stems.StemOf(*t))] = true;
  trackJobs = static_cast<int>(ownTracks - tracks);
  uint8_t* ownSlots = std::stable_partition(slots, slots + slotCount, [&](uint8_t i) {
    return !stemTrack(parts.decay.Slot(i).track);
  });
  jobs.slots = ownSlots;
  jobs.slotCount = static_cast<int>(slots + slotCount - ownSlots);
  for (int i = 0; i < jobs.slotCount; ++i) {
    jobs.slotStem[static_cast<size_t>(i)] = static_cast<int8_t>(stems.StemOf(parts.decay.Slot(ownSlots[i]).track));
  }
  slotCount = static_cast<int>(ownSlots - slots);
  const int32_t frames = std::max(parts.blockLength, 0);
  for (int k = 0; k < jobs.count; ++k) {
    parts.stems->left[static_cast<size_t>(k)].Clear(frames);
    parts.stems->right[static_cast<size_t>(k)].Clear(frames);
  }
  return jobs;
}

// The frames the stems' jobs mix, as the other jobs' are counted.
int64_t StemWork(const MixParts& parts, const StemJobs& jobs) {
  int64_t work = 0;
  for (int k = 0; k < jobs.count; ++k) work += jobs.playing[static_cast<size_t>(k)] ? parts.blockLength : 0;
  for (int k = 0; k < jobs.slotCount; ++k) {
    const DecaySlot& slot = parts.decay.Slot(jobs.slots[k]);
    work += slot.remaining >= 0 ? std::min<int64_t>(parts.blockLength, int64_t{slot.remaining} + 1) : 1;
  }
  return work;
}

// n sums of a stem into the mix's (wrapping, as every sum).
void AddInto(int32_t* into, const int32_t* from, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    into[i] = static_cast<int32_t>(static_cast<uint32_t>(into[i]) + static_cast<uint32_t>(from[i]));
  }
}

// What the mix has done with the stems' sums: their owner's turn (the mix
// written, then each stem's block), on the mixing threads when there are.
void HandOverStems(const MixParts& parts, const StemJobs& jobs, const BlockLanes& lanes) {
  StemSums& stems = *parts.stems;
  if (stems.mixDone) stems.mixDone();
  if (!stems.stemDone) return;
  const auto done = [&stems](int k) {
    stems.stemDone(k, stems.left[static_cast<size_t>(k)].data(), stems.right[static_cast<size_t>(k)].data());
  };
  if (lanes.workers == nullptr) {
    for (int k = 0; k < jobs.count; ++k) done(k);
    return;
  }
  // No frames: the lanes' sums are not used, nothing is added.
  lanes.workers->MixJobs(jobs.count, lanes.lanes, 0, MixWorkers::Target{parts.left.data(), nullptr}, parts.window,
                         [&done](int k, MixWorkers::Lane&) { done(k); });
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

  const StemJobs stemJobs = TakeStems(parts, tracks.data(), trackJobs, slots.data(), slotCount);
  // A stem's track and its fades into its own sums; then, unless the track
  // is silenced, those into the mix's (right only in stereo).
  const auto mixStem = [&](int k, ModuleWindow& window, int32_t* mixLeft, int32_t* mixRight) {
    int32_t* left = parts.stems->left[static_cast<size_t>(k)].data();
    int32_t* right = parts.stems->right[static_cast<size_t>(k)].data();
    const uint8_t track = parts.stems->tracks[static_cast<size_t>(k)];
    if (stemJobs.playing[static_cast<size_t>(k)]) mixTrack(track, left, right);
    FadeSetup own = fades;
    own.left = left;
    own.right = right;
    own.window = &window;
    for (int i = 0; i < stemJobs.slotCount; ++i) {
      if (stemJobs.slotStem[static_cast<size_t>(i)] == k) MixFade(parts.decay.Slot(stemJobs.slots[i]), own);
    }
    if (Silenced(parts, track)) return;
    AddInto(mixLeft, left, blockLength);
    if (parts.options.stereo) AddInto(mixRight, right, blockLength);
  };

  MixSilenced(parts, tracks.data(), trackJobs, slots.data(), slotCount, mixTrack, mixFades);

  const int64_t work = int64_t{blockLength} * trackJobs + (slotCount > 0 ? FadeFrames(parts.decay, blockLength) : 0) +
                       StemWork(parts, stemJobs);
  const int voices = trackJobs + slotCount + stemJobs.count;
  const BlockLanes lanes = WorkersForBlock(parts.mixer, parts.mixThreads, parts.song.trackCount, work, voices);
  if (lanes.workers == nullptr) {
    for (int k = 0; k < trackJobs; ++k) mixTrack(tracks[k], parts.left.data(), parts.right.data());
    if (slotCount > 0) mixFades(0, 1, parts.left.data(), parts.right.data(), TrackWindow(parts.mixer, parts.window, kFadesWindow),
               slotCount);
    for (int k = 0; k < stemJobs.count; ++k) {
      mixStem(k, TrackWindow(parts.mixer, parts.window, kFadesWindow), parts.left.data(), parts.right.data());
    }
  } else {
    // The tracks' windows are opened here, so that a failure to open one is
    // met on this thread, as without threads.
    for (int k = 0; k < trackJobs; ++k) TrackWindow(parts.mixer, parts.window, tracks[k]);
    for (int k = 0; k < stemJobs.count; ++k) {
      if (stemJobs.playing[static_cast<size_t>(k)]) TrackWindow(parts.mixer, parts.window, parts.stems->tracks[static_cast<size_t>(k)]);
    }
    const int fadeJobs = std::min({slotCount, std::max(1, lanes.lanes), kFadeJobs});
    const int stemCount = stemJobs.count;
    const MixWorkers::Target target{parts.left.data(), parts.options.stereo ? parts.right.data() : nullptr};
    // Tracks first: they are the long jobs; the short fades fill in at the end.
    lanes.workers->MixJobs(stemCount + trackJobs + fadeJobs, lanes.lanes, blockLength, target, parts.window,
                       [&](int k, MixWorkers::Lane& lane) {
                         const MixWorkers::Target sums = lane.Sums();
                         if (k < stemCount) {
                           mixStem(k, lane.Window(), sums.left, sums.right);
                           return;
                         }
                         k -= stemCount;
                         if (k < trackJobs) {
                           mixTrack(tracks[k], sums.left, sums.right);
                         } else {
                           mixFades(k - trackJobs, fadeJobs, sums.left, sums.right, lane.Window(), slotCount);
                         }
                       });
  }
  if (stemJobs.count > 0) HandOverStems(parts, stemJobs, lanes);
  // MixDecay keeps the record it borrowed in the save area, as it stands
  // after the block's mixing (the fades never change it).
  const int current = parts.currentTrack <= 32 ? parts.currentTrack : 0;
  parts.tracks[0] = parts.tracks[current];
}

}  // namespace kmx2
