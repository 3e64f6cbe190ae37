/*
 * Looks up kernel tables by tier and forwards spans and fades through their setup's table.
 */
#include "mixer/mixer_kernels.h"

#include "mixer/fading_voice.h"
#include "mixer/voice_span.h"

namespace kmx2 {

const MixerKernels& MixerKernelsFor(InstructionTier tier) {
  return KMX2_TABLE_OF_TIER(kMixerKernels, tier);
}

const MixerKernels& MachineMixerKernels() {
  // A static local, so threads racing here still initialise it once.
  static const MixerKernels& kernels = MixerKernelsFor(MachineTier());
  return kernels;
}

int32_t MixVoiceSpan(const VoiceSpan& v, int32_t first, int32_t end) { return v.kernels->mixVoiceSpan(v, first, end); }

// f.kernels must be set beforehand.
void MixFade(DecaySlot& slot, const FadeSetup& f) { f.kernels->mixFade(slot, f); }

}  // namespace kmx2
