#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "sequencer/frame_timers.h"
#include "support/sequencer_fixture.h"

namespace kmx2::testing {
namespace {

// Runs UpdateTimers for `frames` frames and returns the lengths of the runs of
// equal values that `flag` shows after each frame's update.
std::vector<int> PhaseLengths(TrackState& r, int frames, const std::function<bool(const TrackState&)>& flag) {
  std::vector<int> runs;
  bool last = !flag(r);
  for (int i = 0; i < frames; ++i) {
    UpdateTimers(r);
    if (runs.empty() || flag(r) != last) {
      runs.push_back(0);
      last = flag(r);
    }
    ++runs.back();
  }
  return runs;
}

TEST(UpdateTimers, NotePauseAlternatesPhasesOfCounterPlusOneFrames) {
  // Note effect 11 with 0x00 in a row of 5513 frames: both lengths 344; a
  // played note loaded the counters.
  TrackState r;
  r.pausing = true;
  r.advancing = true;
  r.playLength = r.playCount = 344;
  r.pauseLength = r.pauseCount = 344;
  const auto runs = PhaseLengths(r, 5513, [](const TrackState& s) { return s.advancing; });
  ASSERT_GE(runs.size(), 4u);
  // The frame that finds the play counter at 0 already stands still.
  EXPECT_EQ(runs[0], 344);
  for (size_t i = 1; i + 1 < runs.size(); ++i) EXPECT_EQ(runs[i], 345) << "phase " << i;
}

TEST(UpdateTimers, VolumeGateFromAStrikeStartsWithAFullMutedPhase) {
  // Volume effect 3 with 0x11 in a row of 5513 frames: both lengths 688. A
  // struck instrument left soundCount 0 and muteCount = muteLength.
  TrackState r;
  r.gating = true;
  r.audible = true;
  r.soundLength = r.muteLength = 688;
  r.soundCount = 0;
  r.muteCount = r.muteLength;
  const auto runs = PhaseLengths(r, 5513, [](const TrackState& s) { return s.audible; });
  ASSERT_EQ(runs.size(), 9u);
  for (size_t i = 0; i + 1 < runs.size(); ++i) EXPECT_EQ(runs[i], 689) << "phase " << i;
  EXPECT_EQ(runs[8], 5513 - 8 * 689);
}

TEST(UpdateTimers, GateWithShortLengthsAndUnevenPhases) {
  // Lengths 2 (sounding) and 0 (muted): three frames on, one frame off.
  TrackState r;
  r.gating = true;
  r.audible = true;
  r.soundLength = r.soundCount = 2;
  r.muteLength = r.muteCount = 0;
  std::vector<bool> audible;
  for (int i = 0; i < 12; ++i) {
    UpdateTimers(r);
    audible.push_back(r.audible);
  }
  EXPECT_EQ(audible, (std::vector<bool>{1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0, 1}));
}

TEST(UpdateTimers, NoteCutSilencesThePitchAfterCutCountFrames) {
  TrackState r;
  r.cutting = true;
  r.cutCount = 21;  // note effect 12 with 0 in a row of 5513 frames
  r.advancing = true;
  r.noteStart = r.note = Real48(37);
  r.stepStart = r.step = Real48::FromExact(0.25);
  for (int frame = 0; frame < 20; ++frame) UpdateTimers(r);
  EXPECT_TRUE(r.advancing);
  EXPECT_EQ(r.note, Real48(37));
  UpdateTimers(r);  // the 21st frame
  EXPECT_FALSE(r.advancing);
  EXPECT_EQ(r.noteStart.value(), 0.0);
  EXPECT_EQ(r.note.value(), 0.0);
  EXPECT_EQ(r.stepStart.value(), 0.0);
  EXPECT_EQ(r.step.value(), 0.0);
  EXPECT_EQ(r.cutCount, 0);

  // A cut counter of 0 (a row shorter than 256 frames) never cuts.
  TrackState early;
  early.cutting = true;
  early.cutCount = 0;
  early.advancing = true;
  early.note = Real48(37);
  for (int frame = 0; frame < 100; ++frame) UpdateTimers(early);
  EXPECT_TRUE(early.advancing);
  EXPECT_EQ(early.note, Real48(37));
}

TEST(UpdateTimers, RowsWithoutTimersChangeNothing) {
  TrackState r;
  r.advancing = true;
  r.audible = false;
  r.cutCount = 5;
  r.playCount = r.pauseCount = r.soundCount = r.muteCount = 3;
  const TrackState before = r;
  for (int frame = 0; frame < 10; ++frame) UpdateTimers(r);
  EXPECT_TRACK_EQ(r, before);
}

TEST(UpdateRetrigger, RestartsAtRetriggerLengthThenEveryLengthPlusOneFrames) {
  // Instrument effect 5 with 127 in a row of 5513 frames: length 2756, one
  // restart in the row, at frame 2756.
  TrackState r;
  r.retriggerLength = r.retriggerCount = 2756;
  r.direction = -1;
  r.sample = 1;
  std::vector<int> restarts;
  for (int frame = 0; frame < 5513; ++frame) {
    r.position = Real48(1000);
    UpdateRetrigger(r);
    if (r.position.value() == 0.0) restarts.push_back(frame);
  }
  EXPECT_EQ(restarts, std::vector<int>{2756});
  EXPECT_EQ(r.direction, -1);
  EXPECT_EQ(r.sample, 1);

  TrackState fast;
  fast.retriggerLength = fast.retriggerCount = 2;
  restarts.clear();
  for (int frame = 0; frame < 12; ++frame) {
    fast.position = Real48(7);
    UpdateRetrigger(fast);
    if (fast.position.value() == 0.0) restarts.push_back(frame);
  }
  EXPECT_EQ(restarts, (std::vector<int>{2, 5, 8, 11}));
}

}  // namespace
}  // namespace kmx2::testing
