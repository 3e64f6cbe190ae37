/*
 * Checks the arithmetic that leads from a row's global command to its length in frames.
 * ApplyGlobalCommand changes the tempo, or the beat kept in the pattern; EstimateRowLength and
 * RenderRowLength then turn tempo, beat and sample rate into frames. SetRenderRowLength stores the
 * render's length in run.timing, or ends the program with a message when the row cannot be
 * rendered. The first two steps are tested by tables on plain values, the last one on a whole Run
 * with a fake host.
 */
#include <gtest/gtest.h>

#include "common/program_exit.h"
#include "control/duration_estimate.h"
#include "control/run.h"
#include "sequencer/row_timing.h"
#include "support/fake_host.h"

namespace kmx2 {
namespace {

// The tempo before and after one command. Commands 6 and 7 act on ticks or bpm, whichever tickMode
// selects, and ticks stay within 1 to 255: 250 + 10 gives 255, and 5 - 200 gives 1. The sum 255 +
// 255 = 510 does not fit in a byte, so it must be formed in a wider type before it is clamped.
struct CommandCase {
  const char* name;
  Tempo before;
  uint8_t command, param;
  Tempo after;  // tickDelay included
};

// Tempo{tickMode, ticks, bpm, tickDelay}
const CommandCase kCommandCases[] = {
    {"none", {true, 32, 120, 7}, 0, 99, {true, 32, 120, 0}},
    {"set ticks", {false, 32, 120, 0}, 1, 6, {true, 6, 120, 0}},
    {"set ticks 0 gives 1 and tick mode", {false, 32, 120, 0}, 1, 0, {true, 1, 120, 0}},
    {"set bpm", {true, 32, 120, 0}, 2, 125, {false, 32, 125, 0}},
    {"set bpm 0 gives 1 and bpm mode", {true, 32, 120, 0}, 2, 0, {false, 32, 1, 0}},
    {"tick delay", {true, 32, 120, 0}, 4, 0x18, {true, 32, 120, 0x18}},
    {"command 5 does nothing", {true, 32, 120, 0}, 5, 9, {true, 32, 120, 0}},
    {"speed up clamps at 255 (+10)", {true, 250, 120, 0}, 6, 10, {true, 255, 120, 0}},
    {"speed up clamps at 255 (+5)", {true, 250, 120, 0}, 6, 5, {true, 255, 120, 0}},
    {"speed up below the clamp", {true, 250, 120, 0}, 6, 4, {true, 254, 120, 0}},
    {"speed up by 255 in 16 bits", {true, 255, 120, 0}, 6, 255, {true, 255, 120, 0}},
    {"speed down to 0 gives 1", {true, 5, 120, 0}, 7, 5, {true, 1, 120, 0}},
    {"speed down to 1", {true, 5, 120, 0}, 7, 4, {true, 1, 120, 0}},
    {"speed down to 2", {true, 5, 120, 0}, 7, 3, {true, 2, 120, 0}},
    {"speed down far below 1", {true, 5, 120, 0}, 7, 200, {true, 1, 120, 0}},
    {"speed up in bpm mode leaves ticks", {false, 32, 120, 0}, 6, 10, {false, 32, 130, 0}},
    {"speed down in bpm mode leaves ticks", {false, 32, 120, 0}, 7, 20, {false, 32, 100, 0}},
    {"speed down in tick mode leaves bpm", {true, 32, 120, 0}, 7, 2, {true, 30, 120, 0}},
    {"unknown command 63", {true, 32, 120, 0}, 63, 1, {true, 32, 120, 0}},
};

TEST(RowTiming, GlobalCommandTable) {
  for (const CommandCase& c : kCommandCases) {
    SCOPED_TRACE(c.name);
    Tempo t = c.before;
    PatternBuffer p;
    p.beat = 4;
    p.globalTrack[9] = {c.command, c.param};
    ApplyGlobalCommand(t, p, 9);
    EXPECT_EQ(t.tickMode, c.after.tickMode);
    EXPECT_EQ(t.ticks, c.after.ticks);
    EXPECT_EQ(t.bpm, c.after.bpm);
    EXPECT_EQ(t.tickDelay, c.after.tickDelay);
    // Holds for the whole table because command 3, the one that sets the beat, is left to the next
    // test.
    EXPECT_EQ(p.beat, 4);
  }
}

// Unlike commands 1 and 2, which raise 0 to 1, command 3 stores a beat of 0 as it is. The same
// tempo passes through all three rows, so the delay 0x23 from row 1 has to be cleared by row 2's
// command.
TEST(RowTiming, SetBeatKeepsEveryValueAndTickDelayDoesNotCarryOver) {
  Tempo t;
  PatternBuffer p;
  p.beat = 4;
  p.globalTrack[0] = {3, 0};
  p.globalTrack[1] = {4, 0x23};
  p.globalTrack[2] = {3, 200};
  ApplyGlobalCommand(t, p, 0);
  EXPECT_EQ(p.beat, 0);
  ApplyGlobalCommand(t, p, 1);
  EXPECT_EQ(t.tickDelay, 0x23);
  ApplyGlobalCommand(t, p, 2);
  EXPECT_EQ(p.beat, 200);
  EXPECT_EQ(t.tickDelay, 0);
}

struct LengthCase {
  const char* name;
  Tempo tempo;
  uint8_t beat;
  int32_t rate;
  int32_t estimate, render;
};

// In tick mode the estimate is rate / ticks * 4 and the render rate / (ticks + 1) * 4: 44100 / 32
// * 4 = 5512.5 gives 5513, 44100 / 33 * 4 = 5345.45 gives 5345. In BPM mode both are rate * 60 /
// bpm / beat, as in 48000 * 60 / 7 / 3 = 137142.86, which gives 137143.
const LengthCase kLengthCases[] = {
    {"44100 Hz, 32 ticks", {true, 32, 120, 0}, 4, 44100, 5513, 5345},
    {"44100 Hz, 120 BPM, beat 4", {false, 32, 120, 0}, 4, 44100, 5513, 5513},
    {"ticks 255: the render divides by 256", {true, 255, 120, 0}, 4, 44100, 692, 689},
    {"10 ticks at 44100 Hz", {true, 10, 120, 0}, 4, 44100, 17640, 16036},
    {"a half rounds away from zero (tick mode)", {true, 16, 120, 0}, 4, 10, 3, 2},
    {"a half rounds away from zero (render)", {true, 15, 120, 0}, 4, 10, 3, 3},
    {"a half rounds away from zero (BPM)", {false, 32, 120, 0}, 1, 1, 1, 1},
    {"BPM divides by bpm, then by beat", {false, 32, 7, 0}, 3, 48000, 137143, 137143},
};

TEST(RowTiming, RowLengthFormulas) {
  for (const LengthCase& c : kLengthCases) {
    SCOPED_TRACE(c.name);
    PatternBuffer p;
    p.beat = c.beat;
    EXPECT_EQ(EstimateRowLength(c.tempo, p, c.rate), c.estimate);
    EXPECT_EQ(RenderRowLength(c.tempo, p, c.rate), c.render);
  }
}

// The render's step refuses rows the buffers were not sized for.
TEST(RowTiming, RenderRowLengthIsRefusedBeyondTheEstimatedSize) {
  struct Case {
    const char* name;
    Tempo tempo;
    uint8_t beat;
    int32_t largestBlock;
    const char* refusal;  // nullptr: accepted
  };
  // The limit itself is still allowed: 5345 frames pass at 5345 and fail at 5344. Beat 0 matters
  // only where the formula divides by it; the 4 in the tick formula is fixed and not the beat.
  const Case cases[] = {
      {"fits exactly", {true, 32, 120, 0}, 4, 5345, nullptr},
      {"one frame too long", {true, 32, 120, 0}, 4, 5344, "DMF too slow! (a row of 5345 frames, at most 5344)"},
      {"beat 0 in BPM mode", {false, 32, 120, 0}, 0, 16380, "DMF has no beat! (beat 0 in BPM mode)"},
      {"beat 0 in tick mode is no matter", {true, 32, 120, 0}, 0, 16380, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new host and run for each case, so the messages and the block length belong to this case
    // alone.
    testing::FakeHost host;
    kmx2::Run run(host);
    run.settings.interactive = false;
    run.tempo = c.tempo;
    run.pattern.beat = c.beat;
    run.timing.largestBlock = c.largestBlock;
    if (c.refusal == nullptr) {
      SetRenderRowLength(run);
      // Every accepted case in the table uses 32 ticks, hence the one fixed length.
      EXPECT_EQ(run.timing.blockLength, 5345);
      continue;
    }
    try {
      SetRenderRowLength(run);
      ADD_FAILURE() << "not refused";
    } catch (const ProgramExit& e) {
      EXPECT_EQ(e.code, 1);
    }
    // Stops here if nothing was reported, since back() on an empty list is undefined.
    ASSERT_FALSE(host.messages.empty());
    EXPECT_EQ(host.messages.back(), std::string("Error: ") + c.refusal);
    // A refused length must not be stored, not even when it could be worked out, as with the 5345
    // frames that are one too many.
    EXPECT_EQ(run.timing.blockLength, 0);
  }
}

}  // namespace
}  // namespace kmx2
