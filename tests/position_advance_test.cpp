#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <vector>

#include "mixer/block_fractions.h"
#include "sequencer/glide.h"
#include "sequencer/note_effects.h"
#include "sequencer/position_advance.h"
#include "sequencer/wave_shapes.h"
#include "support/sequencer_fixture.h"
#include "support/wide_vectors_setting.h"

namespace kmx2::testing {
namespace {

class PositionAdvanceTest : public SequencerTest {
 protected:
  // A track playing sample 1 at note n, forward, from position 500.
  TrackState& Playing(double n) {
    TrackState& r = Track();
    r.sample = 1;
    r.direction = 1;
    r.advancing = true;
    r.position = Real48(500);
    r.noteStart = r.note = r.noteCentre = R(n);
    r.stepStart = r.step = StepOf(n);
    return r;
  }
};

TEST_F(PositionAdvanceTest, PlainAdvanceAddsDirectionTimesStepStart) {
  TrackState& r = Playing(37);
  r.step = Real48(99);  // the end step is not used
  const Real48 s = r.stepStart;
  AdvancePosition(r, Context());
  EXPECT_EQ(r.position, s + Real48(500));
  r.direction = -1;
  AdvancePosition(r, Context());
  EXPECT_EQ(r.position, -s + (s + Real48(500)));
  r.advancing = false;  // a pause or a cut holds the position
  const Real48 held = r.position;
  AdvancePosition(r, Context());
  EXPECT_EQ(r.position, held);
}

TEST_F(PositionAdvanceTest, ArpeggioCyclesFourPhasesOfRateDiv80PlusOneFrames) {
  Playing(37);
  ApplyNoteEffect(Track(), Context(), 3, 0x37, 0);
  TrackState& r = Track();
  const Real48 base = StepOf(37), up3 = StepOf(40), up7 = StepOf(44);
  const Real48 stepOfPhase[4] = {base, up3, up7, up7};
  std::vector<std::pair<int, int>> phases;  // (phase, frames)
  for (int frame = 0; frame < 551 + 3 * 552 + 10; ++frame) {
    const Real48 before = r.position;
    AdvancePosition(r, Context());
    ASSERT_LE(r.arpeggioPhase, 3);
    EXPECT_EQ(r.position, stepOfPhase[r.arpeggioPhase] + before) << "frame " << frame;
    if (phases.empty() || phases.back().first != r.arpeggioPhase) phases.push_back({r.arpeggioPhase, 0});
    ++phases.back().second;
  }
  const std::vector<std::pair<int, int>> expected = {{0, 551}, {1, 552}, {2, 552}, {3, 552}, {0, 10}};
  EXPECT_EQ(phases, expected);
  EXPECT_EQ(r.arpeggioPhase, 0);
}

TEST_F(PositionAdvanceTest, VibratoWritesTheEndNoteAndNeverGoesBelowNote1) {
  TrackState& r = Playing(1.5);
  r.noteVibrato = 3;  // square: the note jumps between centre + depth and centre - depth
  r.noteDepth = Real48(2);
  r.notePhase = Real48::FromExact(0.75);
  r.notePhaseStep = Real48::FromExact(0.5);
  AdvancePosition(r, Context());
  EXPECT_EQ(r.note, Real48(1));  // 1.5 - 2 stops at 1.0
  EXPECT_EQ(r.step, StepOf(1));
  EXPECT_EQ(r.position, StepOf(1) + Real48(500));
  EXPECT_EQ(r.notePhase, Real48(1) + Real48::FromExact(0.25));
  AdvancePosition(r, Context());
  EXPECT_EQ(r.note, R(3.5));
  EXPECT_EQ(r.noteStart, R(1.5));  // the row's start note stays

  // Sine: phase 0.25 is the top of the wave.
  TrackState& s = Playing(60);
  s.noteVibrato = 1;
  s.noteDepth = Real48::FromExact(0.125);
  s.notePhase = Real48::FromExact(0.25);
  s.notePhaseStep = Real48();
  AdvancePosition(s, Context());
  EXPECT_NEAR(s.note.value(), 60.125, 1e-11);
}

TEST_F(PositionAdvanceTest, GlideMovesTheStepLinearlyAcrossTheBlock) {
  TrackState& r = Playing(37);
  r.step = StepOf(49);
  run.timing.blockLength = 4;
  r.advancing = false;  // a pause does not hold a gliding position
  r.arpeggio = true;    // nor does an arpeggio sound
  Real48 expected = r.position;
  for (uint16_t i = 0; i < 4; ++i) {
    const Real48 x = Real48(i) / Real48(4);
    expected = expected + (r.stepStart * (Real48(1) - x) + r.step * x) * Real48(1);
    AdvanceGlide(r, Context(), i);
    EXPECT_EQ(r.position, expected) << "frame " << i;
  }
  // Frame 2 of 4 adds the mean of the two steps.
  EXPECT_NEAR((expected - Real48(500)).value(),
              StepOf(37).value() * (1 + 0.75 + 0.5 + 0.25) + StepOf(49).value() * (0.25 + 0.5 + 0.75),
              1e-9);
}

// The steps worked out ahead against the advance frame by frame: each
// frame's addition is the position the advance reaches from 0 (adding to 0
// rounds nothing), and every field but the position as after the frames.
class StepsAheadTest : public PositionAdvanceTest {
 protected:
  double Uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }
  int32_t Int(int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); }
  bool Chance(int percent) { return Int(0, 99) < percent; }

