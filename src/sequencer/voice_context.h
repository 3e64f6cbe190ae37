#pragma once
// What a track's operations read besides its own TrackState: the effects when
// a row is interpreted, the per-frame operations when it is mixed. The row
// interpretation fills one per row, the mixer one per block; everything in it
// is constant over the block.
#include <cstdint>

#include "common/real48.h"
#include "module/song_model.h"
#include "sequencer/note_step.h"
#include "sequencer/track_state.h"

namespace kmx2 {

struct VoiceContext {
  const SongModel* song = nullptr;  // for the frequency of the track's sample
  Real48 sampleRate;                // Real48(settings.sampleRate)
  int32_t rateDiv80 = 0;            // frames per arpeggio phase, less one
  int32_t blockLength = 0;          // frames of the block being mixed

  uint16_t Frequency(uint8_t sample) const { return song->samples[sample].frequency; }
};

// NoteStep with the frequency of the track's current sample.
inline Real48 TrackNoteStep(const VoiceContext& c, const TrackState& r, Real48 note) {
  return NoteStep(note, c.Frequency(r.sample), c.sampleRate);
}

// (blockLength x numerator) div denominator with a 32-bit product that wraps
// as the system's does, truncating toward zero.
inline int32_t RowFraction(int32_t blockLength, uint32_t numerator, int32_t denominator) {
  const auto product = static_cast<int32_t>(static_cast<uint32_t>(blockLength) * numerator);
  return product / denominator;
}

}  // namespace kmx2
