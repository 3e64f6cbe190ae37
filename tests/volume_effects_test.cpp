/*
 * Runs one volume or pan effect at a time on a prepared track and compares the resulting track
 * with an expected one. A table supplies the effect, its parameter and two callbacks: the first
 * adjusts a common starting track, the second turns a copy of it into the expected result. Fields
 * that a case leaves alone must therefore come through the effect unchanged.
 */
#include <gtest/gtest.h>

#include <functional>

#include "sequencer/volume_effects.h"
#include "support/sequencer_fixture.h"

namespace kmx2::testing {
namespace {

using Change = std::function<void(TrackState&)>;

struct VolumeCase {
  const char* name;
  uint8_t effect, parameter;
  Change before;    // on top of volume 200 (base 200) and pan 100, row of 5513 frames
  // Edits a copy taken after `before` has run, so it lists only what the effect changes; `none`
  // here means the effect must leave the track as it was.
  Change expected;
};

class VolumeEffectTest : public SequencerTest {};

TEST_F(VolumeEffectTest, EachEffectSetsUpItsRow) {
  const Change none = [](TrackState&) {};
  const VolumeCase cases[] = {
      {"0 does nothing", 0, 0x55, none, none},
      {"11 and above do nothing", 11, 0x55, none, none},
      {"1 with 16 raises the end volume by 16", 1, 16, none, [](TrackState& r) { r.volume = 216; }},
      {"1 with 32 from 240 stops at 254", 1, 32,
       [](TrackState& r) { r.volumeStart = r.volume = 240; },
       [](TrackState& r) { r.volume = 254; }},
      {"1 slides from the start volume, not the end volume", 1, 10,
       [](TrackState& r) { r.volume = 50; }, [](TrackState& r) { r.volume = 210; }},
      {"2 with 100 from 50 stops at 0", 2, 100,
       [](TrackState& r) { r.volumeStart = r.volume = 50; },
       [](TrackState& r) { r.volume = 0; }},
      {"3 with 0x11 gates in phases of 689 frames", 3, 0x11, none,
       [](TrackState& r) { r.gating = true; r.soundLength = r.muteLength = 688; }},
      {"3 with 0xF0: sounding a whole row, muted 1/16", 3, 0xF0, none,
       [](TrackState& r) { r.gating = true; r.soundLength = 5512; r.muteLength = 343; }},
      {"4 with 0xF0 on base 200: depth 6.25, 1/8 cycle per row", 4, 0xF0, none,
       [](TrackState& r) {
         r.volumeVibrato = 1;
         // The step is cycles per frame. The high digit gives 2 / (digit + 1) cycles per row, so
         // 0xF0 yields 2 / 16 = 0.125.
         r.volumePhaseStep = R(2.267368039179929e-05);  // 0.125 / 5513
         // The low digit gives base * (digit + 1) / 32, here 200 * 1 / 32.
         r.volumeDepth = R(6.25);
       }},
      {"4 with 0x0F on base 200: depth 100, two cycles per row", 4, 0x0F, none,
       [](TrackState& r) {
         r.volumeVibrato = 1;
         r.volumePhaseStep = R(0.0003627788862687886);  // 2 / 5513
         r.volumeDepth = Real48(100);
       }},
      {"4 takes its depth from the base, not the slid volume", 4, 0x01,
       [](TrackState& r) { r.volumeBase = 64; },
       [](TrackState& r) {
         r.volumeVibrato = 1;
         r.volumePhaseStep = R(0.0003627788862687886);  // 2 / 5513
         // 64 * 2 / 32 = 4; the volume is still 200 and would give 12.5.
         r.volumeDepth = Real48(4);
       }},
      {"5 is the ramp vibrato", 5, 0x13, none,
       [](TrackState& r) {
         r.volumeVibrato = 2;
         r.volumePhaseStep = R(0.0001813894431343943);  // 1 / 5513
         r.volumeDepth = Real48(25);
       }},
      {"6 is the square vibrato", 6, 0x13, none,
       [](TrackState& r) {
         r.volumeVibrato = 3;
         r.volumePhaseStep = R(0.0001813894431343943);  // 1 / 5513
         r.volumeDepth = Real48(25);
       }},
      {"7 with 128 sets both pans and the centre", 7, 128, none,
       [](TrackState& r) { r.panStart = r.pan = r.panCentre = 128; }},
      {"8 with 1 from pan 0 stays at 0", 8, 1,
       [](TrackState& r) { r.panStart = r.pan = 0; }, none},
      {"8 with 30 from pan 100", 8, 30, none, [](TrackState& r) { r.pan = 70; }},
      {"9 with 200 from pan 100 stops at 255", 9, 200, none, [](TrackState& r) { r.pan = 255; }},
      {"9 slides from the start pan", 9, 5, [](TrackState& r) { r.pan = 0; },
       [](TrackState& r) { r.pan = 105; }},
      {"10 with 0x0F: one cycle per row, swing 112", 10, 0x0F, none,
       [](TrackState& r) {
         r.panVibrato = true;
         // Pan vibrato runs at half the volume vibrato's rate for the same digit: 1 / (high digit
         // + 1) cycles per row.
         r.panPhaseStep = R(0.0001813894431343943);  // 1 / 5513
         // The swing is 7 * (low digit + 1), here 7 * 16, and does not depend on the pan.
         r.panDepth = Real48(112);
       }},
      {"10 with 0x30: one cycle in 4 rows, swing 7", 10, 0x30, none,
       [](TrackState& r) {
         r.panVibrato = true;
         r.panPhaseStep = R(4.534736078359858e-05);  // 0.25 / 5513
         r.panDepth = Real48(7);
       }},
  };
  for (const VolumeCase& c : cases) {
    SCOPED_TRACE(c.name);
    TrackState start;
    start.sample = 1;
    start.volumeStart = start.volume = start.volumeBase = 200;
    start.panStart = start.pan = start.panCentre = 100;
    // Nonzero counts expose a reset: the gating cases expect new lengths but leave both counts at
    // 9.
    start.soundCount = start.muteCount = 9;
    start.audible = true;
    c.before(start);
    // Copy only after `before` has run, or its adjustments would show up as differences.
    TrackState expected = start;
    c.expected(expected);
    Track() = start;
    // The expected lengths and phase steps hold only for a block length of 5513 frames.
    ApplyVolumeEffect(Track(), run.timing.blockLength, c.effect, c.parameter);
    EXPECT_TRACK_EQ(Track(), expected);
  }
}

}  // namespace
}  // namespace kmx2::testing
