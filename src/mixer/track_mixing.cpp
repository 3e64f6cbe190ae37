#include "mixer/track_mixing.h"

#include <algorithm>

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

const Real48 kQuarter = Real48::FromExact(0.25);

// Volume-vibrato oscillator: the gain of this frame; keeps Trunc of it in `volume`.
Real48 StepVolumeVibrato(TrackState& r) {
  const Real48 x = r.volumePhase + kQuarter;
  Real48 w;
  switch (r.volumeVibrato) {
    case kSineWave: w = Sin(x * Real48(2) * kPi); break;
    case kRampWave: w = RampWave(x); break;
    case kSquareWave: w = SquareWave(x); break;
    default: break;  // no other shape is ever set up
  }
  Real48 g = Real48(r.volumeBase) + (w - Real48(1)) * r.volumeDepth;
  // The vibrato tops out at 254, like every volume an effect sets.
  if (g < Real48()) g = Real48();
  if (g > Real48(254)) g = Real48(254);
  r.volume = static_cast<uint8_t>(Trunc(g));
  r.volumePhase = r.volumePhase + r.volumePhaseStep;
  return g;
}

// Pan-vibrato oscillator: the pan of this frame; keeps Trunc of it in `pan`.
Real48 StepPanVibrato(TrackState& r) {
  const Real48 w = Sin(r.panPhase * Real48(2) * kPi);
  Real48 q = Real48(r.panCentre) + w * r.panDepth;
  if (q < Real48()) q = Real48();
  if (q > Real48(255)) q = Real48(255);
  r.pan = static_cast<uint8_t>(Trunc(q));
  r.panPhase = r.panPhase + r.panPhaseStep;
  return q;
}

// The oscillator of a vibrato loop, for a frame that adds nothing (the pan
// vibrato runs only in stereo); no other loop has one.
template <Loop kLoop>
void StepOscillator(TrackState& r, bool stereo) {
  if constexpr (kLoop == Loop::kVolumeVibrato) StepVolumeVibrato(r);
  if constexpr (kLoop == Loop::kPanVibrato) {
    if (stereo) StepPanVibrato(r);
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
  return span;
}

// The fast path needs the block's fractions for a ramp or a glide.
bool HasFractions(const VoiceSetup& setup) {
  return setup.fractions != nullptr && setup.fractions->blockLength == setup.context.blockLength;
}

// The frame loop shared by the five loops; the loop kind picks the gain.
template <Loop kLoop>
void MixLoop(TrackState& r, const VoiceSetup& setup, const VoiceTarget& out) {
  const VoiceContext& c = setup.context;
  const SongModel& song = *c.song;
  const bool stereo = setup.stereo;
  const int32_t v = r.volumeStart;
  const int32_t p = r.panStart;
  const Real48 blockLength(c.blockLength);
  constexpr bool kFast = kLoop == Loop::kSteady || kLoop == Loop::kVolumeRamp;
  VoiceSpan fast;
  bool fastAdvance = false;
  if constexpr (kFast) {
    fast = MakeVoiceSpan(r, setup, out, v, p);
    fast.rampVolume = kLoop == Loop::kVolumeRamp;
    fast.rampEnd = r.volume;
    // A note vibrato takes the place of the gliding advance.
    fast.glide = r.glide && r.noteVibrato == 0;
    // Ramps and glides need the block's fractions; the steady plain voice does not.
    fastAdvance = (!fast.rampVolume && !fast.glide) || HasFractions(setup);
  }
  // One frame the plain way: the timers, the restart, the start delay, the
  // fetch, the oscillator of a vibrato loop, the addition and the advance.
  const auto plainFrame = [&](int32_t i) {
    UpdateTimers(r);
    if (r.retrigger) UpdateRetrigger(r);
    if (r.startDelay > 0) {
      --r.startDelay;
      if constexpr (kLoop == Loop::kVolumeVibrato) StepVolumeVibrato(r);
      if constexpr (kLoop == Loop::kPanVibrato) {
        if (stereo) StepPanVibrato(r);
      }
      return;
    }
    const int32_t s = FetchSample(r, song, *out.window, setup.interpolationOn);
    if constexpr (kLoop == Loop::kVolumeVibrato) {
      const Real48 g = StepVolumeVibrato(r);
      if (r.sample == 0) return;
      AddWithVolumeGain(out.left, out.right, stereo, i, s, p, g);
    } else if constexpr (kLoop == Loop::kPanVibrato) {
      if (stereo) {
        const Real48 q = StepPanVibrato(r);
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
        const Real48 x = Real48(i) / blockLength;
        const Real48 rest = Real48(1) - x;
        if constexpr (kLoop == Loop::kVolumeRamp) {
          const Real48 g = Real48(r.volume) * x + Real48(r.volumeStart) * rest;
          AddWithVolumeGain(out.left, out.right, stereo, i, s, p, g);
        } else {
          if (stereo) {
            const Real48 q = Real48(r.pan) * x + Real48(r.panStart) * rest;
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
        for (int32_t k = 0; k < done; ++k) StepOscillator<kLoop>(r, stereo);
      } else if (!r.audible) {
        // A muted phase of the gate: nothing is fetched or added; the
        // position and the oscillators move on.
        done = span;
        for (int32_t k = 0; k < done; ++k) {
          StepOscillator<kLoop>(r, stereo);
          if (r.glide) {
            AdvanceGlide(r, c, i + k);
          } else {
            AdvancePosition(r, c);
          }
        }
      } else if constexpr (kFast) {
        if (fastAdvance && RunsFast(r, c, r.glide)) {
          const int32_t next = MixVoiceSpan(fast, i, i + span);
          // The frame in which the sample ended ran its timers too.
          done = next - i + (r.sample == 0 ? 1 : 0);
        }
      }
    }
    if (done > 0) {
      CountDownTimers(r, done);
      i += done;
    } else {
      plainFrame(i);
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
  return setup;
}

void MixVoice(TrackState& r, const VoiceSetup& setup, const VoiceTarget& out) {
  r.glide = r.noteStart != r.note;
  r.volumeRamp = r.volumeStart != r.volume;
  r.panRamp = r.panStart != r.pan;
  // First match wins: a volume ramp over a pan ramp, both over the vibratos;
  // the chosen loop takes the other quantity as steady.
  if (r.volumeRamp) {
    MixLoop<Loop::kVolumeRamp>(r, setup, out);
  } else if (r.panRamp) {
    MixLoop<Loop::kPanRamp>(r, setup, out);
  } else if (r.volumeVibrato > 0) {
    MixLoop<Loop::kVolumeVibrato>(r, setup, out);
  } else if (r.panVibrato) {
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
    if (r.volumeStart != r.volume || r.noteStart != r.note) {
      PrepareBlockFractions(fractions, blockLength);
      return;
    }
  }
}

}  // namespace kmx2
