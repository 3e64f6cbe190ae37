#pragma once
// Mixing one track's voice into the mix buffers for one block: a plan of the
// block (a row's, after the loop its ramps and vibratos pick, or a tick-delay
// block's) run by one driver, span by span, on the plain or the fast renderer.
#include <array>
#include <cstdint>

#include "mixer/mix_parts.h"
#include "mixer/mixer_kernels.h"
#include "module/module_window.h"
#include "sequencer/block_fractions.h"
#include "sequencer/track_state.h"
#include "sequencer/voice_context.h"

namespace kmx2 {

// The fractions (x and 1 - x of a block's frames) for a block of blockLength
// frames, when one of `tracks` ramps its volume or glides; worked out before
// any thread reads them.
void PrepareFractionsFor(BlockFractions&, const TrackStates&, int32_t blockLength, const uint8_t* tracks, int count);

// What mixing one voice needs besides its TrackState: the block, the output
// form and where the sums go. A mixing thread has its own buffers and window.
struct VoiceSetup {
  VoiceContext context;
  bool stereo = true;
  bool interpolationOn = true;
  // x and 1 - x of the block's frames, for the fast ramps and glides (none:
  // they take the frame-by-frame loop).
  const BlockFractions* fractions = nullptr;
  const MixerKernels* kernels = &MachineMixerKernels();  // the fast path's tier
};
struct VoiceTarget {
  int32_t* left = nullptr;
  int32_t* right = nullptr;  // unused in mono
  ModuleWindow* window = nullptr;
};

// Track t's setup for the block.
VoiceSetup MakeVoiceSetup(const MixParts&, int track);
// One track's voice into the buffers for the block (MixBlock runs these for
// every track); HoldVoice for a tick-delay block.
void MixVoice(TrackState&, const VoiceSetup&, const VoiceTarget&);
void HoldVoice(TrackState&, const VoiceSetup&, const VoiceTarget&);

}  // namespace kmx2
