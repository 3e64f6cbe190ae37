// The state record of both phases, byte by byte, and the writers that turn a
// partial WAV file into a state file.
#include "control/state_capture.h"
#include "control/state_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/program_exit.h"
#include "control/run.h"
#include "resume/own_output.h"
#include "resume/state_record.h"
#include "support/exit_code.h"
#include "support/fake_host.h"
#include "support/temp_folder.h"

namespace kmx2 {
namespace {

using testing::FakeHost;
using testing::ExitCodeOf;
using testing::TempFolder;
using Bytes = std::vector<uint8_t>;

// The low byte comes first, the order the record uses for its integers: Le(0x0203, 2) gives 03 02,
// and -1 cast to uint16_t gives FF FF. The width must not exceed 4, because shifting a 32-bit
// value by 32 bits or more is undefined.
Bytes Le(uint32_t v, int width) {
  Bytes b;
  for (int i = 0; i < width; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return b;
}
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
// An earlier WAV file: the program's own output, which it may replace.
Bytes OldWav(const std::string& note) { return Text(std::string("RIFF\0\0\0\0WAVE", 12) + note); }
// A name is stored as one length byte followed by its characters, with no zero at the end, so
// "SONG.DMF" takes 9 bytes. The length byte sets the limit of 255 characters; a longer string
// would have its length cut to the low eight bits.
Bytes Name(const std::string& s) {
  Bytes b(1 + s.size());
  b[0] = static_cast<uint8_t>(s.size());
  std::memcpy(b.data() + 1, s.data(), s.size());
  return b;
}
// Encode gives the 6-byte form of a Real48. The values passed in by the tests, such as 36.25 and
// 0.5, are exact binary fractions, so the expected bytes do not depend on rounding.
Bytes Real(double v) {
  const auto e = Real48::FromDouble(v).Encode();
  return Bytes(e.begin(), e.end());
}

// A run standing between two rows, with a value of its own in every field
// the record holds.
void FillRenderState(Run& run) {
  // The decoder checks these values against one another, so they have to stay consistent when one
  // is changed: the block lengths with dataBytes, largestBlock and the sample format, the block
  // count with estimatedBlocks, and the fades with sampleRate and decayTime. Most tests below
  // begin from this state and expect it to decode as sound.
  Settings& s = run.settings;
  s.moduleName = "SONG.DMF";
  s.targetName = "OUT\\SONG.WAV";
  s.stereo = true;
  s.sampleRate = 22050;
  s.eightBit = false;
  // The two patterns differ, so a writer that swapped the two tables would be noticed. Track index
  // 0 has interpolation off and decay on, index 1 has them the other way round.
  for (int t = 0; t < 32; ++t) {
    s.interpolationOn[t] = t % 3 != 0;
    s.decayOn[t] = t % 5 != 1;
  }
  s.decayTime = 70;
  // This matches the sample rate set above: 22050 div 80 is 275 with the fraction dropped.
  s.rateDiv80 = 275;
  run.timing.largestBlock = 2672;
  run.timing.estimatedBlocks = 300;
  run.timing.totalSeconds = Real48::FromDouble(36.25);
  run.timing.blockLength = 2672;
  // Every byte of this value is different, and so are the bytes of the two loop positions below. A
  // wrong byte order or a field shifted by a byte therefore cannot pass by chance.
  run.output.runningPeak = 0x01020304;
  run.loop.orderPosition = 0x0203;
  run.loop.currentRow = 0x0405;
  // These entries mark the ends of the decay area: the snapshot of track 32 is its first record
  // and slot 200 its last. Slot 1 gets a track and so counts as a running fade, whose remaining
  // count is checked. Slot 200 has no track set here, which is why its 881 is accepted although a
  // fade at this rate lasts at most 22050 div 70 = 315 frames.
  run.decay.Snapshot(32).sample = 9;
  run.decay.Snapshot(1).volume = 77;
  run.decay.Slot(1).track = 3;
  run.decay.Slot(200).remaining = 881;
  run.tracks[0].sample = 4;
  run.tracks[1].volume = 200;
  run.tracks[32].position = Real48::FromDouble(1234.75);
  // This must not be 0 when time has elapsed, because the time still to go is worked out as
  // elapsed / done x (total - done).
  run.output.secondsDone = Real48::FromDouble(0.5);
  // The tables are allocated before any entry is set, with room for the 300 estimated blocks.
  // Three entries are filled, and blockCount below says how many of them belong to the record.
  run.blocks.AllocateLengths(300);
  run.blocks.AllocateFactors(300);
  run.blocks.SetLength(0, 2672);
  // A block's factor is 32767 divided by the peak it was written with. The peak rises from 1000 to
  // 4000 after the first block, so the factor falls from about 32.77 to about 8.19 and the later
  // two blocks share the smallest one.
  run.blocks.SetFactor(0, Real48(32767) / Real48(1000));
  run.blocks.SetLength(1, 2672);
  run.blocks.SetFactor(1, Real48(32767) / Real48(4000));
  run.blocks.SetLength(2, 1336);
  run.blocks.SetFactor(2, Real48(32767) / Real48(4000));
  run.output.blockCount = 3;
  // A 16-bit stereo frame takes 4 bytes, so the 6680 frames of the three blocks make 26720 bytes.
  // A render record whose dataBytes is off by one from this sum is refused.
  run.output.dataBytes = (2672 + 2672 + 1336) * 4;
  run.tempo.tickMode = false;
  run.tempo.ticks = 31;
  run.tempo.bpm = 125;
}

// The bytes come from StoreDecaySlot, record after record in array order. A comparison with this
// image therefore checks the place and order of the records, while a change to the layout inside
// one record moves the expectation along with it.
Bytes DecayImage(const DecayArea& area) {
  Bytes b;
  uint8_t image[kDecaySlotBytes];
  for (const DecaySlot& r : area.records) {
    StoreDecaySlot(r, image);
    b.insert(b.end(), image, image + kDecaySlotBytes);
  }
  return b;
}

// Like DecayImage, this relies on StoreTrackState for the layout of a single record and fixes the
// order: index 0 first, then tracks 1 to 32.
Bytes TrackImage(const TrackStates& tracks) {
  Bytes b;
  uint8_t image[kTrackStateBytes];
  for (const TrackState& t : tracks) {
    StoreTrackState(t, image);
    b.insert(b.end(), image, image + kTrackStateBytes);
  }
  return b;
}

// The length of the expected bytes is also the width of the field. An entry with the wrong width
// shifts every comparison behind it, so the first reported field is the one to look at.
struct Field {
  const char* name;
  Bytes expected;
};

// Walks the record field by field and names the first field that differs.
void ExpectFields(const Bytes& record, const std::vector<Field>& fields) {
  size_t offset = 0;
  for (const Field& f : fields) {
    // This has to be an assertion that stops, because the iterators below would otherwise run past
    // the end of the record. It leaves this helper, not the test that called it.
    ASSERT_LE(offset + f.expected.size(), record.size()) << f.name << " lies beyond the record";
    const Bytes actual(record.begin() + static_cast<long>(offset),
                       record.begin() + static_cast<long>(offset + f.expected.size()));
    // A mismatch does not end the walk: the offset still advances by the expected width, so a
    // single wrong value leaves the later fields comparable.
    EXPECT_EQ(actual, f.expected) << f.name << " at offset " << offset;
    offset += f.expected.size();
  }
  EXPECT_EQ(offset, record.size()) << "bytes behind the last field";
}

class StateRecordTest : public ::testing::Test {
 protected:
  // The type is written with its namespace because the base class of GoogleTest has a member
  // function called Run, which hides the plain name inside this class. The host is declared before
  // the run, so it exists when the run is built with it and is destroyed after it.
  StateRecordTest() : run(std::make_unique<kmx2::Run>(host)) {}
  FakeHost host;
  std::unique_ptr<kmx2::Run> run;
};

TEST_F(StateRecordTest, RenderRecordFieldByField) {
  FillRenderState(*run);
  // The elapsed time is set to something other than 0 so that a missing field would show. The
  // expectation takes the whole seconds the timer itself reports, not the number set here.
  run->timer.SetElapsedSeconds(Real48(100));
  const int32_t elapsed = run->timer.ElapsedSeconds();
  const Bytes record = EncodeStateRecord(CaptureRenderState(*run));

  Bytes switches1, switches2;
  for (int t = 0; t < 32; ++t) {
    switches1.push_back(run->settings.interpolationOn[t] ? 1 : 0);
    switches2.push_back(run->settings.decayOn[t] ? 1 : 0);
  }
  // The record holds two separate tables, first all lengths with 2 bytes each, then all factors
  // with 6 bytes each. They are not interleaved, so they are collected apart.
  Bytes lengths, factors;
  for (uint16_t i = 0; i < 3; ++i) {
    const Bytes l = Le(run->blocks.GetLength(i), 2);
    lengths.insert(lengths.end(), l.begin(), l.end());
    const auto f = run->blocks.GetFactor(i).Encode();
    factors.insert(factors.end(), f.begin(), f.end());
  }

  // The order of this list is the format. The version bytes 04 02 are 0x0204, which is 516, and
  // the phase byte is 0 for a render. Entries given as plain numbers are written out on purpose
  // instead of being read from the run, so a capture that takes the wrong field is caught.
  ExpectFields(record, {
                           {"tag", Text("KMXDATA")},
                           {"version", {0x04, 0x02}},
                           {"phase", {0}},
                           {"moduleName", Name("SONG.DMF")},
                           {"targetName", Name("OUT\\SONG.WAV")},
                           {"largestBlock", Le(2672, 4)},
                           {"estimatedBlocks", Le(300, 4)},
                           {"totalSeconds", Real(36.25)},
                           {"runningPeak", Le(0x01020304, 4)},
                           {"orderPosition", Le(0x0203, 2)},
                           {"currentRow", Le(0x0405, 2)},
                           {"blockLength", Le(2672, 4)},
                           {"DecayArea", DecayImage(run->decay)},
                           {"track states", TrackImage(run->tracks)},
                           {"secondsDone", Real(0.5)},
                           {"elapsed seconds", Real(elapsed)},
                           {"blockCount", Le(3, 2)},
                           {"dataBytes", Le((2672 + 2672 + 1336) * 4, 4)},
                           {"lengths", lengths},
                           {"factors", factors},
                           {"stereo", {1}},
                           {"sampleRate", Le(22050, 4)},
                           {"eightBit", {0}},
                           {"interpolationOn", switches1},
                           {"decayOn", switches2},
                           {"decayTime", Le(70, 4)},
                           {"rateDiv80", Le(275, 4)},
                           {"tickMode", {0}},
                           {"ticks", {31}},
                           {"bpm", {125}},
                       });
  // The fixed part is 10904 bytes and already counts the length bytes of both names. Added to it
  // are the 8 and 12 characters of the names and, for each of the three blocks, 2 bytes of length
  // and 6 of factor: 10948 in all.
  EXPECT_EQ(record.size(), 10904u + 8 + 12 + 8 * 3);
}

// A render into another format than WAV appends its section: the WAV
// render's record ends where it always did, and a reader of the section
// finds the format, the quality and the title.
TEST_F(StateRecordTest, AnotherFormatAddsItsSectionBehindTheRecord) {
  FillRenderState(*run);
  const Bytes wav = EncodeStateRecord(CaptureRenderState(*run));
  run->settings.outputFormat = OutputFormat::kOgg;
  run->settings.quality = 7;
  run->target.title = "Hymn to Aurora";
  const Bytes ogg = EncodeStateRecord(CaptureRenderState(*run));
  // The section consists of a 7-byte tag, one byte each for format and quality, the length byte of
  // the title and its 14 characters, 24 bytes together.
  ASSERT_EQ(ogg.size(), wav.size() + 7 + 2 + 1 + 14);
  // The shared beginning includes the version field, so a render into another format keeps the
  // version of a WAV render. The section is recognised by its own tag.
  EXPECT_TRUE(std::equal(wav.begin(), wav.end(), ogg.begin()));
  EXPECT_EQ(Bytes(ogg.begin() + static_cast<long>(wav.size()), ogg.begin() + static_cast<long>(wav.size()) + 9),
            (Bytes{'K', 'M', 'X', 'O', 'U', 'T', '1', 2, 7}));

  SavedState read;
  ASSERT_EQ(DecodeStateRecord(ogg.data(), ogg.size(), read), RecordVerdict::kSound);
  EXPECT_EQ(read.format, OutputFormat::kOgg);
  EXPECT_EQ(read.quality, 7);
  EXPECT_EQ(read.title, "Hymn to Aurora");

  // Bytes behind a WAV render's record that are no section (an earlier,
  // longer record's tail): still a WAV render.
  Bytes stale = wav;
  // These 300 bytes come from inside the decay area, which starts at offset 58 here, so they do
  // not begin with the section's tag. The variable read still holds kOgg from the decode above;
  // the check for kWav also shows that decoding resets the format.
  stale.insert(stale.end(), ogg.begin() + 100, ogg.begin() + 400);
  ASSERT_EQ(DecodeStateRecord(stale.data(), stale.size(), read), RecordVerdict::kSound);
  EXPECT_EQ(read.format, OutputFormat::kWav);

  // The two offsets are the format byte and the quality byte right behind the section's tag. Once
  // the tag matches, a value out of range is damage and does not fall back to a WAV render. Each
  // round starts from a fresh copy, so one byte is wrong at a time.
  for (const size_t at : {wav.size() + 7, wav.size() + 8}) {
    Bytes damaged = ogg;
    damaged[at] = 11;  // no format 11, no quality 11
    EXPECT_EQ(DecodeStateRecord(damaged.data(), damaged.size(), read), RecordVerdict::kDamaged) << at;
  }
}

// A song of an album (/ALBUM) writes record 525: the levels of a 524 record,
// then the count of songs whose scale it took (0 while it waits for it). A
// render-phase record has no settled scale: a count there is damage.
TEST_F(StateRecordTest, AnAlbumSongsRecordCarriesItsSettledScale) {
  FillRenderState(*run);
  // The compensation fields need values that decode as sound: a smallest factor no greater than
  // the factor of any saved block, and a last block number of 1, which puts blocks 0 and 1 into
  // the tables.
  run->compensation.minFactor = Real48(32767) / Real48(4000);
  run->compensation.lastCompensated = 1;
  run->compensation.compensateIndex = 1;
  const Bytes plain = EncodeStateRecord(CaptureCompensationState(*run));
  run->settings.levels.album = true;
  run->settings.levels.albumSongs = 3;
  const Bytes album = EncodeStateRecord(CaptureCompensationState(*run));
  ASSERT_EQ(album.size(), plain.size() + kLevelsBytes + kAlbumBytes);
  // The version follows the 7 tag bytes, low byte first, so it is put together from bytes 7 and 8.
  // The song count is the last thing in the record, two bytes, also low byte first.
  EXPECT_EQ(album[7] | (album[8] << 8), kStateVersionOfAlbum);
  EXPECT_EQ(Bytes(album.end() - 2, album.end()), (Bytes{3, 0}));
  SavedState read;
  ASSERT_EQ(DecodeStateRecord(album.data(), album.size(), read), RecordVerdict::kSound);
  EXPECT_TRUE(read.album);
  EXPECT_EQ(read.albumSongs, 3);

  // The count goes back to 0 before the render record is written, since that phase accepts no
  // other value. Further down, setting the low byte of the count, two bytes before the end, to 3
  // is enough to make the record damaged.
  run->settings.levels.albumSongs = 0;
  Bytes rendering = EncodeStateRecord(CaptureRenderState(*run));
  ASSERT_EQ(DecodeStateRecord(rendering.data(), rendering.size(), read), RecordVerdict::kSound);
  EXPECT_TRUE(read.album);
  EXPECT_EQ(read.albumSongs, 0);
  rendering[rendering.size() - 2] = 3;
  EXPECT_EQ(DecodeStateRecord(rendering.data(), rendering.size(), read), RecordVerdict::kDamaged);
}

// A render with /STEMS writes record 526: the levels, the album's flag and
// count, /NOMIX, then each stem's track, whether it sounded and its two
// names. Tracks out of order, twice, or beyond 32 are damage.
TEST_F(StateRecordTest, AStemsRecordCarriesItsStems) {
  FillRenderState(*run);
  const Bytes plain = EncodeStateRecord(CaptureRenderState(*run));
  run->settings.levels.stemsGiven = true;
  run->settings.levels.noMix = true;
  // The tracks are added in rising order, as the decoder demands, and just one of the two has
  // sounded, so that a flag stored with the wrong stem would show.
  for (const uint8_t t : {2, 7}) {
    StemFile stem;
    stem.track = t;
    stem.sounded = t == 7;
    stem.name = "OUT.0" + std::to_string(t) + ".FLAC";
    stem.workName = ".kmx2-abc" + std::to_string(t) + ".wav";
    run->stems.files.push_back(std::move(stem));
  }
  const Bytes stems = EncodeStateRecord(CaptureRenderState(*run));
  // Each name has a length byte in front: "OUT.02.FLAC" takes 1 + 11 bytes and ".kmx2-abc2.wav"
  // takes 1 + 14, which makes 54 bytes for both stems.
  const size_t names = 2 * (1 + 11) + 2 * (1 + 14);
  // Behind the levels come 1 byte for the album flag, 2 for its count, 1 for /NOMIX and 1 for the
  // number of stems. Each stem then adds its track byte and its sounded byte besides the names.
  ASSERT_EQ(stems.size(), plain.size() + kLevelsBytes + 1 + 2 + 1 + 1 + 2 * 2 + names);
  EXPECT_EQ(stems[7] | (stems[8] << 8), kStateVersionWithStems);
  SavedState read;
  ASSERT_EQ(DecodeStateRecord(stems.data(), stems.size(), read), RecordVerdict::kSound);
  EXPECT_TRUE(read.stemsGiven);
  EXPECT_TRUE(read.noMix);
  ASSERT_EQ(read.stems.size(), 2u);
  EXPECT_EQ(read.stems[0].track, 2);
  EXPECT_FALSE(read.stems[0].sounded);
  EXPECT_EQ(read.stems[1].name, "OUT.07.FLAC");
  EXPECT_EQ(read.stems[1].workName, ".kmx2-abc7.wav");
  EXPECT_TRUE(read.stems[1].sounded);

  const size_t firstTrack = plain.size() + kLevelsBytes + 1 + 2 + 1 + 1;
  ASSERT_EQ(stems[firstTrack], 2);
  // The second stem has track 7. Putting 0 into the first breaks the lower bound, 7 makes a
  // duplicate, and 33 lies beyond the last track.
  for (const uint8_t bad : {0, 7, 33}) {
    Bytes damaged = stems;
    damaged[firstTrack] = bad;
    EXPECT_EQ(DecodeStateRecord(damaged.data(), damaged.size(), read), RecordVerdict::kDamaged) << int{bad};
  }
  Bytes tooMany = stems;
  // The byte before the first track is the number of stems. The record has data for two, so the
  // verdict of damage shows that the count is refused before the reader runs past the end, which
  // would end in an exit instead.
  tooMany[firstTrack - 1] = 33;
  EXPECT_EQ(DecodeStateRecord(tooMany.data(), tooMany.size(), read), RecordVerdict::kDamaged);
}

TEST_F(StateRecordTest, DecayAreaAndTrackStatesLieWhereTheFormatSays) {
  FillRenderState(*run);
  const Bytes record = EncodeStateRecord(CaptureRenderState(*run));
  // The terms are the widths of the fields before the decay area: tag, version and phase, the two
  // names with their length bytes, then the numbers up to blockLength. They add up to 58 and hold
  // for these two names, since a longer name moves everything behind it.
  const size_t decayAt = 10 + 9 + 13 + 4 + 4 + 6 + 4 + 2 + 2 + 4;
  // The decay area has 233 records of 21 bytes: 32 snapshots, one unused record and 200 slots.
  // With 4893 bytes it puts the track states at 4951. The sizes are written as plain numbers so
  // that a changed constant in the program disagrees with the format here.
  const size_t tracksAt = decayAt + 233 * 21;
  uint8_t image[kTrackStateBytes];
  for (int i = 0; i < kTrackRecords; ++i) {
    StoreTrackState(run->tracks[i], image);
    EXPECT_EQ(0, std::memcmp(&record[tracksAt + 178 * static_cast<size_t>(i)], image, kTrackStateBytes))
        << "track record " << i;
  }
  uint8_t slot[kDecaySlotBytes];
  StoreDecaySlot(run->decay.Snapshot(32), slot);
  EXPECT_EQ(0, std::memcmp(&record[decayAt], slot, kDecaySlotBytes)) << "the snapshot of track 32 comes first";
  StoreDecaySlot(run->decay.Slot(200), slot);
  EXPECT_EQ(0, std::memcmp(&record[decayAt + 232 * 21], slot, kDecaySlotBytes)) << "slot 200 comes last";
  // Record 32 lies between the snapshots and the slots and has to be written as zeros. It also
  // shifts the numbering: slot n is record 32 + n, which puts slot 200 at record 232.
  for (size_t i = 0; i < 21; ++i) EXPECT_EQ(record[decayAt + 32 * 21 + i], 0) << "the unused record";
}

// The number -1 for lastCompensated means that no block is to be rescaled. The tables then hold
// lastCompensated + 1 = 0 entries, while 1 gives two.
struct CompensationCase {
  const char* name;
  int16_t lastCompensated;
  int16_t compensateIndex;
};

TEST_F(StateRecordTest, CompensationRecordFieldByField) {
  for (const CompensationCase& c : {CompensationCase{"two blocks to rescale", 1, 1},
                                    CompensationCase{"nothing to rescale", -1, 0}}) {
    SCOPED_TRACE(c.name);
    FillRenderState(*run);
    // The sample format is turned round from the one FillRenderState sets, so the three format
    // fields at the end of the record are tested with their other values as well.
    run->settings.stereo = false;
    run->settings.eightBit = true;
    run->settings.sampleRate = 8000;
    run->compensation.minFactor = Real48(32767) / Real48(4000);
    run->compensation.lastCompensated = c.lastCompensated;
    run->compensation.compensateIndex = c.compensateIndex;
    const Bytes record = EncodeStateRecord(CaptureCompensationState(*run));

    Bytes lengths, factors;
    // The bound is lastCompensated and not blockCount: the run has three blocks, but a
    // compensation record carries those up to the last one to rescale. With -1 the loop does not
    // run and both tables stay empty.
    for (int i = 0; i <= c.lastCompensated; ++i) {
      const Bytes l = Le(run->blocks.GetLength(static_cast<uint16_t>(i)), 2);
      lengths.insert(lengths.end(), l.begin(), l.end());
      const auto f = run->blocks.GetFactor(static_cast<uint16_t>(i)).Encode();
      factors.insert(factors.end(), f.begin(), f.end());
    }
    const auto minFactor = run->compensation.minFactor.Encode();
    // This phase goes without the decay area, the track states, the switches and the tempo. The
    // number of bytes still covers the whole file, not just the blocks in the tables. The casts to
    // uint16_t turn -1 into FF FF.
    ExpectFields(record, {
                             {"tag", Text("KMXDATA")},
                             {"version", {0x04, 0x02}},
                             {"phase", {1}},
                             {"moduleName", Name("SONG.DMF")},
                             {"targetName", Name("OUT\\SONG.WAV")},
                             {"largestBlock", Le(2672, 4)},
                             {"estimatedBlocks", Le(300, 4)},
                             {"totalSeconds", Real(36.25)},
                             {"secondsDone", Real(0.5)},
                             {"elapsed seconds", Real(run->timer.ElapsedSeconds())},
                             {"dataBytes", Le((2672 + 2672 + 1336) * 4, 4)},
                             {"minFactor", Bytes(minFactor.begin(), minFactor.end())},
                             {"lastCompensated", Le(static_cast<uint16_t>(c.lastCompensated), 2)},
                             {"compensateIndex", Le(static_cast<uint16_t>(c.compensateIndex), 2)},
                             {"lengths", lengths},
                             {"factors", factors},
                             {"stereo", {0}},
                             {"sampleRate", Le(8000, 4)},
                             {"eightBit", {1}},
                         });
    // The fixed part is 58 bytes here, including the length bytes of the names. The first case
    // gives 58 + 20 + 16 = 94 bytes, the second 78.
    EXPECT_EQ(record.size(), 58u + 8 + 12 + 8 * static_cast<size_t>(c.lastCompensated + 1));
  }
}

TEST_F(StateRecordTest, DecodingGivesBackEveryValue) {
  FillRenderState(*run);
  const SavedState written = CaptureRenderState(*run);
  const Bytes record = EncodeStateRecord(written);
  SavedState read;
  ASSERT_EQ(DecodeStateRecord(record.data(), record.size(), read), RecordVerdict::kSound);
  // Encoding again compares every stored field at once, but it would miss two fields that are
  // swapped alike in writer and reader. The single checks below look at values by name for that
  // reason.
  EXPECT_EQ(EncodeStateRecord(read), record);
  EXPECT_EQ(read.moduleName, "SONG.DMF");
  EXPECT_EQ(read.targetName, "OUT\\SONG.WAV");
  EXPECT_EQ(read.orderPosition, 0x0203);
  EXPECT_EQ(read.currentRow, 0x0405);
  EXPECT_EQ(read.lengths, written.lengths);
  EXPECT_EQ(read.factors, written.factors);
  EXPECT_EQ(read.interpolationOn, written.interpolationOn);
  EXPECT_EQ(read.decayOn, written.decayOn);
  EXPECT_FALSE(read.tickMode);
  EXPECT_EQ(read.bpm, 125);

  run->compensation.lastCompensated = 1;
  run->compensation.compensateIndex = 1;
  run->compensation.minFactor = Real48(32767) / Real48(4000);
  const Bytes phase1 = EncodeStateRecord(CaptureCompensationState(*run));
  // The same SavedState is used again and still holds three block lengths from the render record.
  // The expected size of 2 below shows that decoding replaces the tables and does not append to
  // them.
  ASSERT_EQ(DecodeStateRecord(phase1.data(), phase1.size(), read), RecordVerdict::kSound);
  EXPECT_EQ(EncodeStateRecord(read), phase1);
  EXPECT_EQ(read.phase, kCompensationPhase);
  EXPECT_EQ(read.lastCompensated, 1);
  EXPECT_EQ(read.lengths.size(), 2u);
}

// The change is made to the decoded form and then encoded, so the record itself is well formed and
// the verdict depends on the reader's check of the value.
struct DamageCase {
  const char* name;
  std::function<void(SavedState&)> damage;
  RecordVerdict expected;
};

TEST_F(StateRecordTest, DecodingRefusesValuesNoWriterStores) {
  FillRenderState(*run);
  // All three blocks go into the tables, so that a case can reach factors[2]. The smallest factor,
  // 32767 / 40000 or about 0.82, lies well below the blocks' 8.19, which keeps that check out of
  // the way of the cases that test something else.
  run->compensation.lastCompensated = 2;
  run->compensation.minFactor = Real48(32767) / Real48(40000);
  const SavedState render = CaptureRenderState(*run);
  const SavedState compensation = CaptureCompensationState(*run);
  // Several limits are tested from both sides, with the last accepted value beside the first
  // refused one. A factor is 32767 / peak with a peak of at least 1, hence its upper bound of
  // 32767. The three years of elapsed time need secondsDone at the total: with 0.5 of 36.25
  // seconds done, 100000000 / 0.5 x 35.75 would not fit into 32 bits.
  const DamageCase cases[] = {
      {"largestBlock 0", [](SavedState& s) { s.largestBlock = 0; }, RecordVerdict::kDamaged},
      {"largestBlock 2^21 + 1", [](SavedState& s) { s.largestBlock = 2097153; }, RecordVerdict::kDamaged},
      {"largestBlock 2^21", [](SavedState& s) { s.largestBlock = 2097152; }, RecordVerdict::kSound},
      {"estimatedBlocks -1", [](SavedState& s) { s.estimatedBlocks = -1; }, RecordVerdict::kDamaged},
      {"estimatedBlocks 65536", [](SavedState& s) { s.estimatedBlocks = 65536; }, RecordVerdict::kDamaged},
      {"estimatedBlocks 65535", [](SavedState& s) { s.estimatedBlocks = 65535; }, RecordVerdict::kSound},
      {"more blocks than estimated", [](SavedState& s) { s.estimatedBlocks = 2; }, RecordVerdict::kDamaged},
      {"as many blocks as estimated", [](SavedState& s) { s.estimatedBlocks = 3; }, RecordVerdict::kSound},
      {"a block longer than largestBlock", [](SavedState& s) { s.largestBlock = 2671; }, RecordVerdict::kDamaged},
      {"dataBytes one short of the blocks", [](SavedState& s) { --s.dataBytes; }, RecordVerdict::kDamaged},
      {"dataBytes one beyond the blocks", [](SavedState& s) { ++s.dataBytes; }, RecordVerdict::kDamaged},
      {"order position 0", [](SavedState& s) { s.orderPosition = 0; }, RecordVerdict::kDamaged},
      {"runningPeak 0", [](SavedState& s) { s.runningPeak = 0; }, RecordVerdict::kDamaged},
      {"runningPeak 1", [](SavedState& s) { s.runningPeak = 1; }, RecordVerdict::kSound},
      {"sampleRate 0", [](SavedState& s) { s.sampleRate = 0; }, RecordVerdict::kDamaged},
      {"sampleRate 999: rows without frames", [](SavedState& s) { s.sampleRate = 999; }, RecordVerdict::kDamaged},
      {"sampleRate 1000, the smallest", [](SavedState& s) { s.sampleRate = 1000; }, RecordVerdict::kSound},
      // The bounds of /HZ: beyond the largest a row's frame count wraps.
      {"sampleRate 35791394, the largest", [](SavedState& s) { s.sampleRate = 35791394; }, RecordVerdict::kSound},
      {"sampleRate 1660948384", [](SavedState& s) { s.sampleRate = 1660948384; }, RecordVerdict::kDamaged},
      {"decayTime 0", [](SavedState& s) { s.decayTime = 0; }, RecordVerdict::kDamaged},
      {"decayTime -5", [](SavedState& s) { s.decayTime = -5; }, RecordVerdict::kDamaged},
      // Values a row length or a rescaling would divide by, or that overflow
      // on the way back into the timer.
      {"ticks 0", [](SavedState& s) { s.ticks = 0; }, RecordVerdict::kDamaged},
      {"bpm 0", [](SavedState& s) { s.bpm = 0; }, RecordVerdict::kDamaged},
      {"a block factor 0", [](SavedState& s) { s.factors[1] = Real48(0); }, RecordVerdict::kDamaged},
      {"a block factor above 32767", [](SavedState& s) { s.factors[0] = Real48(32768); }, RecordVerdict::kDamaged},
      {"elapsed seconds of an absurd exponent", [](SavedState& s) { s.elapsedSeconds = Real48::FromDouble(1e30); },
       RecordVerdict::kDamaged},
      {"elapsed seconds below 0", [](SavedState& s) { s.elapsedSeconds = Real48(-1); }, RecordVerdict::kDamaged},
      // At the song's end, so that the time still to go stays in range.
      {"elapsed seconds of three years",
       [](SavedState& s) { s.elapsedSeconds = Real48(100000000); s.secondsDone = s.totalSeconds; },
       RecordVerdict::kSound},
      {"seconds done of an absurd exponent", [](SavedState& s) { s.secondsDone = Real48::FromDouble(1e30); },
       RecordVerdict::kDamaged},
      {"a fade's step of an absurd exponent", [](SavedState& s) { s.decay.Slot(7).step = Real48::FromDouble(1e30); },
       RecordVerdict::kDamaged},
      {"a track's position far beyond 32 bits",
       [](SavedState& s) { s.tracks[5].position = Real48::FromDouble(0x1p40); }, RecordVerdict::kDamaged},
      {"a track's phase of an absurd exponent", [](SavedState& s) { s.tracks[9].volumePhase = Real48::FromDouble(-1e25); },
       RecordVerdict::kDamaged},
      {"blockLength beyond largestBlock", [](SavedState& s) { s.blockLength = s.largestBlock + 1; },
       RecordVerdict::kDamaged},
  };
  // What a render leaves, and the damaged values just beyond it that would
  // overflow in the resumed render. The fade length here is 22050 div 70.
  constexpr int32_t kDecayLength = 22050 / 70;
  // For the fades, 315 frames to go are accepted and 316 are not, and this applies to slots with a
  // track: slot 1 has one, slot 9 does not. For the time still to go, 36000 / 0.05 x 36.2 is about
  // 26 million and fits, while 3000000 / 0.05 x 36.2 is 2172000000 and exceeds the largest 32-bit
  // value, 2147483647.
  const DamageCase playbackCases[] = {
      // The fetch moves a position back into 32 bits only where it reads:
      // the advance of a block's last frame stays in the record.
      {"a track's position one frame past 32 bits",
       [](SavedState& s) { s.tracks[5].position = Real48::FromDouble(0x1p31 + 3.25); }, RecordVerdict::kSound},
      {"a fade's position past 32 bits after its frames",
       [](SavedState& s) { s.decay.Slot(1).position = Real48::FromDouble(0x1p31 + 2000.5); }, RecordVerdict::kSound},
      {"a vibrato phase after a whole song of vibrato rows",
       [](SavedState& s) { s.tracks[9].notePhase = Real48::FromDouble(2.0 * 65535 + 0.75); }, RecordVerdict::kSound},
      {"a note phase of 2^31", [](SavedState& s) { s.tracks[9].notePhase = Real48::FromDouble(0x1p31); },
       RecordVerdict::kDamaged},
      {"a volume phase of -2^31", [](SavedState& s) { s.tracks[2].volumePhase = Real48::FromDouble(-0x1p31); },
       RecordVerdict::kDamaged},
      {"a pan phase of 2^40", [](SavedState& s) { s.tracks[32].panPhase = Real48::FromDouble(0x1p40); },
       RecordVerdict::kDamaged},
      {"a fade at its first frame", [](SavedState& s) { s.decay.Slot(1).remaining = kDecayLength; },
       RecordVerdict::kSound},
      {"a fade one frame longer than the fade length",
       [](SavedState& s) { s.decay.Slot(1).remaining = kDecayLength + 1; }, RecordVerdict::kDamaged},
      {"a fade below 0 frames to go", [](SavedState& s) { s.decay.Slot(1).remaining = -1; }, RecordVerdict::kDamaged},
      {"the last slot fading with 2^30 frames to go",
       [](SavedState& s) { s.decay.Slot(200) = s.decay.Slot(1); s.decay.Slot(200).remaining = 1 << 30; },
       RecordVerdict::kDamaged},
      {"a free slot's leftover count", [](SavedState& s) { s.decay.Slot(9).remaining = -77; }, RecordVerdict::kSound},
      {"a snapshot's count, which a fade does not take",
       [](SavedState& s) { s.decay.Snapshot(4).remaining = 1 << 30; }, RecordVerdict::kSound},
      // The status lines' time still to go: elapsed / done x (total - done), in 32 bits.
      {"a slow render's time still to go",
       [](SavedState& s) { s.elapsedSeconds = Real48(36000); s.secondsDone = Real48::FromDouble(0.05); },
       RecordVerdict::kSound},
      {"seconds done of a tiny exponent beside an hour elapsed",
       [](SavedState& s) { s.elapsedSeconds = Real48(3600); s.secondsDone = Real48::FromDouble(1e-30); },
       RecordVerdict::kDamaged},
      {"time still to go beyond 32 bits",
       [](SavedState& s) { s.elapsedSeconds = Real48(3000000); s.secondsDone = Real48::FromDouble(0.05); },
       RecordVerdict::kDamaged},
  };
  // Every case works on its own copy of the sound state, so the changes do not add up. A failed
  // expectation does not stop the loop, and the name in the message tells which case it was.
  const auto check = [&render](const DamageCase& c) {
    SavedState s = render;
    c.damage(s);
    const Bytes record = EncodeStateRecord(s);
    SavedState read;
    EXPECT_EQ(DecodeStateRecord(record.data(), record.size(), read), c.expected) << "phase 0: " << c.name;
  };
  for (const DamageCase& c : cases) check(c);
  for (const DamageCase& c : playbackCases) check(c);

  // The rule for dataBytes is looser here than in a render record: it must cover the saved blocks
  // but may go beyond them, because the tables can end before the last block. A compensateIndex of
  // 3 with a last block of 2 is sound too, being one past the end.
  const DamageCase phase1Cases[] = {
      {"lastCompensated 0xFFFE, beyond any table", [](SavedState& s) { s.lastCompensated = -2; s.lengths.clear(); s.factors.clear(); },
       RecordVerdict::kDamaged},
      {"compensateIndex -1", [](SavedState& s) { s.compensateIndex = -1; }, RecordVerdict::kDamaged},
      {"compensateIndex beyond the last block", [](SavedState& s) { s.compensateIndex = 3; }, RecordVerdict::kSound},
      {"more blocks than estimated", [](SavedState& s) { s.estimatedBlocks = 2; }, RecordVerdict::kDamaged},
      {"blocks beyond the samples", [](SavedState& s) { s.dataBytes = 2672 * 8 - 1; }, RecordVerdict::kDamaged},
      {"later blocks behind the saved ones", [](SavedState& s) { s.dataBytes += 4000; }, RecordVerdict::kSound},
      {"sampleRate -1", [](SavedState& s) { s.sampleRate = -1; }, RecordVerdict::kDamaged},
      {"sampleRate 999", [](SavedState& s) { s.sampleRate = 999; }, RecordVerdict::kDamaged},
      {"sampleRate 1660948384", [](SavedState& s) { s.sampleRate = 1660948384; }, RecordVerdict::kDamaged},
      {"a block factor 0", [](SavedState& s) { s.factors[0] = Real48(0); }, RecordVerdict::kDamaged},
      {"minFactor of an absurd exponent", [](SavedState& s) { s.minFactor = Real48::FromDouble(1e30); },
       RecordVerdict::kDamaged},
      {"minFactor 0", [](SavedState& s) { s.minFactor = Real48(0); }, RecordVerdict::kDamaged},
      {"minFactor above a block's factor", [](SavedState& s) { s.minFactor = s.factors[2] * Real48(2); },
       RecordVerdict::kDamaged},
      {"elapsed seconds of an absurd exponent", [](SavedState& s) { s.elapsedSeconds = Real48::FromDouble(1e30); },
       RecordVerdict::kDamaged},
  };
  for (const DamageCase& c : phase1Cases) {
    SavedState s = compensation;
    c.damage(s);
    Bytes record = EncodeStateRecord(s);
    if (s.lastCompensated < -1) {
      // The writer cannot say -2 with a table; patch the field itself.
      const size_t at = 10 + 9 + 13 + 4 + 4 + 6 + 6 + 6 + 4 + 6;
      // The offset is 68, the sum of the widths before lastCompensated in a compensation record.
      // The bytes FE FF are 0xFFFE, the number 65534, which is far more than the 300 estimated
      // blocks.
      record[at] = 0xFE;
      record[at + 1] = 0xFF;
    }
    SavedState read;
    EXPECT_EQ(DecodeStateRecord(record.data(), record.size(), read), c.expected) << "phase 1: " << c.name;
  }
}

// Block numbers are 16-bit fields: a long song's pass goes beyond 32767, and
// only 0xFFFF stands for "no block".
TEST_F(StateRecordTest, CompensationBlockNumbersAboveThe16BitSignedRangeRoundTrip) {
  // The state is built by hand because the run's fields would give a short table. It still has to
  // pass every check: 65534 blocks of one frame, factors of 2 above the smallest factor of 1, and
  // enough bytes for 65535 frames of 4 bytes.
  SavedState s;
  s.phase = kCompensationPhase;
  s.moduleName = "SONG.DMF";
  s.targetName = "SONG.WAV";
  s.largestBlock = 1;
  s.estimatedBlocks = 65535;
  s.sampleRate = 44100;
  // Read as a signed 16-bit number, 65533 would come back as -3 and 40000 as -25536. The last
  // block number also fixes the table size: blocks 0 to 65533 make 65534 entries.
  s.lastCompensated = 65533;
  s.compensateIndex = 40000;
  s.lengths.assign(65534, 1);
  s.factors.assign(65534, Real48(2));
  s.minFactor = Real48(1);
  s.dataBytes = 65535 * 4;
  const Bytes record = EncodeStateRecord(s);
  SavedState read;
  ASSERT_EQ(DecodeStateRecord(record.data(), record.size(), read), RecordVerdict::kSound);
  EXPECT_EQ(read.lastCompensated, 65533);
  EXPECT_EQ(read.compensateIndex, 40000);
  EXPECT_EQ(read.lengths.size(), 65534u);

  // The tables are emptied together with the block number, because their length has to match
  // lastCompensated + 1.
  s.lastCompensated = -1;
  s.lengths.clear();
  s.factors.clear();
  const Bytes none = EncodeStateRecord(s);
  ASSERT_EQ(DecodeStateRecord(none.data(), none.size(), read), RecordVerdict::kSound);
  EXPECT_EQ(read.lastCompensated, -1);
}

TEST_F(StateRecordTest, DecodingRefusesBadTagsVersionsAndNames) {
  FillRenderState(*run);
  const Bytes sound = EncodeStateRecord(CaptureRenderState(*run));
  struct Patch {
    const char* name;
    size_t offset;
    uint8_t value;
    RecordVerdict expected;
  };
  // The offsets follow the start of the record: 0 to 6 the tag, 7 and 8 the version, 9 the phase,
  // 10 the length of the module name and 11 its first character. With the length raised from 8 to
  // 80 the name would reach from offset 11 to 90, across the target name and the numbers into the
  // decay area.
  const Patch patches[] = {
      {"tag", 3, 'x', RecordVerdict::kNoRecordTag},
      {"version 517", 7, 0x05, RecordVerdict::kWrongVersion},
      {"a module name that runs into the fields behind it", 10, 80, RecordVerdict::kDamaged},
      {"a zero byte in the module name, which no file name holds", 11, 0, RecordVerdict::kDamaged},
  };
  for (const Patch& p : patches) {
    Bytes record = sound;
    record[p.offset] = p.value;
    SavedState read;
    EXPECT_EQ(DecodeStateRecord(record.data(), record.size(), read), p.expected) << p.name;
  }
}

TEST_F(StateRecordTest, NamesOfUpTo255BytesRoundTripWithBlanksAndCase) {
  FillRenderState(*run);
  SavedState s = CaptureRenderState(*run);
  // The parts are 5 + 246 + 4 = 255 characters, the most a single length byte can express.
  s.moduleName = "mods/" + std::string(246, 'x') + ".dmf";
  s.targetName = "My Interrupted Song.wav";
  ASSERT_EQ(s.moduleName.size(), 255u);
  const Bytes record = EncodeStateRecord(s);
  SavedState read;
  ASSERT_EQ(DecodeStateRecord(record.data(), record.size(), read), RecordVerdict::kSound);
  EXPECT_EQ(read.moduleName, s.moduleName);
  EXPECT_EQ(read.targetName, s.targetName);
}

TEST_F(StateRecordTest, ARecordCutShortIsAReadPastTheEnd) {
  FillRenderState(*run);
  const Bytes record = EncodeStateRecord(CaptureRenderState(*run));
  // The cuts fall before the tag, in the middle of the version, two bytes into the decay area, and
  // just before the last byte. A record that ends too early gives no verdict: the reader leaves
  // through ProgramExit with code 100, unlike a complete record with bad values.
  for (size_t size : {size_t{0}, size_t{8}, size_t{60}, record.size() - 1}) {
    SavedState read;
    try {
      DecodeStateRecord(record.data(), size, read);
      ADD_FAILURE() << "a record of " << size << " bytes was read";
    } catch (const ProgramExit& e) {
      EXPECT_EQ(e.code, 100) << size;
    }
  }
}

// --- the writers on real files -------------------------------------------

class StateFileWriterTest : public ::testing::Test {
 protected:
  StateFileWriterTest() : run(std::make_unique<kmx2::Run>(host)) {
    // Without a terminal the host collects the boxes in its messages, where the tests can compare
    // them. The names are set after FillRenderState, which stores a target name with a folder in
    // it.
    host.terminal = false;
    FillRenderState(*run);
    run->settings.targetName = "SONG.WAV";
    run->settings.stateName = "SONG.KMX";
  }

  // A partial WAV file as the block writer leaves it: a header and the
  // samples of the blocks written so far, plus `tail` bytes behind them.
  void MakePartialWav(size_t tail = 0) {
    // The number of samples follows dataBytes, so a test that wants another size has to change
    // that field before calling this.
    samples.resize(static_cast<size_t>(run->output.dataBytes));
    // The pattern repeats after 256 bytes, since 7 is odd, so samples moved by fewer bytes than
    // that would be noticed.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i * 7 + 1);
    Bytes file(kWavHeaderBytes + samples.size() + tail, 0xEE);
    std::fill(file.begin(), file.begin() + kWavHeaderBytes, 0);
    std::copy(samples.begin(), samples.end(), file.begin() + kWavHeaderBytes);
    TempFolder::Write(folder.path() / "SONG.WAV", file);
    run->output.wavFile.Open("SONG.WAV", DosFile::Mode::kReadWrite, "test");
    // The file position is left right behind the samples, where the next block would go. With a
    // tail this is not the end of the file.
    run->output.wavFile.Seek(static_cast<int32_t>(kWavHeaderBytes + samples.size()), "test");
  }


  // The folder is declared first and so destroyed last, after the run that holds a file in it
  // open. Files are opened by bare name and looked up under the folder's path, so the folder has
  // to be the working directory.
  TempFolder folder;
  FakeHost host;
  std::unique_ptr<kmx2::Run> run;
  Bytes samples;
};

TEST_F(StateFileWriterTest, RenderStateTurnsThePartialWavIntoAStateFile) {
  MakePartialWav();
  const Bytes expectedRecord = EncodeStateRecord(CaptureRenderState(*run));
  EXPECT_EQ(ExitCodeOf([&] { WriteRenderState(*run); }), 0);

  EXPECT_FALSE(std::filesystem::exists(folder.path() / "SONG.WAV"));
  const Bytes file = TempFolder::Read(folder.path() / "SONG.KMX");
  // With 26720 bytes of samples the record starts at 44 + 26720 = 26764, stored in bytes 4 to 7 as
  // 8C 68 00 00.
  const uint32_t p = kWavHeaderBytes + static_cast<uint32_t>(samples.size());
  ASSERT_EQ(file.size(), p + expectedRecord.size());
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 4), Text("KMXD"));
  EXPECT_EQ(Bytes(file.begin() + 4, file.begin() + 8), Le(p, 4)) << "bytes 4 to 7 give the record's offset";
  EXPECT_EQ(Bytes(file.begin() + 44, file.begin() + p), samples) << "the samples stay where they are";
  EXPECT_EQ(Bytes(file.begin() + p, file.end()), expectedRecord);
  EXPECT_EQ(host.textLines, (std::vector<std::string>{"KMX - file created: SONG.KMX", "",
                                                      "To continue calculation type: kmx2 /C:SONG.KMX"}));
}

TEST_F(StateFileWriterTest, ABlockTableOfNothingPutsTheRecordBehindTheHeader) {
  // Both fields go to 0 together, since a render record has to agree on them, and before
  // MakePartialWav, which takes its size from dataBytes.
  run->output.blockCount = 0;
  run->output.dataBytes = 0;
  MakePartialWav();
  EXPECT_EQ(ExitCodeOf([&] { WriteRenderState(*run); }), 0);
  const Bytes file = TempFolder::Read(folder.path() / "SONG.KMX");
  // The header is followed by the fixed 10904 bytes and two names of 8 characters. There are no
  // blocks and so no table entries.
  ASSERT_EQ(file.size(), 44u + 10904 + 8 + 8);
  EXPECT_EQ(Bytes(file.begin() + 4, file.begin() + 8), Le(44, 4));
  EXPECT_EQ(Bytes(file.begin() + 44, file.begin() + 51), Text("KMXDATA"));
}

TEST_F(StateFileWriterTest, AnOldRecordBehindTheSamplesIsNotCutOff) {
  // The tail is longer than the new record, which takes 10904 + 16 + 24 = 10944 bytes. The file
  // therefore keeps its length, and the last 9056 bytes stay as they were.
  MakePartialWav(20000);
  const Bytes expectedRecord = EncodeStateRecord(CaptureRenderState(*run));
  EXPECT_EQ(ExitCodeOf([&] { WriteRenderState(*run); }), 0);
  const Bytes file = TempFolder::Read(folder.path() / "SONG.KMX");
  const size_t p = 44 + samples.size();
  ASSERT_EQ(file.size(), p + 20000);
  EXPECT_EQ(Bytes(file.begin() + static_cast<long>(p), file.begin() + static_cast<long>(p + expectedRecord.size())),
            expectedRecord);
  EXPECT_EQ(file.back(), 0xEE);
}

TEST_F(StateFileWriterTest, CompensationStateAndTheSignalsExitCode) {
  run->compensation.lastCompensated = 1;
  run->compensation.compensateIndex = 1;
  run->compensation.minFactor = Real48(32767) / Real48(4000);
  MakePartialWav();
  const Bytes expectedRecord = EncodeStateRecord(CaptureCompensationState(*run));
  // A signal's exit code is 128 plus its number, and SIGTERM is 15, hence 143. The writer stores
  // the state first and then ends with the code it was given.
  EXPECT_EQ(ExitCodeOf([&] { WriteCompensationState(*run, 128 + SIGTERM); }), 143);
  const Bytes file = TempFolder::Read(folder.path() / "SONG.KMX");
  const size_t p = 44 + samples.size();
  ASSERT_EQ(file.size(), p + expectedRecord.size());
  EXPECT_EQ(Bytes(file.begin() + static_cast<long>(p), file.end()), expectedRecord);
  EXPECT_EQ(expectedRecord[9], 1) << "phase 1";
}

// A run in its own folder about to write its state file: SONG.WAV open with
// its samples, the state name SONG.KMX.
std::unique_ptr<kmx2::Run> NameLoopRun(FakeHost& host, const TempFolder& folder, bool interactive) {
  // The host and the folder belong to the caller and must outlive the run returned here, so
  // callers declare them first.
  host.terminal = false;
  auto run = std::make_unique<kmx2::Run>(host);
  FillRenderState(*run);
  run->settings.interactive = interactive;
  run->settings.targetName = "SONG.WAV";
  run->settings.stateName = "SONG.KMX";
  // The size is the header plus the 26720 bytes that FillRenderState gives as dataBytes, so the
  // file and the run agree.
  TempFolder::Write(folder.path() / "SONG.WAV", Bytes(44 + 26720, 0));
  run->output.wavFile.Open("SONG.WAV", DosFile::Mode::kReadWrite, "test");
  return run;
}

struct NameLoopCase {
  const char* name;
  std::string keys;               // typed in order
  std::vector<std::string> taken;  // files there before
  std::string expectedState;
  bool heyShown;
  bool foreign = false;  // the files there are no output of the program
  bool isModule = false;  // the first of them is the module being rendered
};

TEST_F(StateFileWriterTest, TheNameLoopAsksUntilTheNameIsFree) {
  // Esc is character 27. It goes through a string of its own so that it can be joined with the
  // text typed after it.
  const std::string esc(1, 27);
  // The first key answers the overwrite box: j for Ja, n for Nein, Return for the preselected
  // Nein. What follows up to the next Return is the new name. In "ntaken\rj" the name taken
  // becomes taken.kmx, which exists as well, so the question returns and j accepts it. The added
  // extension follows the case of the typed name. The last two cases start with the name at once,
  // since no overwrite question is asked.
  const NameLoopCase cases[] = {
      {"overwrite: Ja", "j", {"SONG.KMX"}, "SONG.KMX", false},
      {"Nein, then a new name kept as typed", "\rmy state\r", {"SONG.KMX"}, "my state.kmx", false},
      {"Esc keeps the preselected Nein", esc + "MYSTATE\r", {"SONG.KMX"}, "MYSTATE.KMX", false},
      {"an empty answer brings the Hey! box", "n\rmystate\r", {"SONG.KMX"}, "mystate.kmx", true},
      {"an extension of its own stays", "nother.dat\r", {"SONG.KMX"}, "other.dat", false},
      {"a bare directory has no base name", "nsub/\rmystate\r", {"SONG.KMX"}, "mystate.kmx", true},
      {"the new name is taken too", "ntaken\rj", {"SONG.KMX", "taken.kmx"}, "taken.kmx", false},
      {"a file that is no output of the program is not offered", "mystate\r", {"SONG.KMX"}, "mystate.kmx", false,
       true},
      {"nor is the module", "mystate\r", {"SONG.KMX"}, "mystate.kmx", false, true, true},
  };
  for (const NameLoopCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder caseFolder;
    FakeHost caseHost;
    // The content decides whether a file counts as the program's own output: OldWav starts like a
    // WAV file, the plain text does not. The lambda is used again below to check that files not
    // chosen are unchanged.
    auto old = [&c](const std::string& t) { return c.foreign ? Text("old " + t) : OldWav(t); };
    for (const std::string& t : c.taken) TempFolder::Write(caseFolder.path() / t, old(t));
    auto caseRun = NameLoopRun(caseHost, caseFolder, /*interactive=*/true);
    // The module name is set after NameLoopRun, which fills in one of its own.
    if (c.isModule) caseRun->settings.moduleName = c.taken.front();
    caseHost.AddKeys(c.keys);

    EXPECT_EQ(ExitCodeOf([&] { WriteRenderState(*caseRun); }), 0);
    EXPECT_EQ(caseRun->settings.stateName, c.expectedState);
    const Bytes state = TempFolder::Read(caseFolder.path() / c.expectedState);
    ASSERT_GE(state.size(), 4u);
    EXPECT_EQ(Bytes(state.begin(), state.begin() + 4), Text("KMXD"));
    for (const std::string& t : c.taken) {
      if (t != c.expectedState) {
        EXPECT_EQ(TempFolder::Read(caseFolder.path() / t), old(t)) << t;
      }
    }
    ASSERT_FALSE(caseHost.messages.empty());
    // The module is tested first because its case is marked foreign as well: when both apply, the
    // message about the module is the one expected.
    const std::string firstMessage = c.isModule  ? "Error: File \"SONG.KMX\" is the module itself!"
                                     : c.foreign ? "Error: " + LeftAloneText("SONG.KMX")
                                                 : "File SONG.KMX is already existing Overwrite?";
    EXPECT_EQ(caseHost.messages.front(), firstMessage);
    const bool hey = std::find(caseHost.messages.begin(), caseHost.messages.end(),
                               "Hey! I said: PLEASE ENTER A NEW NAME!!!") != caseHost.messages.end();
    EXPECT_EQ(hey, c.heyShown);
    EXPECT_GE(caseHost.bells, 1);
    EXPECT_EQ(caseHost.textLines.front(), "KMX - file created: " + c.expectedState);
  }
}

// Batch mode and a signal take the fixed answer at the state name: the
// program's own output is replaced, so a state file is always left; the
// module or any other file is left alone and the run ends as a refusal with
// the WAV file playable.
TEST_F(StateFileWriterTest, TheFixedAnswerReplacesOnlyTheProgramsOwnOutput) {
  struct Case {
    const char* name;
    bool interactive;
    int exitCode;  // given to the writer: 0 from the menu, 143 after SIGTERM
    Bytes old;     // under the state name before
    bool isModule;
    int expectedExit;
  };
  // This is the smallest file that is recognised as a state file: the mark KMXD, the offset 12 in
  // four bytes, four filler bytes, and the record's tag at offset 12.
  const Bytes stateFile = [] {
    Bytes b = Text("KMXD");
    for (uint8_t v : Le(12, 4)) b.push_back(v);
    for (uint8_t v : Text("xxxxKMXDATA")) b.push_back(v);
    return b;
  }();
  // The file with KMXD but no record also points to offset 12, where it has the text "ing here"
  // instead of the tag, so it counts as foreign. Its length of 20 is given explicitly because the
  // string contains zero bytes. An empty file may be replaced. With a signal no question is asked
  // even when the run is interactive, and a refusal ends with 1, not with 143.
  const Case cases[] = {
      {"batch mode, an old WAV file", false, 0, OldWav("old"), false, 0},
      {"batch mode, an old state file", false, 0, stateFile, false, 0},
      {"batch mode, an empty file", false, 0, {}, false, 0},
      {"a signal on a terminal, an old state file", true, 143, stateFile, false, 143},
      {"batch mode, a text file", false, 0, Text("my notes"), false, 1},
      {"a signal, a text file", true, 143, Text("my notes"), false, 1},
      {"batch mode, a KMXD file without its record", false, 0, Text(std::string("KMXD\x0C\0\0\0nothing here", 20)), false, 1},
      {"batch mode, the module itself", false, 0, Text("DDMF a module"), true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder caseFolder;
    FakeHost caseHost;
    TempFolder::Write(caseFolder.path() / "SONG.KMX", c.old);
    auto caseRun = NameLoopRun(caseHost, caseFolder, c.interactive);
    if (c.isModule) caseRun->settings.moduleName = "SONG.KMX";

    EXPECT_EQ(ExitCodeOf([&] { WriteRenderState(*caseRun, c.exitCode); }), c.expectedExit);
    EXPECT_TRUE(caseHost.keys.empty());
    const Bytes state = TempFolder::Read(caseFolder.path() / "SONG.KMX");
    if (c.expectedExit == 1) {
      EXPECT_EQ(state, c.old) << "left alone";
      // NameLoopRun writes a header of zeros, so the RIFF mark shows that the writer completed the
      // header when it refused. The unchanged length shows that no record was added.
      const Bytes wav = TempFolder::Read(caseFolder.path() / "SONG.WAV");
      ASSERT_EQ(wav.size(), 44u + 26720);
      EXPECT_EQ(Bytes(wav.begin(), wav.begin() + 4), Text("RIFF")) << "the samples stay a playable WAV file";
      ASSERT_FALSE(caseHost.messages.empty());
      EXPECT_EQ(caseHost.messages.back(), c.isModule ? "Error: File \"SONG.KMX\" is the module itself!"
                                                     : "Error: " + LeftAloneText("SONG.KMX"));
      EXPECT_EQ(caseHost.errorLines.back(), "KMX2 aborted.");
    } else {
      ASSERT_GE(state.size(), 4u);
      EXPECT_EQ(Bytes(state.begin(), state.begin() + 4), Text("KMXD"));
      EXPECT_FALSE(std::filesystem::exists(caseFolder.path() / "SONG.WAV"));
      EXPECT_TRUE(caseHost.messages.empty()) << "no question";
    }
  }
}

TEST_F(StateFileWriterTest, OnATerminalTheHeyBoxLeavesNoLineForStandardError) {
  // Standard error after the run keeps the reasons of refusals; a box that
  // only asks again for a name is answered on the screen and is no such reason.
  host.terminal = true;
  TempFolder::Write(folder.path() / "SONG.KMX", OldWav("old state"));
  MakePartialWav();
  host.AddKeys("n\r ");  // Nein, an empty name, a key for the Hey! box
  host.AddKeys("mystate\r");
  EXPECT_EQ(ExitCodeOf([&] { WriteRenderState(*run); }), 0);
  EXPECT_EQ(run->settings.stateName, "mystate.kmx");
  // On a terminal the box waits for a key and takes the blank. If it did not, the blank would
  // become the first character of the new name.
  EXPECT_TRUE(host.keys.empty()) << "the box took its key";
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(StateFileWriterTest, NoAnswerCanComeSoNothingIsDeletedAndTheWavStaysPlayable) {
  // The old file counts as the program's own output, so the overwrite question is asked. No keys
  // are queued, and the end of the input must not be taken as a yes.
  TempFolder::Write(folder.path() / "SONG.KMX", OldWav("old state"));
  MakePartialWav();
  EXPECT_EQ(ExitCodeOf([&] { WriteRenderState(*run); }), 1);
  EXPECT_EQ(TempFolder::Read(folder.path() / "SONG.KMX"), OldWav("old state"));
  const Bytes wav = TempFolder::Read(folder.path() / "SONG.WAV");
  ASSERT_EQ(wav.size(), 44 + samples.size());
  EXPECT_EQ(Bytes(wav.begin(), wav.begin() + 4), Text("RIFF"));
  // Bytes 40 to 43 of the header hold the size of the sample data. A player relies on it, so it
  // has to match the samples written so far.
  EXPECT_EQ(Bytes(wav.begin() + 40, wav.begin() + 44), Le(static_cast<uint32_t>(samples.size()), 4));
  EXPECT_EQ(Bytes(wav.begin() + 44, wav.end()), samples);
  ASSERT_FALSE(host.errorLines.empty());
  EXPECT_EQ(host.errorLines.back(),
            "File SONG.KMX is already existing - no answer can come, input has ended (/BATCH answers most questions "
            "by itself)");
}

TEST_F(StateFileWriterTest, AStateNameThatIsTheWavFileItselfIsNotOfferedForDeletion) {
  // Target and state now have the same name, so the file found under the state name is the one the
  // run holds open. Replacing it would delete the samples.
  run->settings.targetName = "SONG.KMX";
  std::filesystem::path wavPath = folder.path() / "SONG.KMX";
  // The file is built here because MakePartialWav has the name SONG.WAV fixed in it.
  samples.assign(static_cast<size_t>(run->output.dataBytes), 5);
  Bytes file(44 + samples.size(), 5);
  std::fill(file.begin(), file.begin() + 44, 0);
  TempFolder::Write(wavPath, file);
  run->output.wavFile.Open("SONG.KMX", DosFile::Mode::kReadWrite, "test");
  EXPECT_EQ(ExitCodeOf([&] { WriteRenderState(*run); }), 0);
  EXPECT_TRUE(host.messages.empty()) << "no question";
  const Bytes state = TempFolder::Read(wavPath);
  // The file has grown by the record and kept its samples in place, so it was turned into the
  // state file without a rename.
  ASSERT_GT(state.size(), 44 + samples.size());
  EXPECT_EQ(Bytes(state.begin(), state.begin() + 4), Text("KMXD"));
  EXPECT_EQ(Bytes(state.begin() + 44, state.begin() + 44 + static_cast<long>(samples.size())), samples);
}

}  // namespace
}  // namespace kmx2
