/*
 * Runs ApplyNoteEffect once per table case and compares the whole TrackState with a predicted one.
 * Each case starts from the same track, alters it with `before`, and applies `expected` to a copy
 * of that start, so a field the case leaves alone must come out unchanged. The steps are worked
 * out from the notes with StepOf on both sides, so the table names notes and no steps, apart from
 * the arpeggio's. A second test checks that the steps follow a change of sample.
 */
#include <gtest/gtest.h>

#include <functional>

#include "sequencer/note_effects.h"
#include "support/sequencer_fixture.h"

namespace kmx2::testing {
namespace {

using Change = std::function<void(TrackState&)>;

struct NoteCase {
  const char* name;
  uint8_t effect, parameter, target;
  Change before;    // on top of sample 1 at note 37 in a row of 5513 frames
  Change expected;  // both steps then follow the two notes
  // Last and with a default, so that a case can leave it out. The short row sets 200: 200 div 256
  // is 0, hence its cutCount of 0, where 5513 div 256 gives 21.
  int32_t blockLength = 5513;
};

class NoteEffectTest : public SequencerTest {};

// The notes are captured by value, since the returned change runs long after this call has ended.
Change Notes(double start, double end) {
  return [=](TrackState& r) {
    r.noteStart = R(start);
    r.note = R(end);
  };
}

TEST_F(NoteEffectTest, EachEffectSetsUpItsRow) {
  // The arpeggio cases call StepOf inside their lambdas, not while the table is built: it needs
  // the track's sample, which the loop stores first.
  const Change none = [](TrackState&) {};
  const NoteCase cases[] = {
      {"0 does nothing", 0, 0x55, 0, none, none},
      {"2 does nothing", 2, 0x55, 0, none, none},
      {"13 and above do nothing", 13, 0x55, 0, none, none},
      {"1 with 0xF8 lowers both notes by 0.5", 1, 0xF8, 0, none, Notes(36.5, 36.5)},
      {"1 with 0x08 raises both notes by 0.5", 1, 0x08, 0, none, Notes(37.5, 37.5)},
      {"1 sets the end note from the shifted start", 1, 0x10, 0, Notes(37, 40), Notes(38, 38)},
      {"3 with 0x37 raises by 3 and 7 semitones", 3, 0x37, 0, none,
       [this](TrackState& r) {
         r.arpeggio = true;
         r.arpeggioCount = 551;
         r.arpeggioPhase = 0;
         // High digit first: 37 + 3 is 40, then the low digit, 37 + 7 is 44.
         r.arpeggioStep1 = StepOf(40);
         r.arpeggioStep2 = StepOf(44);
       }},
      {"3 with 0xFF on note 100 keeps both raised notes at 108", 3, 0xFF, 0, Notes(100, 100),
       [this](TrackState& r) {
         r.arpeggio = true;
         r.arpeggioCount = 551;
         // 100 + 15 would be 115, above the highest note, so both steps stop at 108.
         r.arpeggioStep1 = r.arpeggioStep2 = StepOf(108);
       }},
      {"3 restarts a running arpeggio", 3, 0x12, 0,
       [](TrackState& r) { r.arpeggioPhase = 2; r.arpeggioCount = 5; },
       [this](TrackState& r) {
         r.arpeggio = true;
         r.arpeggioCount = 551;
         // The phase of 2 and the count of 5 left by the running arpeggio must both be
         // overwritten.
         r.arpeggioPhase = 0;
         r.arpeggioStep1 = StepOf(38);
         r.arpeggioStep2 = StepOf(39);
       }},
      {"4 with 0x10 slides up one semitone", 4, 0x10, 0, none, Notes(37, 38)},
      {"4 with 0x20 on note 107 stops at 108", 4, 0x20, 0, Notes(107, 107), Notes(107, 108)},
      {"5 with 255 on note 10 stops at 0", 5, 255, 0, Notes(10, 10), Notes(10, 0)},
      {"5 with 0x08 slides down half a semitone", 5, 0x08, 0, none, Notes(37, 36.5)},
      {"6 approaches the target by at most d", 6, 0x20, 40, none, Notes(37, 39)},
      {"6 stops exactly on the target", 6, 0x20, 40, Notes(39, 39), Notes(39, 40)},
      {"6 slides down toward a lower target", 6, 0x10, 30, none, Notes(37, 36)},
      {"6 without a target slides toward note 0", 6, 0x30, 0, none, Notes(37, 34)},
      {"6 with a large step lands on the target", 6, 0xFF, 60, Notes(50, 50), Notes(50, 60)},
      {"7 with 36 glides to note 37", 7, 36, 0, Notes(20, 20), Notes(20, 37)},
      {"7 with 200 glides to 108", 7, 200, 0, none, Notes(37, 108)},
      {"8 with 0x00: one cycle per row, 1/8 note", 8, 0x00, 0, none,
       [](TrackState& r) {
         r.noteVibrato = 1;
         r.notePhaseStep = R(0.0001813894431343943);  // 1 / 5513
         // The low digit gives the depth in eighths, counted from one: 0 gives 1/8 here, Fh gives
         // 16/8 = 2 in the next case. The high digit plus one is the cycle's length in rows.
         r.noteDepth = R(0.125);
       }},
      {"8 with 0x3F: one cycle in 4 rows, 2 notes", 8, 0x3F, 0, none,
       [](TrackState& r) {
         r.noteVibrato = 1;
         r.notePhaseStep = R(4.534736078359858e-05);  // 0.25 / 5513
         r.noteDepth = Real48(2);
       }},
      {"9 is the ramp vibrato", 9, 0x21, 0, none,
       [](TrackState& r) {
         r.noteVibrato = 2;
         // 1/3 rounded to 40 bits first, then / 5513; 1 / (3 x 5513) would end in ...146477e-05.
         r.notePhaseStep = R(6.046314771152028e-05);
         r.noteDepth = R(0.25);
       }},
      {"10 is the square vibrato", 10, 0x00, 0, none,
       [](TrackState& r) {
         r.noteVibrato = 3;
         r.notePhaseStep = R(0.0001813894431343943);  // 1 / 5513
         r.noteDepth = R(0.125);
       }},
      {"11 with 0x00 pauses and plays for 1/16 row each", 11, 0x00, 0,
       [](TrackState& r) { r.pauseCount = r.playCount = 0; },
       [](TrackState& r) { r.pauseLength = r.playLength = 344; r.pausing = true; }},
      {"11 with 0x3F: pause 4/16, play 16/16", 11, 0x3F, 0, none,
       [](TrackState& r) { r.pauseLength = 1378; r.playLength = 5513; r.pausing = true; }},
      {"12 with 255 cuts on the last frame", 12, 255, 0, none,
       [](TrackState& r) { r.cutting = true; r.cutCount = 5512; }},
      {"12 with 0 cuts after blockLength div 256", 12, 0, 0, none,
       [](TrackState& r) { r.cutting = true; r.cutCount = 21; }},
      {"12 with 0 in a short row never cuts", 12, 0, 0, none,
       [](TrackState& r) { r.cutting = true; r.cutCount = 0; }, 200},
      {"any effect clamps both notes", 0, 0, 0, Notes(-1, 120), Notes(0, 108)},
  };
  for (const NoteCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Set for each case, so that the short row's 200 frames don't carry over into the next one.
    run.timing.blockLength = c.blockLength;
    TrackState start;
    start.sample = 1;
    start.direction = 1;
    start.advancing = true;
    start.noteStart = start.note = start.noteCentre = Real48(37);
    // Nonzero leftovers show what effect 11 writes: with 0x3F both lengths change, while the two
    // counts must still be 7.
    start.pauseLength = start.playLength = start.pauseCount = start.playCount = 7;
    c.before(start);
    Track() = start;  // StepOf reads the track's sample
    start.stepStart = StepOf(start.noteStart.value());
    start.step = StepOf(start.note.value());
    TrackState expected = start;
    c.expected(expected);
    expected.stepStart = StepOf(expected.noteStart.value());
    expected.step = StepOf(expected.note.value());
    // The first store came before the steps were filled in, so the finished start is stored again.
    Track() = start;
    ApplyNoteEffect(Track(), Context(), c.effect, c.parameter, c.target);
    EXPECT_TRACK_EQ(Track(), expected);
  }
}

TEST_F(NoteEffectTest, StepsFollowTheSampleTheTrackPlaysNow) {
  // An instrument without a note: the old note, the new sample's frequency.
  TrackState& r = Track();
  r.sample = 2;
  r.noteStart = r.note = Real48(37);
  // A stale value that must be replaced: effect 0 changes no note, yet the call still has to work
  // out both steps anew.
  r.stepStart = r.step = Real48(5);
  ApplyNoteEffect(Track(), Context(), 0, 0, 0);
  EXPECT_EQ(r.stepStart, R(0.5));  // 22050 Hz played at 44100 Hz
  EXPECT_EQ(r.step, r.stepStart);
}

}  // namespace
}  // namespace kmx2::testing
