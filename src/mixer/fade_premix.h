#pragma once
// The fades of a block mixed ahead, in the same parallel pass as its tracks
// (one wake-up of the mixing threads per block instead of two). The row loop
// still calls MixDecay after the tracks; MixDecay then only adds what was
// mixed ahead, provided the block and the settings are still the ones the
// fades were mixed for. Otherwise it puts the slots back as they were and
// mixes the fades itself, so the result never depends on the shortcut.
#include <array>
#include <cstdint>
#include <vector>

#include "mixer/fading_voice.h"
#include "mixer/sample_decay.h"

namespace kmx2 {

struct Run;

struct FadePremix {
  bool ready = false;
  FadeSetup setup;  // what the fades were mixed with (buffers and window aside)
  std::vector<int32_t> left, right;
  std::array<DecaySlot, kDecaySlots> before{};  // slots 1..200 as they were
};

// The fades of the current block, split into jobs.
struct FadeWork {
  FadeSetup setup;
  std::array<uint8_t, kDecaySlots> slots{};
  int count = 0;
  int jobs = 0;
};

// The fades MixDecay would mix now, with the settings of run.loop.currentTrack.
FadeSetup CurrentFadeSetup(Run&);

// Plans the fades of the block into at most `lanes` jobs; false when there
// is nothing to mix. Keeps the slots as they are and readies the sums.
bool PlanFadePremix(Run&, FadeWork&, int lanes);
// Mixes job j of the plan into the given sums, reading through `window`.
void MixFadeJob(Run&, const FadeWork&, int job, int32_t* left, int32_t* right, ModuleWindow& window);
// The plan's jobs are done: MixDecay may take their sums.
void FinishFadePremix(Run&, const FadeWork&);

// For MixDecay: true when fades mixed ahead for exactly `now` were added into
// the run's buffers. False when there were none (or they were for another
// block: the slots are then back as they were).
bool TakeFadePremix(Run&, const FadeSetup& now);
// Puts the slots back as they were before an unused premix.
void DropFadePremix(Run&);

}  // namespace kmx2