  // One random vibrato: as the effects set it up (depths of eighths, phase
  // steps of a row's part), or anywhere a state may carry it.
  void RandomVibrato(TrackState& r) {
    r.noteVibrato = static_cast<uint8_t>(Chance(5) ? 7 : Int(1, 3));
    r.direction = static_cast<int8_t>(Chance(50) ? 1 : -1);
    // Centres next to both clamps, at whole and half notes, and in between.
    const int centre = Int(0, 3);
    r.noteCentre = centre == 0 ? R(Uniform(-1.0, 3.0)) : centre == 1 ? R(Uniform(105.0, 110.0))
                   : centre == 2 ? Real48(Int(1, 108)) / Real48(Int(1, 2)) : R(Uniform(1.0, 108.0));
    r.noteDepth = Chance(60) ? Real48(Int(1, 16)) / Real48(8) : R(Uniform(-3.0, 20.0));
    const int32_t blockLength = Int(1, 16380);
    r.notePhaseStep = Chance(70) ? (Real48(1) / Real48(Int(1, 16))) / Real48(blockLength)
                      : Chance(50) ? R(Uniform(0.0, 0.7)) : Real48();
    // Phase 0 (a new note), just below a power of two or a half period, far
    // up, next to the bound, and random.
    const int phase = Int(0, 5);
    const double top = std::ldexp(1.0, Int(-3, 29));
    r.notePhase = phase == 0 ? Real48()
                  : phase == 1 ? R(top - Int(0, 40) * r.notePhaseStep.value())
                  : phase == 2 ? R(Int(0, 1000) + 0.5 - Uniform(0.0, 0.01))
                  : phase == 3 ? R(Uniform(0.0, 0x1p20))
                  : phase == 4 ? R(0x1p30 - Uniform(0.0, 1.0))
                               : R(Uniform(0.0, 4.0));
    // A step exactly halfway between two last bits of the phase's binade:
    // each sum's rounding then follows the phase's own last bit.
    if (Chance(5) && r.notePhase > Real48()) {
      const int e = std::ilogb(r.notePhase.value());
      r.notePhaseStep = Real48::FromExact(std::ldexp(2.0 * Int(0, 1000) + 1.0, e - 40));
    }
    // The sample's frequency: every base a song may give.
    run.song.samples[r.sample].frequency = static_cast<uint16_t>(Chance(10) ? Int(0, 3) : Int(1, 65535));
  }

  // Compares StepsAhead, on both paths, with `count` frames of AdvancePosition.
  void ExpectFramesAhead(const TrackState& start, int count) {
    TrackState expected = start;
    std::vector<Real48> frames(count);
    for (int k = 0; k < count; ++k) {
      expected.position = Real48();
      AdvancePosition(expected, Context());
      frames[k] = expected.position;
    }
    for (const InstructionTier tier : TiersOfThisMachine()) {
      TrackState ahead = start;
      std::vector<Real48> steps(count + 1);
      StepsAhead(ahead, Context(), steps.data(), count, tier);
      for (int k = 0; k < count; ++k) {
        ASSERT_EQ(steps[k], frames[k]) << "frame " << k << " of " << count << TierName(tier) << ", shape "
                                       << int{start.noteVibrato} << ", phase " << start.notePhase.value();
      }
      ahead.position = expected.position;
      ASSERT_EQ(DifferingFields(ahead, expected), "") << TierName(tier);
    }
  }

  std::mt19937_64 rng{5150};
};

