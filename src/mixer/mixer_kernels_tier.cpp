// The table of kernels of the tier this file is compiled for (once per tier).
#include "mixer/level_ramp.h"
#include "mixer/level_vibratos.h"
#include "mixer/mixer_kernels.h"

namespace kmx2 {

extern const MixerKernels KMX2_TIER_NAME(kMixerKernels){
    kThisTier,
    &MixVoiceSpanOnTier,
    &MixFadeOnTier,
    [](TrackState& r, Real48* gains, Real48* phases, int32_t count) {
      VolumeVibrato(r).Ahead(gains, nullptr, phases, count);
    },
    [](TrackState& r, Real48* pans, Real48* complements, Real48* phases, int32_t count) {
      PanVibrato(r).Ahead(pans, complements, phases, count);
    },
    [](const BlockFractions::Fraction* fractions, int32_t pan, int32_t panStart, Real48* pans, Real48* complements,
       int32_t count) { LevelRamp{pan, panStart}.PansAhead(fractions, pans, complements, count); },
};

}  // namespace kmx2
