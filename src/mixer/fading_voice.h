#pragma once
// One fading note (a decay slot) mixed for one block: it plays on at its
// step while its volume falls linearly to 0, then frees its slot.
#include <cstdint>

#include <vector>

#include "mixer/mixer_kernels.h"
#include "mixer/sample_decay.h"
#include "module/module_window.h"
#include "module/song_model.h"

namespace kmx2 {

// 1.0 - Real48(decayLength - r) / Real48(decayLength) for r = 0..decayLength,
// the fraction of its volume a fade has left with r frames to go.
struct FadeGains {
  int32_t decayLength = 0;  // the table below is for this length; 0: none yet
  std::vector<double> byRemaining;
};


struct FadeSetup {
  const SongModel* song = nullptr;
  ModuleWindow* window = nullptr;
  int32_t* left = nullptr;
  int32_t* right = nullptr;  // unused in mono
  bool stereo = true;
  bool interpolationOn = true;  // the switch of the track whose record the fades borrow
  int32_t decayLength = 0;      // not 0
  int32_t blockLength = 0;
  const double* gains = nullptr;  // FadeGainsFor(decayLength), or nullptr
  const MixerKernels* kernels = &MachineMixerKernels();  // the tier the fades are mixed on
};

KMX2_TIER_BEGIN
// The gain table for fades of `decayLength` frames (built on first use), or
// nullptr when the length is too large to keep a table for.
const double* FadeGainsFor(FadeGains&, int32_t decayLength);
KMX2_TIER_END

// Mixes the slot's frames of this block (at most blockLength; fewer when the
// fade runs out, which frees the slot), on the setup's kernels.
void MixFade(DecaySlot&, const FadeSetup&);

}  // namespace kmx2