TEST_F(StepsAheadTest, GlideStepsAreItsFrameRule) {
  // Steps of one sign within the paired bounds (the lanes' case), steps too
  // small or too large for them, steps of two signs, and the directions +1,
  // -1 and the 0 of a damaged state; each frame's step as Glide::Advance
  // adds it to 0.
  struct Case {
    double stepStart, step;
    int8_t direction;
    bool oneWay;
  };
  const Case cases[] = {
      {StepOf(37).value(), StepOf(49).value(), 1, true}, {StepOf(60).value(), StepOf(24).value(), -1, true},
      {1e-30, 3.0, 1, true},                             {0.5, 1e9, -1, true},
      {-0.75, -2.0, 1, true},                            {-1.5, 2.5, 1, false},
      {1.5, -2.5, -1, false},                            {0.0, 0.0, 1, true},
      {2.0, 3.0, 0, true},
  };
  for (const Case& c : cases) {
    // A whole block of two signs reaches both.
    const int32_t length = c.oneWay ? Int(1, 3000) : Int(100, 3000);
    BlockFractions fractions;
    PrepareBlockFractions(fractions, length);
    run.timing.blockLength = static_cast<uint16_t>(length);
    TrackState& r = Track();
    r.stepStart = R(c.stepStart);
    r.step = R(c.step);
    r.direction = c.direction;
    const int32_t first = c.oneWay ? Int(0, length - 1) : 0;
    const int32_t count = length - first;
    std::vector<Real48> steps(count);
    GlideAhead::Of(r).StepsAhead(fractions, first, count, steps.data());
    bool forward = true;
    for (int32_t k = 0; k < count; ++k) {
      r.position = Real48();
      Glide(r).Advance(Context(), first + k);
      ASSERT_EQ(steps[k], r.position) << c.stepStart << " to " << c.step << ", frame " << first + k << " of " << length;
      forward = forward && steps[k].value() >= 0.0;
    }
    EXPECT_EQ(GlideAhead::OneWay(steps.data(), count, forward), c.oneWay) << c.stepStart << " to " << c.step;
  }
}

TEST_F(StepsAheadTest, VibratoStepsAreTheFrameByFrameSteps) {
  for (int k = 0; k < 3000; ++k) {
    TrackState& r = Playing(Uniform(1.0, 108.0));
    r.sample = static_cast<uint8_t>(Int(1, 2));
    RandomVibrato(r);
    ExpectFramesAhead(r, Chance(20) ? Int(0, 9) : Int(10, 300));
  }
}

TEST_F(StepsAheadTest, VibratoStepHalfwayBetweenThePhasesLastBits) {
  // Every sum of such a step is a tie: from an odd last bit it rounds up to
  // an even phase, from an even one it keeps to the even phases. Phases of
  // both parities, runs of frames that stay in the binade and that leave it.
  for (int shape = 1; shape <= 3; ++shape) {
    for (int e : {-6, -1, 0, 3, 12}) {
      for (int odd = 0; odd <= 1; ++odd) {
        for (int32_t m : {0, 1, 6, 1000, 123457}) {
          TrackState& r = Playing(40);
          r.noteVibrato = static_cast<uint8_t>(shape);
          r.noteDepth = Real48(5) / Real48(8);
          const double unit = std::ldexp(1.0, e - 39);
          // Last bits counted from the binade's bottom, or (to leave it) from its top.
          const double bits = 2.0 * Int(1, 1 << 20) + odd;
          r.notePhase = Real48::FromExact(Chance(50) ? std::ldexp(1.0, e) + bits * unit : std::ldexp(1.0, e + 1) - bits * unit);
          r.notePhaseStep = Real48::FromExact((m + 0.5) * unit);
          ExpectFramesAhead(r, 700);
        }
      }
    }
  }
}

// True when the double d = a op b lies halfway between two 6-byte values
// without being exact: there the operator's rounding looks closer.
bool InexactMidpoint(double d, double err) {
  return (std::bit_cast<uint64_t>(d) & 0x1FFF) == 0x1000 && err != 0.0;
}

TEST_F(StepsAheadTest, VibratoNotesOnAMidpoint) {
  // The ramp's value is twice the phase's fraction: phases chosen so that
  // wave x depth, or its sum with the centre, lies on a midpoint (and is not
  // exact), each held for a few frames (no phase step).
  int products = 0, sums = 0;
  while (products < 40 || sums < 40) {
    TrackState& r = Playing(50);
    r.noteVibrato = 2;
    r.direction = 1;
    r.notePhaseStep = Real48();
    r.notePhase = R(Int(0, 9) + Uniform(0.0, 0.49));
    const Real48 w = RampWave(r.notePhase);
    const bool forSum = products >= 40;
    r.noteDepth = forSum ? R(Uniform(0.001, 0.01)) : R(Uniform(0.5, 100.0));
    r.noteCentre = forSum ? R(Uniform(2.0, 100.0)) : R(Uniform(0.0, 8.0));
    const double p = w.value() * r.noteDepth.value();
    const Real48 product = w * r.noteDepth;
    const double sum = product.value() + r.noteCentre.value();
    const double sumError = product.value() - (sum - r.noteCentre.value());  // the centre is the larger
    if (!forSum && InexactMidpoint(p, std::fma(w.value(), r.noteDepth.value(), -p))) {
      ++products;
    } else if (forSum && std::fabs(product.value()) < std::fabs(r.noteCentre.value()) &&
               InexactMidpoint(sum, sumError)) {
      ++sums;
    } else {
      continue;
    }
    ExpectFramesAhead(r, 9);
  }
}

