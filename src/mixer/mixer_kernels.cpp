#include "mixer/mixer_kernels.h"

#include <algorithm>

#include "mixer/fading_voice.h"
#include "mixer/voice_span.h"

namespace kmx2 {

const MixerKernels& MixerKernelsFor(InstructionTier tier) {
#if defined(KMX2_AVX2_PATH)
  switch (std::min(tier, MachineTier())) {
    case InstructionTier::kAvx2Fma: return kMixerKernelsAvx2Fma;
    case InstructionTier::kAvx2: return kMixerKernelsAvx2;
    case InstructionTier::kPortable: break;
  }
#else
  (void)tier;
#endif
  return kMixerKernelsPortable;
}

const MixerKernels& MachineMixerKernels() {
  static const MixerKernels& kernels = MixerKernelsFor(MachineTier());
  return kernels;
}

int32_t MixVoiceSpan(const VoiceSpan& v, int32_t first, int32_t end) { return v.kernels->mixVoiceSpan(v, first, end); }

void MixFade(DecaySlot& slot, const FadeSetup& f) { f.kernels->mixFade(slot, f); }

}  // namespace kmx2
