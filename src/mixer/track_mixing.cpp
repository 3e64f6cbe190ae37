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

// The five ways a row's level moves (VoiceSpan::Level::Kind); the pan ones
// only in stereo, where the pan plays a part.
using RowLevel = VoiceSpan::Level::Kind;

// The oscillator of a vibrato, for a frame that adds nothing; no other
// level has one.
template <RowLevel kLevel>
void StepOscillator(TrackState& r) {
  if constexpr (kLevel == RowLevel::kVolumeVibrato) VolumeVibrato(r).Frame();
  if constexpr (kLevel == RowLevel::kPanVibrato) PanVibrato(r).Frame();
}
// The same for `count` such frames at once.
template <RowLevel kLevel>
void SkipOscillator(TrackState& r, int32_t count) {
  if constexpr (kLevel == RowLevel::kVolumeVibrato) VolumeVibrato(r).Skip(count);
  if constexpr (kLevel == RowLevel::kPanVibrato) PanVibrato(r).Skip(count);
}

// The span of track r for the fast renderer: it reads r's sample through
// the target's window and adds into the target's sums, on the setup's tier.
VoiceSpan SpanOf(TrackState& r, const VoiceSetup& setup, const VoiceTarget& out, const VoiceSpan::Pitch& pitch,
                 const VoiceSpan::Level& level) {
  const VoiceSpan::Sample sample{&r, setup.context.song, out.window, setup.interpolationOn};
  return {sample, pitch, level, {out.left, out.right, setup.stereo}, setup.kernels};
}

// The fast path needs the block's fractions for a ramp or a glide.
bool HasFractions(const VoiceSetup& setup) {
  return setup.fractions != nullptr && setup.fractions->blockLength == setup.context.blockLength;
}

// One frame of a track the plain way, with the 6-byte operations: the
// timers, the restart, the start delay, the fetch, the oscillator of a
// vibrato, the addition as the level prescribes and the advance. v and p
// are the block's steady volume and pan.
template <RowLevel kLevel>
void MixPlainFrame(TrackState& r, const VoiceSetup& setup, const VoiceTarget& out, int32_t v, int32_t p, int32_t i) {
  const VoiceContext& c = setup.context;
  const bool stereo = setup.stereo;
  UpdateTimers(r);
  if (r.retrigger) UpdateRetrigger(r);
  if (r.startDelay > 0) {
    --r.startDelay;
    StepOscillator<kLevel>(r);
    return;
  }
  const int32_t s = FetchSample(r, *c.song, *out.window, setup.interpolationOn);
  // A vibrato's oscillator moves on in the frame in which the sample ends too.
  Real48 swing;
  if constexpr (kLevel == RowLevel::kVolumeVibrato) swing = VolumeVibrato(r).Frame();
  if constexpr (kLevel == RowLevel::kPanVibrato) swing = PanVibrato(r).Frame();
  if (r.sample == 0) return;
  if constexpr (kLevel == RowLevel::kSteady) {
    AddSteady(out.left, out.right, stereo, i, s, p, v);
  } else if constexpr (kLevel == RowLevel::kVolumeVibrato) {
    AddWithVolumeGain(out.left, out.right, stereo, i, s, p, swing);
  } else if constexpr (kLevel == RowLevel::kPanVibrato) {
    AddWithPan(out.left, out.right, stereo, i, s, swing, v);
  } else {
    const Real48 x = Real48(i) / Real48(c.blockLength);
    const Real48 rest = Real48(1) - x;
    if constexpr (kLevel == RowLevel::kVolumeRamp) {
      const Real48 g = LevelRamp::OfVolume(r).At(x, rest);
      AddWithVolumeGain(out.left, out.right, stereo, i, s, p, g);
    } else {
      const Real48 q = LevelRamp::OfPan(r).At(x, rest);
      AddWithPan(out.left, out.right, stereo, i, s, q, v);
    }
  }
  if (r.glide) {
    AdvanceGlide(r, c, i);
  } else {
    AdvancePosition(r, c);
  }
}

