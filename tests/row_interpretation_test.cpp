/*
 * Checks how Interpret turns one pattern cell into changes of a track's state. The main test is a
 * table: each case starts track 2 from the same mid-note state, works out an expected copy by
 * applying the effects common to interpreted cells and then the case's own changes, and compares
 * that copy with the track after Interpret. Struck and Played hold the changes that several cases
 * share, so they can be combined for a cell with both an instrument and a note. Two smaller tests
 * cover the start values from InitTracks and the choice of the cell by current track and row.
 */
#include <gtest/gtest.h>

#include <functional>

#include "sequencer/row_interpretation.h"
#include "support/sequencer_fixture.h"

namespace kmx2::testing {
namespace {

using Change = std::function<void(TrackState&)>;

// One row of the table. The before function alters the start state ahead of the copy that becomes
// the expectation, so its changes count as given, while expected describes only what the cell
// itself causes. noteEnded is the flag awaited for track 2 in run.loop.
struct RowCase {
  const char* name;
  Cell cell;
  Change expected;  // beyond what every interpreted cell does
  bool noteEnded = false;
  Change before = [](TrackState&) {};
};

// What striking instrument `sample`, starting at `volume`, does to a
// track set up by the fixture below (its muteLength is 33).
void Struck(TrackState& r, uint8_t sample, uint8_t volume) {
  r.sample = r.lastSample = sample;
  r.looped = false;
  r.volumeStart = r.volume = r.volumeBase = volume;
  r.position = Real48();
  r.direction = 1;
  r.soundCount = 0;
  r.muteCount = 33;
}

// What playing `note` does (the fixture's pauseLength and playLength are 11 and 12).
void Played(TrackState& r, int note) {
  r.noteStart = r.note = r.noteCentre = Real48(note);
  r.notePhase = Real48();
  r.pauseCount = 11;
  r.playCount = 12;
}

class RowInterpretationTest : public SequencerTest {
 protected:
  RowInterpretationTest() {
    run.song.sampleCount = 4;
    // Samples 3 and 4 differ from each other in the fifth value, the volume, 1 and 0. A struck
    // track gets one less than the stored volume, so 1 gives 0, and 0 must stay at 0 instead of
    // wrapping below it.
    run.song.samples[3] = SampleInfo{500, 0, 0, 8363, 1, false, false, 50000};
    run.song.samples[4] = SampleInfo{500, 0, 0, 8363, 0, false, false, 51000};
  }

