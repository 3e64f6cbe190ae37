/*
 * Pins down the byte layout of a stored TrackState. A table pairs each field with a setter and the
 * bytes it should produce, and the first test walks that table in step with kStoredFields, storing
 * one field at a time and checking the whole record. The other tests cover a record with every
 * field filled, and boolean bytes other than 0 and 1. All of them go through StoreTrackState and
 * LoadTrackState on a buffer of kTrackStateBytes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "sequencer/track_state.h"
#include "support/sequencer_fixture.h"

namespace kmx2::testing {
namespace {

// Every field set on its own to a value whose stored bytes are distinctive:
// the bytes must appear at the field's documented offset and nowhere else.
struct FieldCase {
  // Must equal the name in the kStoredFields entry at the same index.
  const char* name;
  std::function<void(TrackState&)> set;
  // In stored order, lowest address first; the length has to match the field's width.
  std::vector<uint8_t> bytes;
};

// 1.5 and -1.5 as 6-byte reals: exponent 129, mantissa 0.5 below the implied 1.
const std::vector<uint8_t> kOneAndHalf = {0x81, 0, 0, 0, 0, 0x40};
// Differs from the positive value only in the top bit of the last byte, the sign: 0x40 | 0x80 =
// 0xC0.
const std::vector<uint8_t> kMinusOneAndHalf = {0x81, 0, 0, 0, 0, 0xC0};
// Low byte first. The four bytes all differ, so a swapped order shows up, and the set top bit
// makes the value negative.
const std::vector<uint8_t> kInt = {0x04, 0x03, 0x02, 0x81};  // 0x81020304

// The order of the entries matters, because the test pairs them with kStoredFields by index. The
// setters capture by value since they run after this function's locals are gone.
std::vector<FieldCase> FieldCases() {
  const Real48 half3 = Real48::FromExact(1.5);
  // The literal is too large for int32_t, hence the unsigned form and the cast; the result is
  // -2130574588.
  const int32_t i32 = static_cast<int32_t>(0x81020304u);
  return {
      {"position", [=](TrackState& s) { s.position = -half3; }, kMinusOneAndHalf},
      {"volumeStart", [](TrackState& s) { s.volumeStart = 0xA6; }, {0xA6}},
      {"volume", [](TrackState& s) { s.volume = 0xA7; }, {0xA7}},
      {"sample", [](TrackState& s) { s.sample = 0xA8; }, {0xA8}},
      {"stepStart", [=](TrackState& s) { s.stepStart = half3; }, kOneAndHalf},
      {"step", [=](TrackState& s) { s.step = half3; }, kOneAndHalf},
      {"noteStart", [=](TrackState& s) { s.noteStart = half3; }, kOneAndHalf},
      {"note", [=](TrackState& s) { s.note = half3; }, kOneAndHalf},
      {"panStart", [](TrackState& s) { s.panStart = 0xB1; }, {0xB1}},
      {"pan", [](TrackState& s) { s.pan = 0xB2; }, {0xB2}},
      {"looped", [](TrackState& s) { s.looped = true; }, {1}},
      {"startDelay", [=](TrackState& s) { s.startDelay = i32; }, kInt},
      {"direction", [](TrackState& s) { s.direction = -1; }, {0xFF}},
      {"lastSample", [](TrackState& s) { s.lastSample = 0xB3; }, {0xB3}},
      {"volumeRamp", [](TrackState& s) { s.volumeRamp = true; }, {1}},
      {"panRamp", [](TrackState& s) { s.panRamp = true; }, {1}},
      {"glide", [](TrackState& s) { s.glide = true; }, {1}},
      {"volumeVibrato", [](TrackState& s) { s.volumeVibrato = 3; }, {3}},
      {"panVibrato", [](TrackState& s) { s.panVibrato = true; }, {1}},
      {"noteVibrato", [](TrackState& s) { s.noteVibrato = 2; }, {2}},
      {"notePhase", [=](TrackState& s) { s.notePhase = half3; }, kOneAndHalf},
      {"notePhaseStep", [=](TrackState& s) { s.notePhaseStep = half3; }, kOneAndHalf},
      {"noteDepth", [=](TrackState& s) { s.noteDepth = half3; }, kOneAndHalf},
      {"arpeggio", [](TrackState& s) { s.arpeggio = true; }, {1}},
      {"arpeggioCount", [=](TrackState& s) { s.arpeggioCount = i32; }, kInt},
      {"arpeggioPhase", [](TrackState& s) { s.arpeggioPhase = 3; }, {3}},
      {"arpeggioStep1", [=](TrackState& s) { s.arpeggioStep1 = half3; }, kOneAndHalf},
      {"arpeggioStep2", [=](TrackState& s) { s.arpeggioStep2 = half3; }, kOneAndHalf},
      {"noteCentre", [=](TrackState& s) { s.noteCentre = half3; }, kOneAndHalf},
      {"panCentre", [](TrackState& s) { s.panCentre = 0xC1; }, {0xC1}},
      {"volumeBase", [](TrackState& s) { s.volumeBase = 0xC2; }, {0xC2}},
      {"pauseLength", [=](TrackState& s) { s.pauseLength = i32; }, kInt},
      {"playLength", [=](TrackState& s) { s.playLength = i32; }, kInt},
      {"pauseCount", [=](TrackState& s) { s.pauseCount = i32; }, kInt},
      {"playCount", [=](TrackState& s) { s.playCount = i32; }, kInt},
      {"advancing", [](TrackState& s) { s.advancing = true; }, {1}},
      {"pausing", [](TrackState& s) { s.pausing = true; }, {1}},
      {"cutting", [](TrackState& s) { s.cutting = true; }, {1}},
      {"cutCount", [=](TrackState& s) { s.cutCount = i32; }, kInt},
      {"muteCount", [=](TrackState& s) { s.muteCount = i32; }, kInt},
      {"soundCount", [=](TrackState& s) { s.soundCount = i32; }, kInt},
      {"muteLength", [=](TrackState& s) { s.muteLength = i32; }, kInt},
      {"soundLength", [=](TrackState& s) { s.soundLength = i32; }, kInt},
      {"gating", [](TrackState& s) { s.gating = true; }, {1}},
      {"audible", [](TrackState& s) { s.audible = true; }, {1}},
      {"panDepth", [=](TrackState& s) { s.panDepth = half3; }, kOneAndHalf},
      {"panPhase", [=](TrackState& s) { s.panPhase = half3; }, kOneAndHalf},
      {"panPhaseStep", [=](TrackState& s) { s.panPhaseStep = half3; }, kOneAndHalf},
      {"volumePhase", [=](TrackState& s) { s.volumePhase = half3; }, kOneAndHalf},
      {"volumeDepth", [=](TrackState& s) { s.volumeDepth = half3; }, kOneAndHalf},
      {"volumePhaseStep", [=](TrackState& s) { s.volumePhaseStep = half3; }, kOneAndHalf},
      {"retrigger", [](TrackState& s) { s.retrigger = true; }, {1}},
      {"retriggerCount", [=](TrackState& s) { s.retriggerCount = i32; }, kInt},
      {"retriggerLength", [=](TrackState& s) { s.retriggerLength = i32; }, kInt},
  };
}

TEST(TrackStateLayout, EachFieldIsStoredAtItsOffsetAndReadBack) {
  const auto cases = FieldCases();
  // Stops before the loop, which would otherwise index past the end of kStoredFields or leave its
  // last entries unchecked.
  ASSERT_EQ(cases.size(), std::size(kStoredFields));
  for (size_t k = 0; k < cases.size(); ++k) {
    const FieldCase& c = cases[k];
    const StoredField& field = kStoredFields[k];
    SCOPED_TRACE(c.name);
    ASSERT_STREQ(c.name, field.name);
    // Keeps the index into c.bytes below within bounds.
    ASSERT_EQ(static_cast<int>(c.bytes.size()), field.width);
    // Apart from the field under test the record keeps its defaults, which are expected to store
    // as zero bytes.
    TrackState s;
    c.set(s);
    uint8_t stored[kTrackStateBytes];
    // A byte that StoreTrackState leaves unwritten stays 0xEE and fails the comparison with 0.
    std::memset(stored, 0xEE, sizeof stored);
    StoreTrackState(s, stored);
    for (int i = 0; i < kTrackStateBytes; ++i) {
      // For looped, one byte at offset 35, only i = 35 is inside and expects 1; every other byte
      // expects 0.
      const bool inField = i >= field.offset && i < field.offset + field.width;
      const uint8_t expected = inField ? c.bytes[i - field.offset] : 0;
      EXPECT_EQ(stored[i], expected) << "byte " << i;
    }
    EXPECT_TRACK_EQ(LoadTrackState(stored), s);
  }
}

TEST(TrackStateLayout, FullRecordSurvivesTheRoundTrip) {
  TrackState s;
  // Each setter touches its own field only, so they can all be applied to one record.
  for (const FieldCase& c : FieldCases()) c.set(s);
  // These three come after the loop, which would otherwise overwrite them with 1.5 or -1.5. They
  // need more mantissa bits than those values, and 1e-30, about 1.27 x 2^-100, also gives a small
  // exponent byte: 129 - 100 = 29.
  s.position = Real48::FromDouble(1234.5678901234);
  s.step = Real48(8363) / Real48(44100);
  s.panPhase = -Real48::FromDouble(1e-30);
  uint8_t stored[kTrackStateBytes];
  StoreTrackState(s, stored);
  const TrackState back = LoadTrackState(stored);
  EXPECT_TRACK_EQ(back, s);
  EXPECT_TRUE(back == s);
}

TEST(TrackStateLayout, AnyNonZeroByteReadsAsTrue) {
  uint8_t stored[kTrackStateBytes] = {};
  // Bit 0 is clear in both values, so a load that looked only at the lowest bit would read false.
  stored[35] = 2;     // looped
  stored[132] = 0x80; // audible
  const TrackState s = LoadTrackState(stored);
  EXPECT_TRUE(s.looped);
  EXPECT_TRUE(s.audible);
  uint8_t again[kTrackStateBytes];
  StoreTrackState(s, again);
  // Storing writes true as 1, so the original 2 and 0x80 do not survive a load and store.
  EXPECT_EQ(again[35], 1);
  EXPECT_EQ(again[132], 1);
}

}  // namespace
}  // namespace kmx2::testing
