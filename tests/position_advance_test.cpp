#include <gtest/gtest.h>

#include <vector>

#include "sequencer/note_effects.h"
#include "sequencer/position_advance.h"
#include "support/sequencer_fixture.h"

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
  }
}

}  // namespace
}  // namespace kmx2::testing
