/*
 * Checks how an instrument column effect changes a track's state at the start of a row, and how a
 * looped position is folded back into its loop. Two tests are tables: each case builds a complete
 * track state, makes one direct call and compares the outcome with values worked out by hand. The
 * remaining test goes through the row interpreter instead, so that the choice of track is covered
 * too. All of them work on the run and song the fixture provides.
 */
#include <gtest/gtest.h>

#include <functional>

#include "sequencer/fold_position.h"
#include "sequencer/instrument_effects.h"
#include "sequencer/row_interpretation.h"
#include "support/sequencer_fixture.h"

namespace kmx2::testing {
namespace {

using Change = std::function<void(TrackState&)>;

// The two changes run one after the other on the same state, so a case names only the fields that
// differ from the common start. noteEnded stands apart because the effect reports it through its
// own argument, not in the track; the cases of effects 1 and 3 expect it set.
struct InstrumentCase {
  const char* name;
  uint8_t effect, parameter;
  Change before;    // on top of a looped sample 1 playing forward at 1234.75
  Change expected;  // what the effect changes (retrigger is cleared by every effect)
  bool noteEnded = false;
};

class InstrumentEffectTest : public SequencerTest {};

TEST_F(InstrumentEffectTest, EachEffectSetsUpItsRow) {
  // A change that does nothing, rather than an empty std::function, because the loop calls both
  // changes of every case and calling an empty one throws.
  const Change none = [](TrackState&) {};
  // Delays and retriggers expect (parameter + 1) * 5513 div 256 frames: 127 gives 128 * 5513 / 256
  // = 2756.5, cut to 2756, and 0 gives 21. Effects 6 to 9 expect parameter * 256 plus 0, 64K, 128K
  // or 192K: effect 8 with 2 gives 131072 + 512 = 131584.
  const InstrumentCase cases[] = {
      {"0 does nothing", 0, 0x55, none, none},
      {"11 and above do nothing", 11, 0x55, none, none},
      {"255 does nothing", 255, 0xFF, none, none},
      {"1 stops the sample", 1, 0, none, [](TrackState& r) { r.sample = 0; }, true},
      {"2 folds a looped position into the loop and stops the loop", 2, 0, none,
       [](TrackState& r) { r.position = R(134.75); r.looped = false; }},
      {"2 on a position inside the loop keeps it", 2, 0,
       [](TrackState& r) { r.position = R(150.5); },
       [](TrackState& r) { r.looped = false; }},
      {"2 with the loop flag set but no sample cannot fold", 2, 0,
       [](TrackState& r) { r.sample = 0; },
       [](TrackState& r) { r.looped = false; }},
      {"3 restarts the sample forward", 3, 0,
       [](TrackState& r) { r.direction = -1; r.sample = 2; },
       [](TrackState& r) { r.position = Real48(); r.direction = 1; }, true},
      {"3 brings back the last sample after a stop", 3, 0,
       [](TrackState& r) { r.sample = 0; },
       [](TrackState& r) { r.position = Real48(); r.sample = 1; }, true},
      {"4 delays by the whole row with 255", 4, 255, none,
       [](TrackState& r) { r.startDelay = 5513; }},
      {"4 delays by blockLength div 256 with 0", 4, 0, none,
       [](TrackState& r) { r.startDelay = 21; }},
      {"4 with 127 delays by half a row", 4, 127, none,
       [](TrackState& r) { r.startDelay = 2756; }},
      {"5 with 255 restarts after the whole row", 5, 255, none,
       [](TrackState& r) { r.retriggerLength = r.retriggerCount = 5513; r.retrigger = true; }},
      {"5 with 127 restarts at frame 2756", 5, 127, none,
       [](TrackState& r) { r.retriggerLength = r.retriggerCount = 2756; r.retrigger = true; }},
      {"6 with 16 jumps to 4096", 6, 16, none, [](TrackState& r) { r.position = Real48(4096); }},
      {"6 with 0 restarts without a decay", 6, 0, none, [](TrackState& r) { r.position = Real48(); }},
      {"7 adds 64K", 7, 1, none, [](TrackState& r) { r.position = Real48(65792); }},
      {"8 adds 128K", 8, 2, none, [](TrackState& r) { r.position = Real48(131584); }},
      {"9 with 255 jumps to 261888", 9, 255, none, [](TrackState& r) { r.position = Real48(261888); }},
      {"10 folds a looped position and reverses", 10, 0, none,
       [](TrackState& r) { r.position = R(134.75); r.direction = -1; }},
      {"10 a second time restores the forward direction", 10, 0,
       [](TrackState& r) { r.direction = -1; r.position = R(150.5); },
       [](TrackState& r) { r.direction = 1; }},
      {"10 on a sample without a loop only flips the direction", 10, 0,
       [](TrackState& r) { r.looped = false; },
       [](TrackState& r) { r.direction = -1; }},
  };
  for (const InstrumentCase& c : cases) {
    SCOPED_TRACE(c.name);
    TrackState start;
    start.sample = 1;
    start.lastSample = 1;
    start.looped = true;
    start.position = R(1234.75);
    start.direction = 1;
    start.retrigger = true;  // left from an earlier row
    start.noteStart = start.note = Real48(37);
    start.volume = start.volumeStart = 100;
    c.before(start);
    // Copied after the case's own preparation and before the effect runs, so that whatever the
    // case doesn't mention is expected to keep its starting value.
    TrackState expected = start;
    expected.retrigger = false;
    c.expected(expected);
    Track() = start;
    // Cleared for each case, or a flag set by an earlier stop or restart would still be there for
    // the next one.
    run.loop.noteEnded = {};
    ApplyInstrumentEffect(Track(), Context(), c.effect, c.parameter, run.loop.noteEnded[1]);
    EXPECT_TRACK_EQ(Track(), expected);
    EXPECT_EQ(run.loop.noteEnded[1], c.noteEnded);
  }
}

// Track 1 also has a sample and serves as the control: a stop applied to the wrong track would
// clear it or set its flag. The current track has to be chosen before Interpret runs.
TEST_F(InstrumentEffectTest, EffectsWorkOnTheCurrentTrackOnly) {
  run.loop.currentTrack = 3;
  Track(3).sample = 2;
  Track(1).sample = 1;
  SetCell(3, 0, {.instrumentEffect = 1});
  Interpret();
  EXPECT_EQ(Track(3).sample, 0);
  EXPECT_EQ(Track(1).sample, 1);
  EXPECT_TRUE(run.loop.noteEnded[3]);
  EXPECT_FALSE(run.loop.noteEnded[1]);
}

struct FoldCase {
  const char* name;
  double position;
  bool looped;
  double expected;
};

// The expected values are the weighted sum of two neighbouring points, each index folded by
// itself. At 199.5 the pair is 199 and 200, the latter folded to 100, so 199 * 0.5 + 100 * 0.5 =
// 149.5. At -1.25 the pair is -1, folded to 199, and 0, with weights 1.25 and -0.25, which gives
// 248.75.
TEST_F(InstrumentEffectTest, FoldPositionMovesThePositionIntoTheLoop) {
  // Sample 1 loops over points 100..199 (loopStart 100, loopEnd 200).
  const FoldCase cases[] = {
      {"past the loop end, keeping the fraction", 1234.75, true, 134.75},
      {"a whole position past the end", 250.0, true, 150.0},
      {"the loop end itself is the loop start", 200.0, true, 100.0},
      // At the seam only the upper index wraps, and the weighted sum of the
      // pair 199 and 100 lands in the middle of the loop.
      {"at the seam", 199.5, true, 149.5},
      {"inside the loop", 150.25, true, 150.25},
      {"before the loop", 20.5, true, 20.5},
      {"not looped: nothing wraps", 1234.75, false, 1234.75},
      {"the upper index may pass the 32-bit range", 2147483647.5, false, 2147483647.5},
      // Negative indices count back from the loop end; the weights stay
      // those of the unfolded pair (Trunc rounds toward zero).
      {"below 0, both indices folded", -2.25, true, 197.75},
      {"below 0 by a whole number", -3.0, true, 197.0},
      {"between -2 and -1 only the lower index folds", -1.25, true, 248.75},
      {"between -1 and 0 nothing folds", -0.5, true, -0.5},
  };
  for (const FoldCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A reference to the fixture's track, which keeps its state between cases, so the fields that
    // matter here are set again each time.
    TrackState& r = Track();
    r.sample = 1;
    r.looped = c.looped;
    r.position = R(c.position);
    FoldPosition(r, run.song);
    // Exact equality works because every position and result is a multiple of a quarter, which
    // Real48 and double both hold without rounding.
    EXPECT_EQ(r.position.value(), c.expected);
  }
}

}  // namespace
}  // namespace kmx2::testing