TEST_F(StepsAheadTest, VibratoOutsideItsBoundsIsTakenFrameByFrame) {
  // Only a damaged state gives such a vibrato: negative phases, a phase at
  // the bound, directions other than +-1.
  for (int k = 0; k < 300; ++k) {
    TrackState& r = Playing(60);
    RandomVibrato(r);
    switch (k % 3) {
      case 0: r.notePhase = R(-Uniform(0.0, 3.0)); break;
      case 1: r.notePhase = Real48::FromExact(0x1p30); break;
      default: r.direction = static_cast<int8_t>(Int(2, 5)); break;
    }
    ExpectFramesAhead(r, Int(1, 200));
  }
}

TEST_F(StepsAheadTest, ArpeggioStepsAreTheFrameByFrameSteps) {
  for (int k = 0; k < 2000; ++k) {
    TrackState& r = Playing(Uniform(1.0, 100.0));
    r.arpeggio = true;
    r.direction = static_cast<int8_t>(Chance(10) ? 3 : Chance(50) ? 1 : -1);
    r.arpeggioStep1 = R(Uniform(0.0, 4.0));
    r.arpeggioStep2 = R(Uniform(0.0, 4.0));
    run.settings.rateDiv80 = Chance(30) ? Int(0, 3) : Int(100, 600);
    r.arpeggioCount = Chance(5) ? Int(-3, -1) : Int(0, run.settings.rateDiv80 + 1);
    r.arpeggioPhase = static_cast<uint8_t>(Chance(5) ? Int(4, 255) : Int(0, 3));
    ExpectFramesAhead(r, Int(0, 1500));
  }
}

TEST_F(StepsAheadTest, KeptStepsAreThoseOfTheFramesPlayed) {
  // A chunk worked out ahead of which only the first frames played (the
  // sample ended, the span stopped): the advance's fields as after those
  // frames one by one; the fields it does not own stay as the mixer left them.
  for (int k = 0; k < 1500; ++k) {
    TrackState& r = Playing(Uniform(1.0, 100.0));
    if (k % 2 == 0) {
      RandomVibrato(r);
    } else {
      r.arpeggio = true;
      r.arpeggioStep1 = R(Uniform(0.0, 4.0));
      r.arpeggioStep2 = R(Uniform(0.0, 4.0));
      run.settings.rateDiv80 = Int(0, 300);
      r.arpeggioCount = Int(0, run.settings.rateDiv80 + 1);
    }
    const TrackState start = r;
    const int count = Int(1, 300), played = Int(0, count);
    TrackState expected = start;
    for (int f = 0; f < played; ++f) AdvancePosition(expected, Context());
    for (const InstructionTier tier : TiersOfThisMachine()) {
      TrackState ahead = start;
      std::vector<Real48> steps(count + 1);
      StepsAhead(ahead, Context(), steps.data(), count, tier);
      ahead.position = expected.position;  // moved by the mixer, not by these
      ahead.volume = static_cast<uint8_t>(start.volume + 1);
      KeepStepsAhead(ahead, start, Context(), steps.data(), played, tier);
      ASSERT_EQ(ahead.volume, static_cast<uint8_t>(start.volume + 1));
      ahead.volume = start.volume;
      ASSERT_EQ(DifferingFields(ahead, expected), "") << played << " of " << count << TierName(tier);
    }
  }
}

TEST(Waves, RampAndSquareFollowTheFractionOfThePeriod) {
  struct Case {
    double x, ramp, square;
  };
  const Case cases[] = {
      {0.0, 0.0, 1.0},    {0.25, 0.5, 1.0},  {0.5, -0.0, -1.0}, {0.75, -0.5, -1.0},
      {-0.25, -0.5, -1.0}, {3.25, 0.5, 1.0},  {-1.75, 0.5, 1.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RampWave(R(c.x)).value(), c.ramp) << "x = " << c.x;
    EXPECT_EQ(SquareWave(R(c.x)).value(), c.square) << "x = " << c.x;
    // The forms worked out ahead give the same values (a zero's sign aside).
    EXPECT_EQ(FastRampWave(R(c.x)).value(), c.ramp) << "x = " << c.x;
    EXPECT_EQ(FastSquareWave(R(c.x)).value(), c.square) << "x = " << c.x;
  }
}

}  // namespace
}  // namespace kmx2::testing
