// The table of kernels of the tier this file is compiled for (once per tier).
#include "mixer/frame_levels.h"
#include "mixer/mixer_kernels.h"

namespace kmx2 {

extern const MixerKernels KMX2_TIER_NAME(kMixerKernels){
    kThisTier, &MixVoiceSpanOnTier, &MixFadeOnTier, &VolumeVibratoAhead, &PanVibratoAhead, &PanRampAhead,
};

}  // namespace kmx2
