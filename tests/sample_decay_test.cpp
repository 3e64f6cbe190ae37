/*
 * Checks how a note that has ended is faded out instead of being cut off. TakeSnapshot copies a
 * track's voice into that track's snapshot, DecayWanted decides whether it deserves a fade,
 * StartDecay copies it into a slot with a full countdown, and MixDecay mixes the slots into the
 * run's left and right buffers. A slot carries its position and countdown from block to block, and
 * a track number of 0 marks it free. The early tests pin the stored layout and worked sample
 * values; the last compares random slots with a plain reference mixer on each instruction tier of
 * the machine.
 */
#include "mixer/sample_decay.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/mixer_fixture.h"
#include "support/mixing_reference.h"
#include "support/wide_vectors_setting.h"

namespace kmx2 {
namespace {

using testing::MixDecay;
using testing::MixerFixture;

// The offsets add up without padding: sample at 0, a six-byte position at 1, volume at 7, pan at
// 8, a six-byte step at 9, track at 15, a four-byte countdown at 16 and the loop flag at 20.
TEST(DecaySlotLayout, StoresTwentyOneBytesFieldByField) {
  DecaySlot slot;
  slot.sample = 0x12;
  slot.position = Real48::FromExact(1234.75);
  slot.volume = 0xC8;
  slot.pan = 0x40;
  slot.step = Real48::FromExact(0.375);
  slot.track = 7;
  slot.remaining = -2;  // little-endian two's complement
  slot.looped = true;
  uint8_t bytes[kDecaySlotBytes];
  StoreDecaySlot(slot, bytes);
  const auto position = slot.position.Encode();
  const auto step = slot.step.Encode();
  EXPECT_EQ(bytes[0], 0x12);
  EXPECT_EQ(std::memcmp(bytes + 1, position.data(), 6), 0);
  EXPECT_EQ(bytes[7], 0xC8);
  EXPECT_EQ(bytes[8], 0x40);
  EXPECT_EQ(std::memcmp(bytes + 9, step.data(), 6), 0);
  EXPECT_EQ(bytes[15], 7);
  EXPECT_EQ(std::vector<uint8_t>(bytes + 16, bytes + 20), (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(bytes[20], 1);

  const DecaySlot back = LoadDecaySlot(bytes);
  EXPECT_EQ(back.sample, slot.sample);
  EXPECT_EQ(back.position, slot.position);
  EXPECT_EQ(back.volume, slot.volume);
  EXPECT_EQ(back.pan, slot.pan);
  EXPECT_EQ(back.step, slot.step);
  EXPECT_EQ(back.track, slot.track);
  EXPECT_EQ(back.remaining, slot.remaining);
  EXPECT_EQ(back.looped, slot.looped);

  bytes[20] = 5;  // any byte but 0 reads as true
  EXPECT_TRUE(LoadDecaySlot(bytes).looped);
}

// Track t's snapshot is records[32 - t] and slot i is records[32 + i]. Index 32 lies between the
// two runs and belongs to no track or slot from 1 up.
TEST(DecayAreaLayout, SnapshotsRunFromTrack32DownThenSlots) {
  DecayArea area;
  EXPECT_EQ(&area.Snapshot(32), &area.records[0]);
  EXPECT_EQ(&area.Snapshot(1), &area.records[31]);
  EXPECT_EQ(&area.Slot(1), &area.records[33]);
  EXPECT_EQ(&area.Slot(200), &area.records[232]);
}

class SampleDecayTest : public ::testing::Test {
 public:
  void SetUp() override {
    // A constant full-scale sample gives the same value at each position, interpolated or not, so
    // the mixed frames show the gain alone.
    loud = f.AddSample16(std::vector<int16_t>(100, 32767));
    f.Loop(loud, 0, 100);
    // This one stays unlooped, so a voice on it runs out at position 10.
    shortOne = f.AddSample16(std::vector<int16_t>(10, 32767));
    f.Open(1000);
    f.run->settings.decayLength = 882;
  }

  // Track t's note ended with a snapshot that holds a playing note.
  void PrepareEndedNote(int t) {
    // The arguments after the sample are position, step, volume and pan. Pan 0 sends the voice
    // wholly to the left.
    TrackState& r = f.Voice(t, loud, 50.25, 0.5, 200, 0);
    (void)r;
    TakeSnapshot(f.run->decay, f.run->tracks[t], t);
    // TakeSnapshot does not set this flag; DecayWanted takes it as a separate argument.
    f.run->loop.noteEnded[t] = true;
  }

  MixerFixture f;
  int loud = 0, shortOne = 0;
};

TEST_F(SampleDecayTest, TakeSnapshotCopiesTheEndValues) {
  TrackState& r = f.Voice(4, loud, 12.5, 0.25, 10, 20);
  // These replace the volume 10, pan 20 and step 0.25 given to Voice, so the snapshot has to read
  // the record as it stands now.
  r.volume = 30;
  r.pan = 40;
  r.step = Real48::FromExact(0.75);
  f.run->decay.Snapshot(4).remaining = 99;
  TakeSnapshot(f.run->decay, f.run->tracks[4], 4);
  const DecaySlot& s = f.run->decay.Snapshot(4);
  EXPECT_EQ(s.sample, loud);
  EXPECT_EQ(s.position, Real48::FromExact(12.5));
  EXPECT_EQ(s.volume, 30);
  EXPECT_EQ(s.pan, 40);
  EXPECT_EQ(s.step, Real48::FromExact(0.75));
  EXPECT_TRUE(s.looped);
  EXPECT_EQ(s.track, 4);
  EXPECT_EQ(s.remaining, 99);  // not touched
}

// Each case starts from a snapshot that is wanted and changes one condition. For the unlooped note
// the limit is the sample length of 100: position 99.5 still fades, position 100 does not. A
// looped note has no such limit, so position 5000 passes.
TEST_F(SampleDecayTest, DecayTests) {
  struct Case {
    const char* name;
    void (*change)(kmx2::Run&, DecaySlot&);
    bool wanted;
  };
  const Case cases[] = {
      {"a playing note whose note ended", [](kmx2::Run&, DecaySlot&) {}, true},
      {"the note did not end", [](kmx2::Run& run, DecaySlot&) { run.loop.noteEnded[5] = false; }, false},
      {"decay switched off for the track", [](kmx2::Run& run, DecaySlot&) { run.settings.decayOn[4] = false; }, false},
      {"an empty snapshot", [](kmx2::Run&, DecaySlot& s) { s.track = 0; }, false},
      {"no sample", [](kmx2::Run&, DecaySlot& s) { s.sample = 0; }, false},
      {"volume 0", [](kmx2::Run&, DecaySlot& s) { s.volume = 0; }, false},
      {"step 0", [](kmx2::Run&, DecaySlot& s) { s.step = Real48(); }, false},
      {"a looped note past its length", [](kmx2::Run&, DecaySlot& s) { s.position = Real48(5000); }, true},
      {"an unlooped note that ran out",
       [](kmx2::Run&, DecaySlot& s) {
         s.looped = false;
         s.position = Real48(100);
       },
       false},
      {"an unlooped note just before its end",
       [](kmx2::Run&, DecaySlot& s) {
         s.looped = false;
         s.position = Real48::FromExact(99.5);
       },
       true},
      {"a fade of length 0", [](kmx2::Run& run, DecaySlot&) { run.settings.decayLength = 0; }, false},
  };
  for (const Case& c : cases) {
    // A case may have changed the settings, the note-ended flag or the snapshot, so all three are
    // set up again before the next one. The flags are indexed by track number but decayOn from 0,
    // hence 5 and 4 for the same track.
    f.run->settings = Settings{};
    f.run->settings.decayLength = 882;
    PrepareEndedNote(5);
    c.change(*f.run, f.run->decay.Snapshot(5));
    const kmx2::Run& run = *f.run;
    EXPECT_EQ(DecayWanted(run.decay.Snapshot(5), run.loop.noteEnded[5], run.settings.decayOn[4], run.settings.decayLength,
                          run.song),
              c.wanted)
        << c.name;
  }
}

TEST_F(SampleDecayTest, StartDecayTakesTheFirstFreeSlotOrElseSlot200) {
  PrepareEndedNote(3);
  // A nonzero track marks slot 1 as taken, so the search has to go on to slot 2.
  f.run->decay.Slot(1).track = 9;
  StartDecay(f.run->decay, 3, f.run->settings.decayLength);
  EXPECT_EQ(f.run->decay.Slot(2).track, 3);
  EXPECT_EQ(f.run->decay.Slot(2).remaining, 882);
  EXPECT_EQ(f.run->decay.Slot(2).volume, 200);

  // With all 200 slots taken, the new fade replaces the one in the last slot and the others stay
  // as they are.
  for (int i = 1; i <= kDecaySlots; ++i) f.run->decay.Slot(i).track = 9;
  StartDecay(f.run->decay, 3, f.run->settings.decayLength);
  EXPECT_EQ(f.run->decay.Slot(200).track, 3);
  EXPECT_EQ(f.run->decay.Slot(199).track, 9);

  EmptySnapshot(f.run->decay, 3);
  // The countdown is set between two calls to show that emptying clears the other fields but
  // leaves this one alone.
  f.run->decay.Snapshot(3).remaining = 17;
  EmptySnapshot(f.run->decay, 3);
  EXPECT_EQ(f.run->decay.Snapshot(3).track, 0);
  EXPECT_EQ(f.run->decay.Snapshot(3).sample, 0);
  EXPECT_EQ(f.run->decay.Snapshot(3).position, Real48());
  EXPECT_EQ(f.run->decay.Snapshot(3).remaining, 17);
}

// The countdown runs from 882 to 0 and the frame at 0 is still mixed, which makes 883 frames: 500
// in the first block and 383 in the second.
TEST_F(SampleDecayTest, SlotFadesLinearlyOver883Frames) {
  PrepareEndedNote(1);
  StartDecay(f.run->decay, 1, f.run->settings.decayLength);
  f.run->loop.currentTrack = 1;
  std::vector<int32_t> left;
  for (int block = 0; block < 2; ++block) {
    f.SetBlockLength(500);
    MixDecay(*f.run);
    // Both blocks are mixed into the same buffer from index 0, so each is copied out before the
    // next overwrites it.
    left.insert(left.end(), f.run->left.data(), f.run->left.data() + 500);
  }
  // 32767 x 255 x g / 32 with g = 200 x remaining / 882.
  EXPECT_EQ(left[0], 52222406);     // g = 200
  EXPECT_EQ(left[441], 26111203);   // g = 100
  EXPECT_EQ(left[881], 59209);      // g = 200 / 882
  EXPECT_EQ(left[882], 0);          // g = 0, still mixed, then freed
  for (int j = 1; j < 882; ++j) ASSERT_LT(left[j], left[j - 1]) << j;
  for (int j = 883; j < 1000; ++j) ASSERT_EQ(left[j], 0) << j;
  const DecaySlot& slot = f.run->decay.Slot(1);
  EXPECT_EQ(slot.track, 0);
  EXPECT_EQ(slot.remaining, 0);
  // The position ends at 491.75, far past the 100 points of the loop: it is not folded back into
  // the loop, and freeing the slot leaves it in place.
  EXPECT_EQ(slot.position, Real48::FromExact(50.25 + 883 * 0.5));
  EXPECT_EQ(std::vector<int32_t>(f.run->right.data(), f.run->right.data() + 500), std::vector<int32_t>(500, 0));
}

TEST_F(SampleDecayTest, MonoFadeGoesLeftWithWeight255) {
  f.run->settings.stereo = false;
  PrepareEndedNote(1);
  // In stereo this pan would put the fade wholly on the right. Mono ignores it, so the first frame
  // equals that of a stereo fade at pan 0.
  f.run->decay.Snapshot(1).pan = 255;
  StartDecay(f.run->decay, 1, f.run->settings.decayLength);
  f.SetBlockLength(2);
  MixDecay(*f.run);
  EXPECT_EQ(f.run->left.data()[0], 52222406);
}

TEST_F(SampleDecayTest, FadeOfAnEndingSampleStaysSilentUntilItRunsOut) {
  TrackState& r = f.Voice(2, shortOne, 9.0, 1.0, 100, 255);
  (void)r;
  TakeSnapshot(f.run->decay, f.run->tracks[2], 2);
  f.run->settings.decayLength = 4;
  StartDecay(f.run->decay, 2, f.run->settings.decayLength);
  // A decay length of 4 gives five frames, so the block of 10 also covers frames after the slot is
  // freed.
  f.SetBlockLength(10);
  MixDecay(*f.run);
  // Point 9 sounds at full volume, position 10 has run out: silence, freed after 5 frames.
  EXPECT_EQ(f.run->right.data()[0], 32767 * 255 * 100 / 32);
  for (int j = 1; j < 10; ++j) EXPECT_EQ(f.run->right.data()[j], 0) << j;
  EXPECT_EQ(f.run->decay.Slot(1).track, 0);
  // 9 plus five steps of 1: the position moves on through the silent frames, so the countdown
  // frees the slot, not the end of the sample.
  EXPECT_EQ(f.run->decay.Slot(1).position, Real48(14));
}

// MixDecay uses the current track's record as its working voice. It keeps the original in
// tracks[0] meanwhile and must restore it whole, including fields a fade has no use for.
TEST_F(SampleDecayTest, MixDecayBorrowsTheCurrentTrackAndPutsItBack) {
  TrackState& r = f.Voice(6, shortOne, 3.5, 0.25, 77, 99);
  r.audible = false;  // the working record is made audible for the fades
  r.arpeggioCount = 12345;
  PrepareEndedNote(1);
  StartDecay(f.run->decay, 1, f.run->settings.decayLength);
  f.run->loop.currentTrack = 6;
  TrackState before;
  // Comparing raw bytes covers each field of the record without naming them.
  std::memcpy(&before, &r, sizeof r);
  f.SetBlockLength(3);
  MixDecay(*f.run);
  EXPECT_EQ(std::memcmp(&f.run->tracks[6], &before, sizeof before), 0);
  // The saved copy is still in tracks[0] after the call.
  EXPECT_EQ(f.run->tracks[0].arpeggioCount, 12345);
  EXPECT_EQ(f.run->tracks[0].position, Real48::FromExact(3.5));
  EXPECT_EQ(f.run->left.data()[0], 52222406);  // the fade sounded although track 6 is muted
}

TEST(SampleDecayMatchesReference, OverRandomSlots) {
  // Fades on the fast path against the plain frame-by-frame reference, on
  // the AVX2 loops (where the processor has them) and on the portable ones.
  for (const InstructionTier tier : testing::TiersOfThisMachine()) {
    // The generator is seeded anew for each tier, so a given round number means the same slots on
    // all of them.
    std::mt19937_64 rng(77);
    const auto Int = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const auto Real = [&rng](double lo, double hi) {
      return Real48::FromDouble(std::uniform_real_distribution<double>(lo, hi)(rng));
    };
    MixerFixture f;
    std::vector<int16_t> noise16(3000), rising16(3000);
    std::vector<int8_t> noise8(3000);
    for (int n = 0; n < 3000; ++n) {
      noise16[n] = static_cast<int16_t>(n % 7 == 0 ? 0 : Int(-32768, 32767));
      noise8[n] = static_cast<int8_t>(Int(-128, 127));
      rising16[n] = static_cast<int16_t>(-20000 + 7 * n);
    }
    f.AddSample16(noise16);
    f.AddSample8(noise8);
    f.AddSample16(rising16);
    f.AddSample8(std::vector<int8_t>(5, 100));
    f.Loop(1, 100, 2900);
    f.Loop(2, 0, 3000);
    f.Open(4096);
    kmx2::Run& run = *f.run;
    // Replaces the mixer's kernel table, so the rounds below run on the tier under test.
    run.mixer.kernels = &MixerKernelsFor(tier);
    std::vector<int32_t> refLeft(4096), refRight(4096);
    for (int round = 0; round < 300; ++round) {
      const int32_t decayLength = Int(0, 9) == 0 ? 70000 : Int(0, 3) == 0 ? 882 : Int(1, 3000);
      const int32_t blockLength = Int(0, 4096);
      const bool stereo = Int(0, 4) != 0;
      const bool interpolationOn = Int(0, 5) != 0;
      // About a quarter of the 200 slots are filled. The rest keep track 0 and must come through
      // unchanged.
      for (int i = 1; i <= kDecaySlots; ++i) {
        DecaySlot& slot = run.decay.Slot(i);
        slot = DecaySlot{};
        if (Int(0, 3) != 0) continue;
        slot.track = static_cast<uint8_t>(Int(1, 32));
        // One draw in 21 takes any number from 0 to 255, which includes 0 and numbers with no
        // sample added here.
        slot.sample = static_cast<uint8_t>(Int(0, 20) == 0 ? Int(0, 255) : Int(1, 4));
        // One time in ten the slot's flag contradicts the sample's own, so the mixer must go by
        // the same one as the reference.
        slot.looped = run.song.samples[slot.sample].looped != (Int(0, 9) == 0);
        // The ranges aim at the edges: before the first point, around the end at 3000, far beyond
        // it, and a fraction of 2/7 that binary cannot hold exactly.
        switch (Int(0, 5)) {
          case 0: slot.position = Real(-3.0, 1.0); break;
          case 1: slot.position = Real(2990.0, 3001.0); break;
          case 2: slot.position = Real(1e5, 1e7); break;
          case 3: slot.position = Real48::FromDouble(Int(1, 2990) + 2.0 / 7); break;
          default: slot.position = Real(1.0, 3000.0); break;
        }
        slot.step = Int(0, 15) == 0 ? Real(-1.0, 0.0) : Int(0, 3) == 0 ? Real48(1) : Real(0.01, 2.8);
        slot.volume = static_cast<uint8_t>(Int(0, 255));
        slot.pan = static_cast<uint8_t>(Int(0, 255));
        // Countdowns may start slightly below 0 or up to two above the decay length, outside what
        // StartDecay sets.
        slot.remaining = Int(0, 15) == 0 ? Int(-2, 10) : Int(0, decayLength + 2);
      }
      for (int32_t i = 0; i < blockLength; ++i) {
        // Both sides start from the same random words, so a frame that is overwritten instead of
        // added to shows up as a difference.
        refLeft[i] = run.left.data()[i] = static_cast<int32_t>(rng());
        refRight[i] = run.right.data()[i] = static_cast<int32_t>(rng());
      }
      // Copied before MixDecay changes the slots, so the reference starts from the same state.
      DecayArea expected = run.decay;
      run.settings.decayLength = decayLength;
      run.settings.stereo = stereo;
      // Index 2 is track 3, the current track below: its interpolation setting applies to all
      // fades, whichever track they came from.
      run.settings.interpolationOn[2] = interpolationOn;
      run.timing.blockLength = blockLength;
      run.loop.currentTrack = 3;
      MixDecay(run);
      testing::reference::MixDecay(expected, run.tracks[3], decayLength, blockLength, stereo, interpolationOn, run.song,
                                   testing::reference::Output{refLeft.data(), refRight.data(), &run.window});
      const std::string what = "round " + std::to_string(round) + testing::TierName(tier);
      // Comparing the stored 21-byte form checks each field exactly and keeps padding in the
      // struct out of it.
      for (int i = 1; i <= kDecaySlots; ++i) {
        uint8_t got[kDecaySlotBytes], want[kDecaySlotBytes];
        StoreDecaySlot(run.decay.Slot(i), got);
        StoreDecaySlot(expected.Slot(i), want);
        ASSERT_EQ(std::memcmp(got, want, kDecaySlotBytes), 0) << what << " slot " << i;
      }
      ASSERT_TRUE(std::equal(refLeft.begin(), refLeft.begin() + blockLength, run.left.data())) << what;
      if (stereo) {
        ASSERT_TRUE(std::equal(refRight.begin(), refRight.begin() + blockLength, run.right.data())) << what;
      }
    }
  }
}

}  // namespace
}  // namespace kmx2