// A block's plan for one track, which the driver runs: where the track's
// next event falls, the frames that add nothing (moved on at once), when a
// span may go to the fast renderer and with what, what the frame in which
// the sample ends still does there, the counters a span drops, and the plain
// frame. A row's plan follows the track's events and the level its ramps
// and vibratos pick; a tick-delay block's holds the end values.
template <RowLevel kLevel>
class RowPlan {
 public:
  RowPlan(TrackState& r, const VoiceSetup& setup, const VoiceTarget& out)
      : r_(r), setup_(setup), out_(out), volume_(LevelRamp::OfVolume(r).start), pan_(LevelRamp::OfPan(r).start) {
    // A note vibrato takes the place of the gliding advance.
    const bool glide = r.glide && !NoteVibrato::On(r);
    const int32_t rampEnd = (kLevel == RowLevel::kPanRamp ? LevelRamp::OfPan(r) : LevelRamp::OfVolume(r)).end;
    span_ = SpanOf(r, setup, out, {glide, r.glide, &setup.context, setup.fractions},
                   {kLevel, volume_, pan_, rampEnd, setup.fractions});
    // Ramps and glides need the block's fractions; the steady plain voice does not.
    constexpr bool ramp = kLevel == RowLevel::kVolumeRamp || kLevel == RowLevel::kPanRamp;
    fastAdvance_ = (!ramp && !glide) || HasFractions(setup);
  }
  int32_t FramesBeforeEvent(int32_t frames) const { return FramesUntilNextEvent(r_, frames); }
  int32_t Quiet(int32_t i, int32_t span) {
    if (r_.startDelay > 0) {
      // Frames that only count the delay down (and move a vibrato's oscillator).
      const int32_t done = std::min(span, r_.startDelay);
      r_.startDelay -= done;
      SkipOscillator<kLevel>(r_, done);
      return done;
    }
    if (r_.audible) return 0;
    // A muted phase of the gate: nothing is fetched or added; the position
    // and the oscillators move on (each on its own: neither touches what
    // the other moves).
    SkipOscillator<kLevel>(r_, span);
    for (int32_t k = 0; k < span; ++k) {
      if (r_.glide) {
        AdvanceGlide(r_, setup_.context, i + k);
      } else {
        AdvancePosition(r_, setup_.context);
      }
    }
    return span;
  }
  bool RunsFast() const {
    return fastAdvance_ && kmx2::RunsFast(r_, setup_.context, r_.glide) && LevelsWithinLimits();
  }
  const VoiceSpan& Span() const { return span_; }
  // The frame in which the sample ended ran its timers and the oscillator too.
  void SampleEnded() { StepOscillator<kLevel>(r_); }
  void CountDown(int32_t frames) { CountDownTimers(r_, frames); }
  void PlainFrame(int32_t i) { MixPlainFrame<kLevel>(r_, setup_, out_, volume_, pan_, i); }

 private:
  // The vibratos' oscillators are worked out ahead of the frames.
  bool LevelsWithinLimits() const {
    if constexpr (kLevel == RowLevel::kVolumeVibrato) return VolumeVibrato(r_).WithinLimits();
    if constexpr (kLevel == RowLevel::kPanVibrato) return PanVibrato(r_).WithinLimits();
    return true;
  }

  TrackState& r_;
  const VoiceSetup& setup_;
  const VoiceTarget& out_;
  const int32_t volume_;  // the row's steady volume v and pan p
  const int32_t pan_;
  VoiceSpan span_;
  bool fastAdvance_ = false;
};

