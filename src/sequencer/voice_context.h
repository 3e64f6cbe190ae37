#pragma once
// What a track's per-frame operations read besides its own TrackState. The
// mixer fills one per block; everything in it is constant over the block.
#include <cstdint>

#include "common/real48.h"
#include "module/song_model.h"

namespace kmx2 {

struct VoiceContext {
  const SongModel* song = nullptr;  // for the frequency of the track's sample
  Real48 sampleRate;                // Real48(settings.sampleRate)
  int32_t rateDiv80 = 0;            // frames per arpeggio phase, less one
  int32_t blockLength = 0;          // frames of the block being mixed

  uint16_t Frequency(uint8_t sample) const { return song->samples[sample].frequency; }
};

}  // namespace kmx2
