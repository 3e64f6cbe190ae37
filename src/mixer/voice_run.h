#pragma once
// The renderer's common cases, made fast: stretches of frames of one voice
// in which no effect counts frames, with a steady or ramping volume and a
// plain or gliding advance. It gives exactly the values of the frame-by-frame
// loops (fetch, gains, advance), only without paying for the 6-byte
// rounding where the result is known to be exact or far from a rounding
// boundary.
#include <cstdint>

#include "common/real48.h"
#include "mixer/block_fractions.h"
#include "module/module_window.h"
#include "module/song_model.h"
#include "sequencer/track_state.h"

namespace kmx2 {

struct VoiceRun {
  TrackState* track = nullptr;
  const SongModel* song = nullptr;
  ModuleWindow* window = nullptr;
  int32_t* left = nullptr;
  int32_t* right = nullptr;
  bool stereo = true;
  bool interpolationOn = true;
  int32_t volume = 0;  // the loop's steady volume v (and the ramp's start)
  int32_t pan = 0;     // the loop's steady pan p
  // The volume ramp's gain volume x x + volumeStart x (1 - x) instead of v.
  bool rampVolume = false;
  int32_t rampEnd = 0;  // the ramp's end volume
  // The gliding advance (stepStart x (1 - x) + step x x) x direction instead
  // of the plain direction x stepStart.
  bool glide = false;
  const BlockFractions* fractions = nullptr;  // for ramps and glides
  bool advanceOnEnd = false;  // the hold loop advances in the frame the sample ends
};

// True when the track's next frame may go on the fast path: it sounds, its
// position is at least 1, and it advances plainly (or glides, when `glide`,
// without a note vibrato). The frame counters (start delay, timers, restarts)
// are the caller's test.
inline bool RunsFast(const TrackState& r, bool glide) {
  if (r.sample == 0 || !r.audible || r.noteVibrato != 0 || !(r.position.value() >= 1.0)) return false;
  return glide || (r.advancing && !r.arpeggio);
}

// Mixes frames first, first + 1, ... as long as the voice stays on the fast
// path; returns the first frame it did not mix (`end` when it mixed them
// all). The track's position (and `sample`, when the sample ended) are left
// as the frame-by-frame loop would leave them.
int32_t MixVoiceRun(const VoiceRun&, int32_t first, int32_t end);

}  // namespace kmx2
