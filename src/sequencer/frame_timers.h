#pragma once
// Per-frame countdowns, run by the mixing loops before a frame is fetched:
// note cut, note pause, volume gate, periodic restart. A phase whose counter
// starts at n lasts n + 1 frames: n frames of counting down and the frame in
// which the counter is found at 0 and the phase switches.
#include <algorithm>
#include <cstdint>

#include "common/real48.h"
#include "sequencer/track_state.h"

namespace kmx2 {

inline void UpdateTimers(TrackState& r) {
  if (r.cutting && r.cutCount > 0) {
    if (--r.cutCount == 0) {
      r.stepStart = r.step = r.noteStart = r.note = Real48();
      r.advancing = false;
    }
  }
  // Each phase switch is one if/else: the frame that ends a play phase does
  // not already count down the pause.
  if (r.pausing) {
    if (r.advancing) {
      if (r.playCount > 0) {
        --r.playCount;
      } else {
        r.playCount = r.playLength;
        r.advancing = false;
      }
    } else {
      if (r.pauseCount > 0) {
        --r.pauseCount;
      } else {
        r.pauseCount = r.pauseLength;
        r.advancing = true;
      }
    }
  }
  if (r.gating) {
    if (r.audible) {
      if (r.soundCount > 0) {
        --r.soundCount;
      } else {
        r.soundCount = r.soundLength;
        r.audible = false;
      }
    } else {
      if (r.muteCount > 0) {
        --r.muteCount;
      } else {
        r.muteCount = r.muteLength;
        r.audible = true;
      }
    }
  }
}

// Of the next `frames` frames, how many in a row (from the next one on) only
// count the track's counters down: the cut, the play or pause phase, the
// gate's sound or mute phase and the restart neither switch nor fire in
// them. The frame after them is the next event (or the end).
inline int32_t FramesUntilNextEvent(const TrackState& r, int32_t frames) {
  int32_t n = frames;
  if (r.cutting && r.cutCount > 0) n = std::min(n, r.cutCount - 1);
  if (r.pausing) n = std::min(n, r.advancing ? r.playCount : r.pauseCount);
  if (r.gating) n = std::min(n, r.audible ? r.soundCount : r.muteCount);
  if (r.retrigger) n = std::min(n, r.retriggerCount);
  return std::max(n, 0);
}

// UpdateTimers and UpdateRetrigger of `frames` frames, at most
// FramesUntilNextEvent of them: each running counter drops by that many.
inline void CountDownTimers(TrackState& r, int32_t frames) {
  if (r.cutting && r.cutCount > 0) r.cutCount -= frames;
  if (r.pausing) (r.advancing ? r.playCount : r.pauseCount) -= frames;
  if (r.gating) (r.audible ? r.soundCount : r.muteCount) -= frames;
  if (r.retrigger) r.retriggerCount -= frames;
}

// Restarts the sample at frame retriggerLength of the row and then every
// retriggerLength + 1 frames; direction, sample and volume stay.
inline void UpdateRetrigger(TrackState& r) {
  if (r.retriggerCount > 0) {
    --r.retriggerCount;
  } else {
    r.retriggerCount = r.retriggerLength;
    r.position = Real48();
  }
}

}  // namespace kmx2
