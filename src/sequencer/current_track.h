#pragma once
// The row-level operations work on the track the row loop names in
// currentTrack; these helpers find its record and its pitch conversion.
#include "control/run.h"
#include "sequencer/note_step.h"
#include "sequencer/track_state.h"

namespace kmx2 {

inline TrackState& CurrentTrack(Run& run) { return run.tracks[run.loop.currentTrack]; }

// NoteStep with the frequency of the track's current sample.
inline Real48 TrackNoteStep(const Run& run, const TrackState& r, Real48 note) {
  return NoteStep(note, run.song.samples[r.sample].frequency, Real48(run.settings.sampleRate));
}

// (blockLength x numerator) div denominator with a 32-bit product that wraps
// as the system's does, truncating toward zero.
inline int32_t RowFraction(int32_t blockLength, uint32_t numerator, int32_t denominator) {
  const auto product = static_cast<int32_t>(static_cast<uint32_t>(blockLength) * numerator);
  return product / denominator;
}

}  // namespace kmx2
