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
#include "mixer/block_fractions.h"
#include "mixer/mixer_kernels.h"
#include "module/module_window.h"
#include "module/song_model.h"
#include "sequencer/arpeggio.h"
#include "sequencer/note_vibrato.h"
#include "sequencer/track_state.h"
#include "sequencer/voice_context.h"

namespace kmx2 {

struct VoiceSpan {
  TrackState* track = nullptr;
  const SongModel* song = nullptr;
  ModuleWindow* window = nullptr;
  int32_t* left = nullptr;
  int32_t* right = nullptr;
  bool stereo = true;
  bool interpolationOn = true;
  int32_t volume = 0;  // the loop's steady volume v (and the ramp's start)
  int32_t pan = 0;     // the loop's steady pan p
  // The frame's gain or pan instead of v or p: the volume ramp's gain volume
  // x x + volumeStart x (1 - x), the pan ramp's pan pan x x + panStart x
  // (1 - x), or the oscillator of the volume or the pan vibrato (which the
  // span moves on frame by frame). The pan ones only in stereo.
  enum class Level : uint8_t { kSteady, kVolumeRamp, kPanRamp, kVolumeVibrato, kPanVibrato };
  Level level = Level::kSteady;
  int32_t rampEnd = 0;  // the ramp's end volume or pan
  // The gliding advance (stepStart x (1 - x) + step x x) x direction instead
  // of the plain direction x stepStart.
  bool glide = false;
  // The track glides toward a note (with or without a note vibrato): its
  // position moves on in a note pause too.
  bool gliding = false;
  const BlockFractions* fractions = nullptr;  // for ramps and glides
  const VoiceContext* context = nullptr;      // for the note vibrato and the arpeggio
  bool advanceOnEnd = false;  // the hold loop advances in the frame the sample ends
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
// all). The track's position (and `sample`, when the sample ended) are left
// as the frame-by-frame loop would leave them. Runs on the span's kernels.
int32_t MixVoiceSpan(const VoiceSpan&, int32_t first, int32_t end);

}  // namespace kmx2
