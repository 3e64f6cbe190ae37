#pragma once
// The renderer's common case, made fast: a voice whose step, volume and pan
// stay the same over a stretch of frames, with no effect counting frames.
// It gives exactly the values of the frame-by-frame loop (fetch, integer
// gains, plain advance), only without paying for the 6-byte real rounding
// where the result is known to be exact or far from a rounding boundary.
#include <cstdint>

#include "common/real48.h"
#include "module/module_window.h"
#include "module/song_model.h"
#include "sequencer/track_state.h"

namespace kmx2 {

struct SteadyVoice {
  TrackState* track = nullptr;
  const SongModel* song = nullptr;
  ModuleWindow* window = nullptr;
  int32_t gainLeft = 0;    // (255 - pan) x volume; in mono 255 x volume
  int32_t gainRight = 0;   // pan x volume
  bool stereo = true;
  bool interpolationOn = true;
  bool advanceOnEnd = false;  // the hold loop advances in the frame the sample ends
  int32_t* left = nullptr;
  int32_t* right = nullptr;
};

// True when the track's next frame may be mixed as a steady run: it sounds,
// its position is at least 1, and it advances plainly by direction x stepStart.
// The frame counters (start delay, timers, restarts) are the caller's test.
inline bool PlainlyAdvancing(const TrackState& r) {
  return r.sample != 0 && r.audible && r.advancing && r.noteVibrato == 0 && !r.arpeggio &&
         r.position.value() >= 1.0;
}

// Mixes frames first, first + 1, ... of a steady voice as long as it stays on
// the fast path; returns the first frame it did not mix (`end` when it mixed
// them all). The track's position (and `sample`, when the sample ended) are
// left as the frame-by-frame loop would leave them.
int32_t MixSteadyFrames(const SteadyVoice&, int32_t first, int32_t end);

}  // namespace kmx2
