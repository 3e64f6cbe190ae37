#include "mixer/track_mixing.h"

#include <algorithm>

#include "mixer/level_ramp.h"
#include "mixer/level_vibratos.h"
#include "mixer/mixer_state.h"
#include "mixer/mix_arithmetic.h"
#include "mixer/sample_fetch.h"
#include "mixer/voice_span.h"
#include "sequencer/effect_codes.h"
#include "sequencer/frame_timers.h"
#include "sequencer/position_advance.h"

namespace kmx2 {
namespace {

enum class Loop { kSteady, kVolumeRamp, kPanRamp, kVolumeVibrato, kPanVibrato };

// The oscillator of a vibrato loop, for a frame that adds nothing (the pan
// vibrato runs only in stereo); no other loop has one.
template <Loop kLoop>
void StepOscillator(TrackState& r, bool stereo) {
  if constexpr (kLoop == Loop::kVolumeVibrato) VolumeVibrato(r).Frame();
  if constexpr (kLoop == Loop::kPanVibrato) {
    if (stereo) PanVibrato(r).Frame();
  }
}
// The same for `count` such frames at once.
template <Loop kLoop>
void SkipOscillator(TrackState& r, bool stereo, int32_t count) {
  if constexpr (kLoop == Loop::kVolumeVibrato) VolumeVibrato(r).Skip(count);
  if constexpr (kLoop == Loop::kPanVibrato) {
    if (stereo) PanVibrato(r).Skip(count);
  }
}

VoiceSpan MakeVoiceSpan(TrackState& r, const VoiceSetup& setup, const VoiceTarget& out, int32_t v, int32_t p) {
  VoiceSpan span;
  span.track = &r;
  span.song = setup.context.song;
  span.window = out.window;
  span.left = out.left;
  span.right = out.right;
  span.stereo = setup.stereo;
  span.interpolationOn = setup.interpolationOn;
  span.volume = v;
  span.pan = p;
  span.fractions = setup.fractions;
  span.context = &setup.context;
  span.kernels = setup.kernels;
  return span;
}

// The fast path needs the block's fractions for a ramp or a glide.
bool HasFractions(const VoiceSetup& setup) {
  return setup.fractions != nullptr && setup.fractions->blockLength == setup.context.blockLength;
}

// One frame of a track the plain way, with the 6-byte operations: the
// timers, the restart, the start delay, the fetch, the oscillator of a
// vibrato loop, the addition as the loop prescribes and the advance. v and p
// are the block's steady volume and pan.
template <Loop kLoop>
void MixPlainFrame(TrackState& r, const VoiceSetup& setup, const VoiceTarget& out, int32_t v, int32_t p, int32_t i) {
  const VoiceContext& c = setup.context;
  const bool stereo = setup.stereo;
  UpdateTimers(r);
  if (r.retrigger) UpdateRetrigger(r);
  if (r.startDelay > 0) {
    --r.startDelay;
    StepOscillator<kLoop>(r, stereo);
    return;
  }
  const int32_t s = FetchSample(r, *c.song, *out.window, setup.interpolationOn);
  if constexpr (kLoop == Loop::kVolumeVibrato) {
    const Real48 g = VolumeVibrato(r).Frame();
    if (r.sample == 0) return;
    AddWithVolumeGain(out.left, out.right, stereo, i, s, p, g);
  } else if constexpr (kLoop == Loop::kPanVibrato) {
    if (stereo) {
      const Real48 q = PanVibrato(r).Frame();
      if (r.sample == 0) return;
      AddWithPan(out.left, out.right, stereo, i, s, q, v);
    } else {
      if (r.sample == 0) return;
      AddSteady(out.left, out.right, stereo, i, s, p, v);
    }
  } else {
    if (r.sample == 0) return;
    if constexpr (kLoop == Loop::kSteady) {
      AddSteady(out.left, out.right, stereo, i, s, p, v);
    } else {
      const Real48 x = Real48(i) / Real48(c.blockLength);
      const Real48 rest = Real48(1) - x;
      if constexpr (kLoop == Loop::kVolumeRamp) {
        const Real48 g = LevelRamp::OfVolume(r).At(x, rest);
        AddWithVolumeGain(out.left, out.right, stereo, i, s, p, g);
      } else {
        if (stereo) {
          const Real48 q = LevelRamp::OfPan(r).At(x, rest);
          AddWithPan(out.left, out.right, stereo, i, s, q, v);
        } else {
          AddSteady(out.left, out.right, stereo, i, s, p, v);
        }
      }
    }
  }
  if (r.glide) {
    AdvanceGlide(r, c, i);
  } else {
    AdvancePosition(r, c);
  }
}

// The frame loop shared by the five loops; the loop kind picks the gain:
// the spans between the track's events go to the fast path, the event
// frames (and what the fast path cannot take) to MixPlainFrame.
template <Loop kLoop>
void MixLoop(TrackState& r, const VoiceSetup& setup, const VoiceTarget& out) {
  const VoiceContext& c = setup.context;
  const bool stereo = setup.stereo;
  const int32_t v = r.volumeStart;
  const int32_t p = r.panStart;
  VoiceSpan fast = MakeVoiceSpan(r, setup, out, v, p);
  using Level = VoiceSpan::Level;
  // In mono the pan plays no part: the pan loops add the steady way.
  switch (kLoop) {
    case Loop::kSteady: fast.level = Level::kSteady; break;
    case Loop::kVolumeRamp: fast.level = Level::kVolumeRamp; break;
    case Loop::kPanRamp: fast.level = stereo ? Level::kPanRamp : Level::kSteady; break;
    case Loop::kVolumeVibrato: fast.level = Level::kVolumeVibrato; break;
    case Loop::kPanVibrato: fast.level = stereo ? Level::kPanVibrato : Level::kSteady; break;
  }
  fast.rampEnd = kLoop == Loop::kPanRamp ? r.pan : r.volume;
  // A note vibrato takes the place of the gliding advance.
  fast.glide = r.glide && !NoteVibrato::On(r);
  fast.gliding = r.glide;
  // Ramps and glides need the block's fractions; the steady plain voice does not.
  const bool ramp = fast.level == Level::kVolumeRamp || fast.level == Level::kPanRamp;
  const bool fastAdvance = (!ramp && !fast.glide) || HasFractions(setup);
  // The vibratos' oscillators are worked out ahead of the frames.
  const auto levelsWithinLimits = [&] {
    if (fast.level == Level::kVolumeVibrato) return VolumeVibrato(r).WithinLimits();
    if (fast.level == Level::kPanVibrato) return PanVibrato(r).WithinLimits();
    return true;
  };
  // The frames between the track's events: each span is mixed in one go
  // (its counters dropped at once), the event frame the plain way.
  for (int32_t i = 0; i < c.blockLength;) {
    if (r.sample == 0) break;  // an ended sample stays silent for the rest of the block
    const int32_t span = FramesUntilNextEvent(r, c.blockLength - i);
    int32_t done = 0;  // frames of the span taken, their timers included
    if (span > 0) {
      if (r.startDelay > 0) {
        // Frames that only count the delay down (and move a vibrato loop's oscillator).
        done = std::min(span, r.startDelay);
        r.startDelay -= done;
        SkipOscillator<kLoop>(r, stereo, done);
      } else if (!r.audible) {
        // A muted phase of the gate: nothing is fetched or added; the
        // position and the oscillators move on (each on its own: neither
        // touches what the other moves).
        done = span;
        SkipOscillator<kLoop>(r, stereo, done);
        for (int32_t k = 0; k < done; ++k) {
          if (r.glide) {
            AdvanceGlide(r, c, i + k);
          } else {
            AdvancePosition(r, c);
          }
        }
      } else if (fastAdvance && RunsFast(r, c, r.glide) && levelsWithinLimits()) {
        const int32_t next = MixVoiceSpan(fast, i, i + span);
        done = next - i;
        if (r.sample == 0) {
          // The frame in which the sample ended ran its timers and the oscillator too.
          StepOscillator<kLoop>(r, stereo);
          ++done;
        }
      }
    }
    if (done > 0) {
      CountDownTimers(r, done);
      i += done;
    } else {
      MixPlainFrame<kLoop>(r, setup, out, v, p, i);
      ++i;
    }
  }
}

}  // namespace

VoiceSetup MakeVoiceSetup(const MixParts& parts, int track) {
  VoiceSetup setup;
  setup.context.song = &parts.song;
  setup.context.sampleRate = Real48(parts.options.sampleRate);
  setup.context.rateDiv80 = parts.options.rateDiv80;
  setup.context.blockLength = parts.blockLength;
  setup.stereo = parts.options.stereo;
  setup.interpolationOn = track >= 1 && track <= 32 ? parts.options.interpolationOn[track - 1] : true;
  setup.fractions = &parts.mixer.fractions;
  setup.kernels = parts.mixer.kernels;
  return setup;
}

void MixVoice(TrackState& r, const VoiceSetup& setup, const VoiceTarget& out) {
  r.glide = Glide::On(r);
  r.volumeRamp = LevelRamp::VolumeOn(r);
  r.panRamp = LevelRamp::PanOn(r);
  // First match wins: a volume ramp over a pan ramp, both over the vibratos;
  // the chosen loop takes the other quantity as steady.
  if (r.volumeRamp) {
    MixLoop<Loop::kVolumeRamp>(r, setup, out);
  } else if (r.panRamp) {
    MixLoop<Loop::kPanRamp>(r, setup, out);
  } else if (VolumeVibrato::On(r)) {
    MixLoop<Loop::kVolumeVibrato>(r, setup, out);
  } else if (PanVibrato::On(r)) {
    MixLoop<Loop::kPanVibrato>(r, setup, out);
  } else {
    MixLoop<Loop::kSteady>(r, setup, out);
  }
}

void HoldVoice(TrackState& r, const VoiceSetup& setup, const VoiceTarget& out) {
  const VoiceContext& c = setup.context;
  const int32_t v = r.volume;
  const int32_t p = r.pan;
  VoiceSpan fast = MakeVoiceSpan(r, setup, out, v, p);
  fast.advanceOnEnd = true;
  for (int32_t i = 0; i < c.blockLength; ++i) {
    if (r.sample == 0) continue;
    if (RunsFast(r, c, false)) {
      const int32_t next = MixVoiceSpan(fast, i, c.blockLength);
      if (next >= c.blockLength) break;
      if (next > i) {
        i = next - 1;
        continue;
      }
    }
    const int32_t s = FetchSample(r, *c.song, *out.window, setup.interpolationOn);
    AddSteady(out.left, out.right, setup.stereo, i, s, p, v);
    AdvancePosition(r, c);
  }
}

void PrepareFractionsFor(BlockFractions& fractions, const TrackStates& states, int32_t blockLength,
                         const uint8_t* tracks, int count) {
  for (int k = 0; k < count; ++k) {
    const TrackState& r = states[tracks[k]];
    if (LevelRamp::VolumeOn(r) || LevelRamp::PanOn(r) || Glide::On(r)) {
      PrepareBlockFractions(fractions, blockLength);
      return;
    }
  }
}

}  // namespace kmx2