// A tick-delay block: the track plays on with its end volume and pan and its
// plain advance; no counter runs (a muted phase of the gate stays muted) and
// no start delay holds it, so the block has no event.
class HoldPlan {
 public:
  HoldPlan(TrackState& r, const VoiceSetup& setup, const VoiceTarget& out)
      : r_(r),
        setup_(setup),
        out_(out),
        volume_(LevelRamp::OfVolume(r).end),
        pan_(LevelRamp::OfPan(r).end),
        span_(SpanOf(r, setup, out, {false, false, &setup.context, setup.fractions},
                     {RowLevel::kSteady, volume_, pan_, 0, setup.fractions})) {}
  static int32_t FramesBeforeEvent(int32_t frames) { return frames; }
  // A muted phase of the gate: its fetches give 0 and add nothing, so the
  // position alone moves on.
  int32_t Quiet(int32_t, int32_t span) {
    if (r_.audible) return 0;
    for (int32_t k = 0; k < span; ++k) AdvancePosition(r_, setup_.context);
    return span;
  }
  bool RunsFast() const { return kmx2::RunsFast(r_, setup_.context, false); }
  const VoiceSpan& Span() const { return span_; }
  // The hold advances the position in the frame in which the sample ended.
  void SampleEnded() { AdvancePosition(r_, setup_.context); }
  static void CountDown(int32_t) {}
  void PlainFrame(int32_t i) {
    const int32_t s = FetchSample(r_, *setup_.context.song, *out_.window, setup_.interpolationOn);
    AddSteady(out_.left, out_.right, setup_.stereo, i, s, pan_, volume_);
    AdvancePosition(r_, setup_.context);
  }

 private:
  TrackState& r_;
  const VoiceSetup& setup_;
  const VoiceTarget& out_;
  const int32_t volume_;
  const int32_t pan_;
  VoiceSpan span_;
};

// The one driver: the block's frames span by span up to the track's next
// event; a span goes to the fast renderer when the plan says it may (its
// counters dropped at once), the event frame, and a frame the fast renderer
// cannot take, is a one-frame plain span.
template <class Plan>
void Drive(TrackState& r, Plan& plan, int32_t blockLength) {
  for (int32_t i = 0; i < blockLength;) {
    if (r.sample == 0) break;  // an ended sample stays silent for the rest of the block
    const int32_t span = plan.FramesBeforeEvent(blockLength - i);
    int32_t done = span > 0 ? plan.Quiet(i, span) : 0;  // frames taken, their timers included
    if (done == 0 && span > 0 && plan.RunsFast()) {
      done = MixVoiceSpan(plan.Span(), i, i + span) - i;
      if (r.sample == 0) {
        plan.SampleEnded();
        ++done;
      }
    }
    if (done > 0) {
      plan.CountDown(done);
      i += done;
    } else {
      plan.PlainFrame(i);
      ++i;
    }
  }
}

template <RowLevel kLevel>
void MixRow(TrackState& r, const VoiceSetup& setup, const VoiceTarget& out) {
  RowPlan<kLevel> plan(r, setup, out);
  Drive(r, plan, setup.context.blockLength);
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
  // the chosen level takes the other quantity as steady. In mono the pan
  // plays no part: a pan ramp or vibrato mixes the steady way (and still
  // wins over a volume vibrato).
  const bool stereo = setup.stereo;
  if (r.volumeRamp) {
    MixRow<RowLevel::kVolumeRamp>(r, setup, out);
  } else if (r.panRamp) {
    stereo ? MixRow<RowLevel::kPanRamp>(r, setup, out) : MixRow<RowLevel::kSteady>(r, setup, out);
  } else if (VolumeVibrato::On(r)) {
    MixRow<RowLevel::kVolumeVibrato>(r, setup, out);
  } else if (PanVibrato::On(r) && stereo) {
    MixRow<RowLevel::kPanVibrato>(r, setup, out);
  } else {
    MixRow<RowLevel::kSteady>(r, setup, out);
  }
}

void HoldVoice(TrackState& r, const VoiceSetup& setup, const VoiceTarget& out) {
  HoldPlan plan(r, setup, out);
  Drive(r, plan, setup.context.blockLength);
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
