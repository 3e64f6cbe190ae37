/*
 * Mixes one track, or the fading slots, into 32-bit sums that the caller supplies. MixTrack picks
 * one loop for the whole block; each frame then runs the timers, serves any start delay, fetches a
 * point, scales it and adds it, and last moves the position through Glide or Advance. Everything
 * that must outlive a block sits in the TrackState or DecaySlot, so calls have to follow the order
 * of the blocks. Fetch ends a track by setting its sample to 0, which the track loops test before
 * they mix or move anything.
 */
#pragma once
// The sample fetch, the five mixing loops, the hold loop and the decay mixer
// written the plain way, frame by frame and step by step, with nothing hoisted
// and every real operation a 6-byte one. The mixer's fast paths must give the
// same bytes; tests compare the two over many random states.
#include <cstdint>

#include "common/real48.h"
#include "mixer/sample_decay.h"
#include "module/module_window.h"
#include "module/song_model.h"
#include "sequencer/frame_timers.h"
#include "sequencer/note_step.h"
#include "sequencer/track_state.h"
#include "sequencer/voice_context.h"

namespace kmx2::testing::reference {

// Keeps the low 32 bits, so a sum that is too large wraps instead of being undefined: 2147483648
// becomes -2147483648.
inline int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

inline int32_t Point(const SampleInfo& s, ModuleWindow& window, int64_t n) {
  if (s.sixteenBit) return static_cast<int16_t>(window.ReadWord(Wrap(s.dataPos + 2 * n)));
  return static_cast<int8_t>(window.ReadByte(Wrap(s.dataPos + n)));
}

inline int32_t Fetch(TrackState& r, const SongModel& song, ModuleWindow& window, bool interpolationOn) {
  if (!r.audible) return 0;
  const SampleInfo& s = song.samples[r.sample];
  int64_t a = Trunc(r.position);
  // A whole position needs one point, a fractional one its right neighbour as well: 10.25 gives a
  // = 10 and b = 11, with weights 0.75 and 0.25 further down.
  int64_t b = r.position - Real48(static_cast<int32_t>(a)) != Real48(0) ? a + 1 : a;
  const int64_t a0 = a;
  const int64_t b0 = b;
  const int64_t loopLength = int64_t{s.loopEnd} - s.loopStart;
  if (r.looped && loopLength > 0) {
    // The loop end itself lies outside the loop. With a loop from 100 to 200, a = 199 stays while
    // b = 200 becomes 100, so the last point blends into the first. The position is not folded
    // back here, which is why the weights use a0 and b0.
    if (b >= s.loopEnd) {
      if (a >= s.loopEnd) a = s.loopStart + (a - s.loopEnd) % loopLength;
      if (b >= s.loopEnd) b = s.loopStart + (b - s.loopEnd) % loopLength;
    }
    // Running backwards below point 0 re-enters at the loop's end: with a loop end of 200, -1
    // becomes 199 and -2 becomes 198.
    if (a < 0) a = s.loopEnd - 1 - (-a - 1) % loopLength;
    if (b < 0) b = s.loopEnd - 1 - (-b - 1) % loopLength;
  } else if (a < 0 || b > int64_t{s.length} - 1) {
    // Without a usable loop the track ends as soon as either point is missing. With 100 points,
    // position 99 still sounds, but 99.5 would need point 100 and stops.
    r.sample = 0;
    return 0;
  }
  if (a == b || !interpolationOn) return s.sixteenBit ? Point(s, window, a) : Point(s, window, a) * 256;
  const Real48 wA = Real48(1) - (r.position - Real48::FromExact(static_cast<double>(a0)));
  const Real48 wB = (r.position - Real48::FromExact(static_cast<double>(b0))) + Real48(1);
  const Real48 sum = Real48(Point(s, window, b)) * wB + Real48(Point(s, window, a)) * wA;
  // 8-bit points are brought to 16-bit scale before the truncation, so the fraction survives:
  // points 1 and 2 at a quarter give 1.25, hence 320 and not 256.
  return s.sixteenBit ? Trunc(sum) : Trunc(sum * Real48(256));
}

// The position advances of the mixing loops, each frame in full.
inline Real48 Wave(uint8_t shape, Real48 x) {
  // The phase counts whole cycles, so only its fraction matters, and a negative one is moved up:
  // -0.25 becomes 0.75. Shape 2 then gives -0.5 there, the other shape -1.
  Real48 f = x - Real48(Trunc(x));
  if (f < Real48(0)) f = Real48(1) + f;
  if (shape == 2) return f < Real48::FromExact(0.5) ? f * Real48(2) : -(f - Real48::FromExact(0.5)) * Real48(2);
  return f < Real48::FromExact(0.5) ? Real48(1) : Real48(-1);
}

inline void Vibrato(TrackState& r, const VoiceContext& c) {
  Real48 w;
  if (r.noteVibrato == 1) w = Sin((r.notePhase * Real48(2)) * kPi);
  if (r.noteVibrato == 2 || r.noteVibrato == 3) w = Wave(r.noteVibrato, r.notePhase);
  r.note = w * r.noteDepth + r.noteCentre;
  if (r.note < Real48(1)) {
    r.note = Real48(1);
  } else if (r.note > Real48(108)) {
    r.note = Real48(108);
  }
  // The step comes from the note after it was limited to 1..108, and the phase moves last, so this
  // frame still uses the phase it started with.
  r.step = NoteStep(r.note, c.song->samples[r.sample].frequency, c.sampleRate);
  r.position = Real48(r.direction) * r.step + r.position;
  r.notePhase = r.notePhase + r.notePhaseStep;
}

inline void Advance(TrackState& r, const VoiceContext& c) {
  if (!r.advancing) return;
  if (r.noteVibrato != 0) {
    Vibrato(r, c);
  } else if (r.arpeggio) {
    if (r.arpeggioCount > 0) {
      r.arpeggioCount = r.arpeggioCount - 1;
    } else {
      // The frame that reloads the counter already plays the new phase, so a phase lasts rateDiv80
      // + 1 frames. Of the four phases, 2 and 3 share arpeggioStep2.
      r.arpeggioCount = c.rateDiv80;
      r.arpeggioPhase = r.arpeggioPhase == 3 ? 0 : r.arpeggioPhase + 1;
    }
    const Real48 s = r.arpeggioPhase == 0 ? r.stepStart : r.arpeggioPhase == 1 ? r.arpeggioStep1 : r.arpeggioStep2;
    r.position = Real48(r.direction) * s + r.position;
  } else {
    r.position = Real48(r.direction) * r.stepStart + r.position;
  }
}

inline void Glide(TrackState& r, const VoiceContext& c, uint16_t i) {
  if (r.noteVibrato != 0) {
    Vibrato(r, c);
    return;
  }
  // The weight runs from 0 to just below 1: in a block of 4 frames it is 0, 0.25, 0.5 and 0.75, so
  // the full target step is not reached inside the block.
  const Real48 x = Real48(i) / Real48(c.blockLength);
  r.position = r.position + (r.stepStart * (Real48(1) - x) + r.step * x) * Real48(r.direction);
}

inline void Add(int32_t& sum, int32_t v) { sum = Wrap(int64_t{sum} + v); }
inline int32_t Product(int32_t a, int32_t b, int32_t c) {
  return Wrap(int64_t{Wrap(int64_t{a} * b)} * c);
}

struct Output {
  int32_t* left;
  int32_t* right;
  ModuleWindow* window;
};

inline Real48 VolumeOscillator(TrackState& r) {
  // The quarter cycle puts phase 0 at the sine's peak, where the volume equals its base. From
  // there it only dips: base 200 and depth 20 swing between 200 and 160. The caller mixes with the
  // unrounded result, while the track keeps the truncated one.
  const Real48 x = r.volumePhase + Real48::FromExact(0.25);
  Real48 w;
  if (r.volumeVibrato == 1) w = Sin(x * Real48(2) * kPi);
  if (r.volumeVibrato == 2 || r.volumeVibrato == 3) w = Wave(r.volumeVibrato, x);
  Real48 g = Real48(r.volumeBase) + (w - Real48(1)) * r.volumeDepth;
  if (g < Real48(0)) g = Real48(0);
  if (g > Real48(254)) g = Real48(254);
  r.volume = static_cast<uint8_t>(Trunc(g));
  r.volumePhase = r.volumePhase + r.volumePhaseStep;
  return g;
}

inline Real48 PanOscillator(TrackState& r) {
  const Real48 w = Sin(r.panPhase * Real48(2) * kPi);
  Real48 q = Real48(r.panCentre) + w * r.panDepth;
  if (q < Real48(0)) q = Real48(0);
  if (q > Real48(255)) q = Real48(255);
  r.pan = static_cast<uint8_t>(Trunc(q));
  r.panPhase = r.panPhase + r.panPhaseStep;
  return q;
}

inline void MixTrack(TrackState& r, const VoiceContext& c, bool stereo, bool interpolationOn, const Output& out) {
  r.glide = r.noteStart != r.note;
  r.volumeRamp = r.volumeStart != r.volume;
  r.panRamp = r.panStart != r.pan;
  // One loop is chosen per block, ramps before oscillators and volume before pan. While the volume
  // ramps, a simultaneous pan change is therefore not blended, and the pan stays at panStart.
  enum { kSteady, kVolumeRamp, kPanRamp, kVolumeVibrato, kPanVibrato } loop;
  if (!r.volumeRamp && !r.panRamp && r.volumeVibrato == 0 && !r.panVibrato) {
    loop = kSteady;
  } else if (r.volumeRamp) {
    loop = kVolumeRamp;
  } else if (r.panRamp) {
    loop = kPanRamp;
  } else if (r.volumeVibrato > 0) {
    loop = kVolumeVibrato;
  } else {
    loop = kPanVibrato;
  }
  const int32_t v = r.volumeStart;
  const int32_t p = r.panStart;
  for (uint16_t i = 0; i < c.blockLength; ++i) {
    if (r.sample == 0) continue;
    UpdateTimers(r);
    if (r.retrigger) UpdateRetrigger(r);
    if (r.startDelay > 0) {
      r.startDelay = r.startDelay - 1;
      // The oscillators keep running during the start delay, but the position does not move, so
      // the sample starts at its own beginning with the phase already advanced.
      if (loop == kVolumeVibrato) VolumeOscillator(r);
      if (loop == kPanVibrato && stereo) PanOscillator(r);
      continue;
    }
    const int32_t s = Fetch(r, *c.song, *out.window, interpolationOn);
    Real48 g, q;
    if (loop == kVolumeVibrato) g = VolumeOscillator(r);
    if (loop == kPanVibrato && stereo) q = PanOscillator(r);
    // Fetch may have ended the sample just now. The oscillator has still taken its step for this
    // frame, but nothing is mixed.
    if (r.sample == 0) continue;
    const Real48 x = Real48(i) / Real48(c.blockLength);
    if (loop == kVolumeRamp) g = Real48(r.volume) * x + Real48(r.volumeStart) * (Real48(1) - x);
    if (loop == kPanRamp) q = Real48(r.pan) * x + Real48(r.panStart) * (Real48(1) - x);
    const bool realVolume = loop == kVolumeRamp || loop == kVolumeVibrato;
    const bool realPan = loop == kPanRamp || loop == kPanVibrato;
    if (!stereo) {
      if (realVolume) {
        Add(out.left[i], Trunc(Real48(Wrap(int64_t{s} * 255)) * g / Real48(32)));
      } else {
        Add(out.left[i], Product(s, 255, v) / 32);
      }
    } else if (realVolume) {
      Add(out.left[i], Trunc(Real48(Wrap(int64_t{s} * (255 - p))) * g / Real48(32)));
      Add(out.right[i], Trunc(Real48(Wrap(int64_t{s} * p)) * g / Real48(32)));
    } else if (realPan) {
      Add(out.left[i], Trunc(Real48(s) * (Real48(255) - q) * Real48(v) / Real48(32)));
      Add(out.right[i], Trunc(Real48(s) * q * Real48(v) / Real48(32)));
    } else {
      // The pan splits 255 parts between the sides. With s = 1000, v = 64 and p = 55 the left gets
      // 400000 and the right 110000, together the 510000 of the mono branch.
      Add(out.left[i], Product(s, 255 - p, v) / 32);
      Add(out.right[i], Product(s, p, v) / 32);
    }
    if (r.glide) {
      Glide(r, c, i);
    } else {
      Advance(r, c);
    }
  }
}

// Uses the block's end values of volume and pan throughout and runs no timers, ramps or start
// delay; only the position and what Advance drives move on.
inline void HoldTrack(TrackState& r, const VoiceContext& c, bool stereo, bool interpolationOn, const Output& out) {
  const int32_t v = r.volume;
  const int32_t p = r.pan;
  for (uint16_t i = 0; i < c.blockLength; ++i) {
    if (r.sample == 0) continue;
    const int32_t s = Fetch(r, *c.song, *out.window, interpolationOn);
    if (stereo) {
      Add(out.left[i], Product(s, 255 - p, v) / 32);
      Add(out.right[i], Product(s, p, v) / 32);
    } else {
      Add(out.left[i], Product(s, 255, v) / 32);
    }
    Advance(r, c);
  }
}

// The fades of all active slots for one block; `work` is the borrowed record.
inline void MixDecay(DecayArea& area, TrackState work, int32_t decayLength, int32_t blockLength, bool stereo,
                     bool interpolationOn, const SongModel& song, const Output& out) {
  for (int i = 1; i <= kDecaySlots; ++i) {
    DecaySlot& slot = area.Slot(i);
    if (slot.track == 0) continue;
    work.sample = slot.sample;
    work.looped = slot.looped;
    work.audible = true;
    for (int32_t j = 0; j < blockLength && slot.track > 0; ++j) {
      work.position = slot.position;
      const int32_t s = Fetch(work, song, *out.window, interpolationOn);
      // The gain falls in a straight line: with decayLength 4, volume 200 and 3 frames remaining
      // it is (1 - 1/4) * 200 = 150. Dividing remaining by the length directly could round
      // differently in 6-byte reals. decayLength must not be 0.
      const Real48 g = (Real48(1) - Real48(Wrap(int64_t{decayLength} - slot.remaining)) / Real48(decayLength)) *
                       Real48(slot.volume);
      if (stereo) {
        Add(out.left[j], Trunc(Real48(Wrap(int64_t{s} * (255 - slot.pan))) * g / Real48(32)));
        Add(out.right[j], Trunc(Real48(Wrap(int64_t{s} * slot.pan)) * g / Real48(32)));
      } else {
        Add(out.left[j], Trunc(Real48(Wrap(int64_t{s} * 255)) * g / Real48(32)));
      }
      slot.position = slot.position + slot.step;
      if (slot.remaining > 0) {
        // The slot is freed one frame after the count reaches 0, so a fade covers remaining + 1
        // frames, the last at zero gain.
        slot.remaining = slot.remaining - 1;
      } else {
        slot.track = 0;
      }
    }
  }
}

}  // namespace kmx2::testing::reference
