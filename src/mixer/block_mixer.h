#pragma once
// Mixing one block: the voices of a row's tracks (or of a tick-delay block)
// and the notes fading in the decay slots, in one pass, on the mixing threads
// when there is work enough for them. Every split of the work gives the same
// sums: the voices and fades each touch their own record and add into
// buffers with wrapping integer sums.
#include <array>
#include <cstdint>

#include "mixer/mix_parts.h"

namespace kmx2 {

enum class BlockKind {
  kRow,        // the tracks mix their row (MixVoice)
  kTickDelay,  // the tracks play on with their end values (HoldVoice)
};

// Mixes tracks t = 1..patternTracks with wanted[t] (every one of them for a
// tick-delay block), then the fades as MixDecay does, into the mix buffers
// for the block of parts.blockLength frames.
void MixBlock(const MixParts&, BlockKind, uint8_t patternTracks, const std::array<bool, 33>& wanted);

}  // namespace kmx2