  // Track 2 in the middle of a note, with every one-row flag left set.
  static TrackState Sounding() {
    // The values are chosen so that a reset shows: looped, direction, position and the counters
    // all differ from what a strike leaves, and advancing and audible are the opposite of what an
    // ordinary cell sets. The lengths 11, 12 and 33 are the ones that Struck and Played expect in
    // the counters.
    TrackState r;
    r.sample = 1;
    r.lastSample = 1;
    r.looped = true;
    r.direction = -1;
    r.position = R(777.5);
    r.volumeStart = r.volume = r.volumeBase = 150;
    r.panStart = r.pan = r.panCentre = 60;
    r.noteStart = r.note = r.noteCentre = Real48(40);
    r.notePhase = R(0.3);
    r.volumeVibrato = 2;
    r.panVibrato = true;
    r.noteVibrato = 1;
    r.pausing = r.cutting = r.gating = r.retrigger = true;
    r.advancing = false;
    r.audible = false;
    r.pauseLength = 11;
    r.playLength = 12;
    r.muteLength = 33;
    r.soundLength = 34;
    r.soundCount = r.muteCount = 5;
    return r;
  }
};

TEST_F(RowInterpretationTest, InitTracksPansOddTracksRightAndEvenTracksLeft) {
  run.tracks[0].volume = 77;
  // Track 5 gets one value that must survive and one, the sample, that must be cleared.
  run.tracks[5].muteLength = 9;
  run.tracks[5].sample = 3;
  InitTracks(run.tracks);
  for (int t = 1; t <= 32; ++t) {
    SCOPED_TRACE(t);
    TrackState expected;
    expected.panStart = expected.pan = t % 2 == 1 ? 255 : 0;
    expected.direction = 1;
    if (t == 5) expected.muteLength = 9;  // fields beyond the start values stay
    EXPECT_TRACK_EQ(run.tracks[t], expected);
  }
  EXPECT_EQ(run.tracks[0].volume, 77);  // the save area is not touched
}

TEST_F(RowInterpretationTest, EachKindOfCellSetsUpTheTrack) {
  const Change none = [](TrackState&) {};
  const RowCase cases[] = {
      {"an empty cell only ends the one-row effects", {}, none},
      {"an instrument without a note restarts its sample at 0 with the old note",
       {.instrument = 2},
       [](TrackState& r) {
         Struck(r, 2, 63);
       },
       true},
      {"a sample volume of 1 gives 0", {.instrument = 3},
       [](TrackState& r) {
         Struck(r, 3, 0);
       },
       true},
      {"a sample volume of 0 gives 0", {.instrument = 4},
       [](TrackState& r) {
         Struck(r, 4, 0);
       },
       true},
      {"a note without an instrument changes only the pitch", {.note = 50},
       [](TrackState& r) {
         Played(r, 50);
       }},
      {"note 108 is played", {.note = 108},
       [](TrackState& r) {
         Played(r, 108);
       }},
      {"note 109 is not played", {.note = 109}, none},
      {"a note of 128 + 60 is only a target", {.note = 128 + 60}, none},
      {"a note of 128 + 60 is the target of effect 6", {.note = 128 + 60, .noteEffect = 6, .noteParam = 0xFF},
       [](TrackState& r) { r.note = Real48(60); }, false,
       [](TrackState& r) { r.noteStart = r.note = Real48(55); }},
      {"note 255 silences the pitch and keeps the sample", {.note = 255},
       [](TrackState& r) { r.noteStart = r.note = Real48(); }, true},
      {"a volume column of 1 gives 0", {.volume = 1},
       [](TrackState& r) { r.volumeStart = r.volume = r.volumeBase = 0; }},
      {"a volume column of 255 gives 254", {.volume = 255},
       [](TrackState& r) { r.volumeStart = r.volume = r.volumeBase = 254; }},
      {"the volume column overrides the sample's volume", {.instrument = 2, .note = 37, .volume = 101},
       [](TrackState& r) {
         // The volume column is applied after the strike, so 101 gives 100 here and not the 63
         // that instrument 2 alone would give.
         Struck(r, 2, 100);
         Played(r, 37);
       },
       true},
      {"a stop in the same cell as a note sets the pitch of a silent track",
       {.note = 50, .instrumentEffect = 1},
       [](TrackState& r) {
         // Only sample is cleared. lastSample, the volumes and the position keep their values from
         // Sounding, while the note still sets the pitch and loads its counters.
         r.sample = 0;
         Played(r, 50);
       },
       true},
      {"a strike with the gate arms a full muted phase",
       {.instrument = 1, .volumeEffect = 3, .volumeParam = 0x11},
       [](TrackState& r) {
         // Struck does not fit this case: looped stays true, and muteCount must hold the new
         // length 688, not the old 33. The gate's lengths therefore have to be in place before the
         // strike loads the counter.
         r.volumeStart = r.volume = r.volumeBase = 199;
         r.position = Real48();
         r.direction = 1;
         r.gating = true;
         r.soundLength = r.muteLength = 688;
         r.soundCount = 0;
         r.muteCount = 688;
       },
       true},
      {"a gate without a strike keeps its rhythm and muted state",
       {.volumeEffect = 3, .volumeParam = 0x11},
       [](TrackState& r) {
         r.gating = true;
         // Puts back the muted state that the common part has just set to audible. Both counters
         // stay at 5, since without a strike the rhythm runs on even though the lengths change.
         r.audible = false;
         r.soundLength = r.muteLength = 688;
       }},
      {"a pause keeps the position held where a pause phase left it",
       {.noteEffect = 11, .noteParam = 0x00},
       [](TrackState& r) {
         r.pausing = true;
         // Overrides the common advancing = true, because without a new note the pause effect must
         // not release the held position.
         r.advancing = false;
         r.pauseLength = r.playLength = 344;
       }},
      {"a note with a pause loads the counters from the old lengths",
       {.note = 45, .noteEffect = 11, .noteParam = 0x00},
       [](TrackState& r) {
         // The order is the reverse of the gate's: the note loads 11 and 12 into the counters
         // before the effect changes both lengths to 344, so the new lengths do not reach the
         // counters in this row.
         Played(r, 45);
         r.pausing = true;
         r.pauseLength = r.playLength = 344;
       }},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.name);
    run.loop.currentTrack = 2;
    run.loop.currentRow = 5;
    // All cases share one run, so a flag raised by the case before would otherwise be taken for
    // this one's.
    run.loop.noteEnded = {};
    SetCell(2, 5, c.cell);
    TrackState start = Sounding();
    // Must come before the copy into expected, or the case's preparation would show up as a
    // difference.
    c.before(start);
    Track(2) = start;
    TrackState expected = start;
    // Every cell: one-row effects end, the position moves, the track is heard.
    expected.volumeVibrato = 0;
    expected.panVibrato = false;
    expected.noteVibrato = 0;
    expected.retrigger = expected.pausing = expected.cutting = expected.gating = false;
    expected.advancing = true;
    expected.audible = true;
    // Runs after the common effects so that a case can overrule them, as the gate and pause cases
    // do with gating, pausing, audible and advancing.
    c.expected(expected);
    Interpret();
    // Both steps follow the notes and the sample the track now plays.
    expected.stepStart = StepOf(expected.noteStart.value(), 2);
    expected.step = StepOf(expected.note.value(), 2);
    EXPECT_TRACK_EQ(Track(2), expected);
    // Looks at every entry, index 0 included, so that a flag raised for the wrong track is caught
    // too.
    for (int t = 0; t <= 32; ++t) {
      EXPECT_EQ(run.loop.noteEnded[t], t == 2 && c.noteEnded) << "track " << t;
    }
    SetCell(2, 5, {});
  }
}

TEST_F(RowInterpretationTest, ReadsTheCellOfTheCurrentTrackAndRow) {
  // The neighbours in the next row and on the track before hold another instrument and other
  // notes, so an index that is off by one in either direction tested gives sample 2 instead of 1.
  SetCell(3, 4, {.instrument = 1, .note = 37});
  SetCell(3, 5, {.instrument = 2, .note = 49});
  SetCell(2, 4, {.instrument = 2, .note = 61});
  run.loop.currentTrack = 3;
  run.loop.currentRow = 4;
  Interpret();
  EXPECT_EQ(Track(3).sample, 1);
  EXPECT_EQ(Track(3).note, Real48(37));
  EXPECT_EQ(Track(3).stepStart, R(0.18963718820850772));  // 8363 / 44100 at note 37
  EXPECT_EQ(Track(2).sample, 0);
}

}  // namespace
}  // namespace kmx2::testing
