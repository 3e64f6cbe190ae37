#pragma once
// What a track's per-frame operations read besides its own TrackState.
#include <cstdint>

#include "common/real48.h"
#include "module/song_model.h"

namespace kmx2 {

struct VoiceContext {
  const SongModel* song = nullptr;
  Real48 sampleRate;        // Real48(settings.sampleRate)
  int32_t rateDiv80 = 0;
  int32_t blockLength = 0;
};

}  // namespace kmx2
