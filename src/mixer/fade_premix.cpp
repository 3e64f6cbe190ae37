/*
 * Mixes a block's fades ahead into sums of their own and later adds them to the run's buffers or
 * undoes them. The order is PlanFadePremix, MixFadeJob for each job, then FinishFadePremix once
 * all jobs are done; after that TakeFadePremix or DropFadePremix settles the result. Mixing
 * advances the decay slots themselves, so the copies in premix.before are what makes undoing
 * possible, and premix.ready tells whether they still apply.
 */
#include "mixer/fade_premix.h"

#include <algorithm>

#include "control/run.h"
#include "mixer/mix_arithmetic.h"

namespace kmx2 {
namespace {

constexpr int kFadeJobs = 4;

bool SameFades(const FadeSetup& a, const FadeSetup& b) {
  return a.stereo == b.stereo && a.interpolationOn == b.interpolationOn && a.decayLength == b.decayLength &&
         a.blockLength == b.blockLength && a.song == b.song;
}

}  // namespace

int64_t FadeFramesOfBlock(const Run& run, int32_t blockLength) {
  int64_t frames = 0;
  for (int i = 1; i <= kDecaySlots; ++i) {
    const DecaySlot& slot = run.decay.Slot(i);
    if (slot.track == 0) continue;
    // The frame at remaining 0 is mixed too: remaining 9 in a block of 100 frames counts 10.
    frames += slot.remaining >= 0 ? std::min<int64_t>(blockLength, int64_t{slot.remaining} + 1) : 1;
  }
  return frames;
}

FadeSetup CurrentFadeSetup(Run& run) {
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

bool PlanFadePremix(Run& run, FadeWork& work, int lanes) {
  // An unused premix must be undone first, or the slots listed and copied below would be the
  // already advanced ones.
  DropFadePremix(run);
  work.setup = CurrentFadeSetup(run);
  if (work.setup.decayLength == 0) return false;
  work.count = 0;
  for (int i = 1; i <= kDecaySlots; ++i) {
    if (run.decay.Slot(i).track != 0) work.slots[work.count++] = static_cast<uint8_t>(i);
  }
  // From here count is at least 1 and so is jobs; MixFadeJob steps by jobs and would never advance
  // with 0.
  if (work.count == 0) return false;
  // A few jobs suffice for the short fades, and fewer lanes then need sums
  // and a window of their own for them.
  work.jobs = std::min({work.count, std::max(1, lanes), kFadeJobs});
  FadePremix& premix = run.mixer.fadePremix;
  for (int i = 1; i <= kDecaySlots; ++i) premix.before[i - 1] = run.decay.Slot(i);
  const auto size = static_cast<size_t>(std::max(work.setup.blockLength, 0));
  premix.left.assign(size, 0);
  premix.right.assign(work.setup.stereo ? size : 0, 0);
  return true;
}

// Jobs touch disjoint slots, so they may run at once if each has its own sums and window.
void MixFadeJob(Run& run, const FadeWork& work, int job, int32_t* left, int32_t* right, ModuleWindow& window) {
  FadeSetup own = work.setup;
  own.left = left;
  own.right = right;
  own.window = &window;
  // Each job takes every jobs-th slot, so long and short fades spread evenly.
  for (int k = job; k < work.count; k += work.jobs) MixFade(run.decay.Slot(work.slots[k]), own);
}

void FinishFadePremix(Run& run, const FadeWork& work) {
  FadePremix& premix = run.mixer.fadePremix;
  premix.setup = work.setup;
  premix.ready = true;
}

bool TakeFadePremix(Run& run, const FadeSetup& now) {
  FadePremix& premix = run.mixer.fadePremix;
  if (!premix.ready) return false;
  if (!SameFades(premix.setup, now)) {
    DropFadePremix(run);
    return false;
  }
  // Cleared because the slots' advance now counts: a later drop would rewind them and the same
  // frames would sound twice.
  premix.ready = false;
  for (int32_t i = 0; i < now.blockLength; ++i) AddWrap(now.left[i], premix.left[i]);
  if (now.stereo) {
    for (int32_t i = 0; i < now.blockLength; ++i) AddWrap(now.right[i], premix.right[i]);
  }
  return true;
}

void DropFadePremix(Run& run) {
  FadePremix& premix = run.mixer.fadePremix;
  // Without a finished premix the copies may be from an earlier block, and restoring them would
  // rewind the fades.
  if (!premix.ready) return;
  for (int i = 1; i <= kDecaySlots; ++i) run.decay.Slot(i) = premix.before[i - 1];
  premix.ready = false;
}

}  // namespace kmx2
