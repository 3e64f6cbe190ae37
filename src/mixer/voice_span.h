#pragma once
// The renderer's common cases, made fast: stretches of frames of one voice
// in which no effect counts frames, with a steady or ramping volume and a
// plain, gliding, vibrating or arpeggio advance. It gives exactly the values of the frame-by-frame
// loops (fetch, gains, advance), only without paying for the 6-byte
// rounding where the result is known to be exact or far from a rounding
// boundary.
#include <cmath>
#include <cstdint>

#include "common/real48.h"
#include "mixer/mixer_kernels.h"
#include "module/module_window.h"
#include "module/song_model.h"
#include "sequencer/arpeggio.h"
#include "sequencer/block_fractions.h"
#include "sequencer/note_vibrato.h"
#include "sequencer/track_state.h"
#include "sequencer/voice_context.h"

namespace kmx2 {

// One voice's stretch of frames for the fast renderer, in the four parts it
// works from: the sample it reads, how its position moves, how loud each
// frame is on each side, and where the sums go.
struct VoiceSpan {
  // The sample read along the voice's position: the track holds the sample,
  // its position and loop, and the state of its modulations.
  struct Sample {
    TrackState* track = nullptr;
    const SongModel* song = nullptr;
    ModuleWindow* window = nullptr;
    bool interpolationOn = true;
  };
  // How the position moves: the plain step, the steps of a note vibrato or
  // an arpeggio (worked out ahead from the context), or the gliding advance
  // (stepStart x (1 - x) + step x x) x direction from the block's fractions.
  struct Pitch {
    bool glide = false;  // the gliding advance (a note vibrato takes its place)
    // The track glides toward a note (with or without a note vibrato): its
    // position moves on in a note pause too.
    bool gliding = false;
    const VoiceContext* context = nullptr;
    const BlockFractions* fractions = nullptr;  // for the glide
  };
  // The frame's gain or pan: steady v and p, the volume ramp's gain
  // volume x x + volumeStart x (1 - x), the pan ramp's pan
  // pan x x + panStart x (1 - x), or the oscillator of the volume or the
  // pan vibrato (which the span moves on frame by frame). The pan ones only
  // in stereo.
  struct Level {
    enum class Kind : uint8_t { kSteady, kVolumeRamp, kPanRamp, kVolumeVibrato, kPanVibrato };
    Kind kind = Kind::kSteady;
    int32_t volume = 0;   // the steady volume v (and the volume ramp's start)
    int32_t pan = 0;      // the steady pan p (and the pan ramp's start)
    int32_t rampEnd = 0;  // the ramp's end volume or pan
    const BlockFractions* fractions = nullptr;  // for the ramps
  };
  struct Target {
    int32_t* left = nullptr;
    int32_t* right = nullptr;  // unused in mono
    bool stereo = true;
  };
  Sample sample;
  Pitch pitch;
  Level level;
  Target target;
  const MixerKernels* kernels = &MachineMixerKernels();  // the tier it is mixed on
};

// A track in a note pause or after a note cut that does not glide: its
// position, and with it every frame's value, stands still.
inline bool StandsStill(const TrackState& r, bool glide) { return !glide && !r.advancing; }

// True when the track's next frame may go on the fast path: it sounds, and
// it stands still or its position is at least 1 and moves (or glides, when
// `glide`) by an advance the fast path knows: plain, gliding, note vibrato,
// arpeggio. The frame counters (start delay, timers, restarts) are the
// caller's test.
inline bool RunsFast(const TrackState& r, const VoiceContext& c, bool glide) {
  if (r.sample == 0 || !r.audible) return false;
  if (StandsStill(r, glide)) return true;
  if (!(r.position.value() >= 1.0)) return false;
  // A gliding note with a vibrato takes the vibrato's advance, pause or not.
  if (NoteVibrato::On(r)) return (glide || r.advancing) && NoteVibrato::WithinLimits(r, c);
  if (glide) return true;
  return r.advancing && (!Arpeggio::On(r) || Arpeggio::OneWay(r));
}

// Mixes frames first, first + 1, ... as long as the voice stays on the fast
// path; returns the first frame it did not mix (`end` when it mixed them
// all). The track's position (and `sample`, when the sample ended in the
// frame returned) are left as the frame-by-frame loop would leave them
// before that frame's advance. Runs on the span's kernels.
int32_t MixVoiceSpan(const VoiceSpan&, int32_t first, int32_t end);

}  // namespace kmx2
