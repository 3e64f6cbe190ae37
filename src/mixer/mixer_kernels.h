#pragma once
// The mixer's fast path, compiled once per instruction tier: each tier's
// entry points gathered in one table. The mixer's state (and each setup
// made from it) carries the table it mixes with, the machine's best unless
// a test asks for another tier's.
#include <cstdint>

#include "common/wide_vectors.h"
#include "sequencer/block_fractions.h"

namespace kmx2 {

class Real48;
struct TrackState;
struct VoiceSpan;
struct DecaySlot;
struct FadeSetup;

struct MixerKernels {
  InstructionTier tier;
  // MixVoiceSpan and MixFade (voice_span.h, fading_voice.h) on this tier.
  int32_t (*mixVoiceSpan)(const VoiceSpan&, int32_t first, int32_t end);
  void (*mixFade)(DecaySlot&, const FadeSetup&);
  // The level modulations worked out ahead (level_vibratos.h, level_ramp.h) on this tier.
  void (*volumeVibratoAhead)(TrackState&, Real48* gains, Real48* phases, int32_t count);
  void (*panVibratoAhead)(TrackState&, Real48* pans, Real48* complements, Real48* phases, int32_t count);
  void (*panRampAhead)(const BlockFractions::Fraction* fractions, int32_t pan, int32_t panStart, Real48* pans,
                       Real48* complements, int32_t count);
};

// The table of `tier`, or of the machine's best tier when it lacks that one
// (so that the tests can ask for every tier on one machine).
const MixerKernels& MixerKernelsFor(InstructionTier tier);

// The table of the machine's best tier, chosen on first use.
const MixerKernels& MachineMixerKernels();

// The tables, each built in its tier's translation unit.
KMX2_TIER_TABLES(MixerKernels, kMixerKernels);

// The tier's own entry points behind its table.
KMX2_TIER_BEGIN
int32_t MixVoiceSpanOnTier(const VoiceSpan&, int32_t first, int32_t end);
void MixFadeOnTier(DecaySlot&, const FadeSetup&);
KMX2_TIER_END

}  // namespace kmx2
