/*
 * Builds small DMF modules in memory, saves them to a temporary folder and loads them, checking
 * both what arrives in the song model and how a load ends when the module is damaged. The first
 * two tests look at the builder's raw bytes, because the loader tests take their expected file
 * positions from its layout. The fixture ties a fake host, a run and the folder together: a test
 * describes a module, the fixture writes it and calls LoadModule, and the test then reads the
 * run's song, the host's recorded output or the ProgramExit that was thrown. A module that breaks
 * a rule ends with code 1 and a message, while a file that stops too early ends with code 100 and
 * a runtime error report.
 */
#include "control/module_load.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/program_exit.h"
#include "control/run.h"
#include "module/dmf_loader.h"
#include "support/fake_host.h"
#include "support/module_builder.h"
#include "support/temp_folder.h"

namespace kmx2 {
namespace {

namespace fs = std::filesystem;
using testing::Cell;
using testing::FakeHost;
using testing::ModuleBuilder;
using testing::Sample;

// Puts a little-endian 32-bit number together, lowest byte first. The top byte is cast before its
// shift, since 0x80 or more moved up by 24 would not fit a signed int. The caller must make sure
// that four bytes exist from `at` on.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
// Takes exactly four characters by count, as a chunk tag has no zero behind it to stop at.
std::string Tag(const std::vector<uint8_t>& b, size_t at) {
  return std::string(reinterpret_cast<const char*>(&b[at]), 4);
}

// The builder is what every other test writes its modules with: its bytes
// must be the file layout itself, not just something our loader accepts.
TEST(ModuleBuilder, WritesTheChunksInOrderWithTheirHeads) {
  ModuleBuilder m;
  m.SongName("HELLO").Tracks(2).Orders({1, 0});
  m.AddPattern(4).Beat(8).Note(1, 0, 1, 49);
  m.AddPattern(2);
  m.AddSample(Sample::Sixteen({1, -1, 2}).Loop(0, 3).Frequency(22050).Volume(64));
  const std::vector<uint8_t> b = m.Bytes();
  const testing::ModuleLayout at = m.Layout();

  EXPECT_EQ(Tag(b, 0), "DDMF");
  EXPECT_EQ(b[4], 8);
  EXPECT_EQ(std::memcmp(&b[13], "HELLO\0", 6), 0);
  EXPECT_EQ(at.chunk.at("CMSG"), 66u);
  // The header takes 66 bytes, so CMSG's tag stands at 66 and its length at 70. The next chunk
  // starts after those 8 bytes and the length they announce.
  const size_t sequ = at.chunk.at("SEQU");
  EXPECT_EQ(sequ, 66 + 8 + Le32(b, 70));
  // The length covers 4 bytes ahead of the list plus 2 for each entry, here 4 + 2 x 2 = 8. The
  // entries therefore begin at sequ + 8 + 4 = sequ + 12, and the chunk ends at sequ + 16, where
  // PATT follows.
  EXPECT_EQ(Le32(b, sequ + 4), 4u + 2 * 2);
  EXPECT_EQ(b[sequ + 12], 1);
  EXPECT_EQ(b[sequ + 14], 0);
  const size_t patt = at.chunk.at("PATT");
  EXPECT_EQ(patt, sequ + 16);
  EXPECT_EQ(b[patt + 8], 2);      // pattern count
  EXPECT_EQ(b[patt + 10], 2);     // track count
  ASSERT_EQ(at.patternPos.size(), 2u);
  // 8 bytes of chunk head, 2 of pattern count and 1 of track count come before the first pattern.
  EXPECT_EQ(at.patternPos[0], patt + 11);
  const size_t p0 = at.patternPos[0];
  EXPECT_EQ(b[p0], 2);            // stored tracks
  EXPECT_EQ(b[p0 + 1], 0x80);     // beat 8 in the high nibble
  EXPECT_EQ(b[p0 + 2], 4);
  // Global: empty, rows 1..3 too. Track 1: instrument and note, then 3 empty
  // rows. Track 2: empty throughout.
  const std::vector<uint8_t> data = {0x80, 3, 0xE0, 3, 1, 49, 0x80, 3};
  EXPECT_EQ(Le32(b, p0 + 4), data.size());
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + p0 + 8, b.begin() + p0 + 8 + data.size()), data);
  // Each pattern has an 8-byte head, whose last four bytes are the length of the data after it.
  // The first one takes 8 + 8 = 16 bytes here.
  EXPECT_EQ(at.patternPos[1], p0 + 8 + data.size());
  const size_t smpi = at.chunk.at("SMPI");
  EXPECT_EQ(smpi, at.patternPos[1] + 8 + 6);  // two rows: three streams of 80h 01h
  EXPECT_EQ(b[smpi + 8], 1);
  // One byte gives the length of the name, then come the 6 letters, so the fixed fields start at
  // rec + 7. Three 16-bit points make a byte length of 6, while the loop end stays the 3 that was
  // asked for.
  const size_t rec = at.sampleRecord[0];
  EXPECT_EQ(b[rec], 6);           // "SAMPLE"
  EXPECT_EQ(Le32(b, rec + 7), 6u);  // bytes, not points
  EXPECT_EQ(Le32(b, rec + 11), 0u);
  EXPECT_EQ(Le32(b, rec + 15), 3u);
  EXPECT_EQ(b[rec + 19] | (b[rec + 20] << 8), 22050);
  EXPECT_EQ(b[rec + 21], 64);
  EXPECT_EQ(b[rec + 22], 0x03);
  const size_t smpd = at.chunk.at("SMPD");
  // The record is 31 bytes plus its name, and the name's length byte is among the 31. With
  // "SAMPLE" that makes 37.
  EXPECT_EQ(smpd, rec + 6 + 31);
  EXPECT_EQ(Le32(b, smpd + 8), 6u);
  EXPECT_EQ(at.sampleData[0], smpd + 12);
  EXPECT_EQ(b[smpd + 12], 1);
  // The point -1 is FFFFh, so both of its bytes are FFh. It follows the two bytes of the first
  // point, 1.
  EXPECT_EQ(b[smpd + 14], 0xFF);
  EXPECT_EQ(b[smpd + 15], 0xFF);
  EXPECT_EQ(b.size(), smpd + 12 + 6);
}

TEST(ModuleBuilder, DamageOptionsChangeOnlyWhatTheySay) {
  ModuleBuilder m;
  m.AddPattern(1);
  m.Magic("RIFF").Chunks({"SEQU", "PATT", "SMPI", "SMPD"}).CutAt(80).Patch(5, {0xAB});
  const std::vector<uint8_t> b = m.Bytes();
  EXPECT_EQ(Tag(b, 0), "RIFF");
  // With CMSG left out, SEQU moves up to the place directly after the 66-byte header.
  EXPECT_EQ(Tag(b, 66), "SEQU");
  EXPECT_EQ(b[5], 0xAB);
  EXPECT_EQ(b.size(), 80u);
  // The layout describes the module before the cut. The tests for short files need this, as they
  // take their cutting positions from it.
  EXPECT_GT(m.Layout().size, 80u);
}


// Gives each test its own host, run and folder. The host records messages, text lines and beeps
// and hands out the keys queued with AddKey, so a test can answer a question and then see what the
// user would have seen.
class DmfLoaderTest : public ::testing::Test {
 protected:
  DmfLoaderTest() : run(std::make_unique<kmx2::Run>(host)) { host.terminal = false; }
  // A fatal failure here keeps the test body from running without a folder to write to.
  void SetUp() override { ASSERT_TRUE(temp.made()); }

  // The path is the same each time, so a save replaces the module saved before it and one test can
  // load many variants in turn.
  std::string Save(const ModuleBuilder& m) { return m.Save(root + "/SONG.DMF").string(); }
  void SetBatch(bool batch) { run->settings.interactive = !batch; }

  // Loads and expects the load to return normally.
  const SongModel& Load(const ModuleBuilder& m) {
    LoadModule(*run, Save(m));
    // This is the run's own song and not a copy: the next Load changes what an earlier reference
    // shows. A test must finish with one result before it loads again.
    return run->song;
  }
  // Loads and expects the program to end; returns how.
  ProgramExit LoadEnding(const ModuleBuilder& m) {
    // Saved outside the try block, so that a ProgramExit caught below can come from LoadModule
    // alone.
    const std::string name = Save(m);
    host.AddKey(13);  // for a message box that waits
    try {
      LoadModule(*run, name);
    } catch (const ProgramExit& e) {
      return e;
    }
    // Records the failure but goes on, since a fatal assertion cannot be used in a function that
    // returns a value. The code -1 then fails the caller's comparison as well.
    ADD_FAILURE() << "the module loaded";
    return ProgramExit{-1, ""};
  }
  // The refusal as it reaches the user: the box (or the batch line) and the end.
  void ExpectRefusal(const ModuleBuilder& m, const std::string& title, const std::string& text) {
    // The same module is refused twice, with and without a user present, and must give the same
    // text, code and single beep. The host keeps adding to its records, so they are emptied before
    // each round. Batch mode comes second and stays set after the call.
    for (bool batch : {false, true}) {
      SCOPED_TRACE(batch ? "batch" : "interactive");
      host.messages.clear();
      host.textLines.clear();
      host.errorLines.clear();
      host.bells = 0;
      SetBatch(batch);
      const ProgramExit e = LoadEnding(m);
      EXPECT_EQ(e.code, 1);
      EXPECT_EQ(host.bells, 1);
      // Fatal, because the next line reads the first message. It leaves this helper, while the
      // calling test continues.
      ASSERT_EQ(host.messages.size(), 1u);
      EXPECT_EQ(host.messages[0], title + " " + text);
      ASSERT_FALSE(host.errorLines.empty());
      EXPECT_EQ(host.errorLines.back(), "KMX2 abgebrochen.");
    }
  }

  // Declared before run, which is built from it in the constructor's initializer list: members are
  // initialised in the order they are declared. For the same reason temp stands before root.
  FakeHost host;
  std::unique_ptr<kmx2::Run> run;
  kmx2::testing::TempFolder temp{kmx2::testing::TempFolder::kStay};
  std::string root = temp.path().string();
};

// A small valid module to damage.
ModuleBuilder Valid() {
  // A new builder is returned on each call, so damage done for one case does not reach the next.
  // It holds two patterns and one sample, which is why a sample added by a test is number 2 and an
  // added pattern number 3.
  ModuleBuilder m;
  m.Tracks(2).Orders({0, 1, 0});
  m.AddPattern(64).Note(1, 0, 1, 49);
  m.AddPattern(32);
  m.AddSample(Sample::Eight({0, 10, 20, 10}));
  return m;
}

TEST_F(DmfLoaderTest, FillsTheSongModel) {
  ModuleBuilder m;
  m.SongName("MY SONG").Tracks(3).Orders({2, 0, 1, 1});
  m.AddPattern(64);
  m.AddPattern(128).Beat(8).Note(2, 5, 1, 61);
  m.AddPattern(32);
  m.AddSample(Sample::Eight({1, 2, 3}).Loop(0, 3).Frequency(11025).Volume(40));
  m.AddSample(Sample::Sixteen(std::vector<int16_t>(500, 7)).Loop(100, 900));
  m.AddSample(Sample::Sine8(0, 10.0));
  m.AddSample(Sample::Square8(20, 5.0));
  const testing::ModuleLayout at = m.Layout();
  const SongModel& song = Load(m);

  EXPECT_EQ(song.songName, "MY SONG");
  EXPECT_EQ(song.orderCount, 4);
  // The model counts its entries from 1, but an entry keeps the value stored in the file, counted
  // from 0. The list {2, 0, 1, 1} thus gives orders[1] = 2 and orders[4] = 1.
  EXPECT_EQ(song.orders[1], 2);
  EXPECT_EQ(song.orders[4], 1);
  EXPECT_EQ(song.patternCount, 3);
  EXPECT_EQ(song.trackCount, 3);
  // The longest of the 64, 128 and 32 rows. It stands in the middle, so neither the first nor the
  // last pattern would give the right answer.
  EXPECT_EQ(song.maxRows, 128);
  EXPECT_EQ(song.patternPos[1], static_cast<int32_t>(at.chunk.at("PATT") + 11));
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(song.patternPos[k], static_cast<int32_t>(at.patternPos[k - 1]));
  ASSERT_EQ(song.sampleCount, 4);

  const SampleInfo& eight = song.samples[1];
  EXPECT_EQ(eight.length, 3);
  EXPECT_TRUE(eight.looped);
  EXPECT_FALSE(eight.sixteenBit);
  EXPECT_EQ(eight.frequency, 11025);
  EXPECT_EQ(eight.volume, 40);
  // A 16-bit sample stored with 1000 bytes has 500 points; its loop points
  // stay as stored.
  const SampleInfo& sixteen = song.samples[2];
  EXPECT_EQ(sixteen.length, 500);
  EXPECT_EQ(sixteen.loopStart, 100);
  EXPECT_EQ(sixteen.loopEnd, 900);
  EXPECT_TRUE(sixteen.sixteenBit);
  EXPECT_TRUE(sixteen.looped);
  for (int k = 1; k <= 4; ++k) EXPECT_EQ(song.samples[k].dataPos, static_cast<int32_t>(at.sampleData[k - 1]));
  // An empty sample's data position is the next sample's length field.
  EXPECT_EQ(song.samples[3].length, 0);
  // With no data of its own, sample 3 ends where it begins, and the 4-byte length of sample 4
  // follows at once. Sample 4's data starts behind that length, hence the difference of 4.
  EXPECT_EQ(song.samples[3].dataPos, song.samples[4].dataPos - 4);
  EXPECT_EQ(song.samples[5].length, 0);  // beyond sampleCount: all zero
}

TEST_F(DmfLoaderTest, SongNameIsCutAtTheFirstZero) {
  const std::string thirty = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234";
  EXPECT_EQ(Load(Valid().SongName(thirty)).songName, thirty);
  // The length is given explicitly, as a plain literal would already end at the zero inside it.
  EXPECT_EQ(Load(Valid().SongName(std::string("\0XYZ", 4))).songName, "");
  EXPECT_EQ(Load(Valid().SongName(std::string("AB\0CD", 5))).songName, "AB");
}

TEST_F(DmfLoaderTest, OrderCountFollowsTheSequLength) {
  // The loader gets the count from the chunk length as (length - 4) / 2, so 204 gives 100 and 2052
  // gives 1024. That is the most it accepts: 1025 entries are among the refused modules below.
  ModuleBuilder m = Valid();
  EXPECT_EQ(Load(m.Orders({})).orderCount, 0);  // length 4
  EXPECT_EQ(Load(m.Orders(std::vector<uint16_t>(100, 1))).orderCount, 100);  // length 204
  const SongModel& full = Load(m.Orders(std::vector<uint16_t>(1024, 1)));  // length 2052
  EXPECT_EQ(full.orderCount, 1024);
  EXPECT_EQ(full.orders[1024], 1);
}

TEST_F(DmfLoaderTest, LoadsAtTheCapacities) {
  ModuleBuilder m;
  m.Tracks(32);
  // A single pattern near the start has the full 512 rows, so the maximum has to survive the 1016
  // shorter ones after it.
  for (int k = 0; k < 1024; ++k) m.AddPattern(k == 7 ? 512 : 1);
  m.Orders({1023, 0});
  const SongModel& song = Load(m);
  EXPECT_EQ(song.patternCount, 1024);
  EXPECT_EQ(song.trackCount, 32);
  EXPECT_EQ(song.maxRows, 512);
  EXPECT_EQ(song.patternPos[1024], static_cast<int32_t>(m.Layout().patternPos[1023]));
}

TEST_F(DmfLoaderTest, SampleFlags) {
  struct Case {
    uint8_t flags;
    bool looped, sixteenBit;
  };
  const Case accepted[] = {
      {0x00, false, false}, {0x01, true, false}, {0x02, false, true},
      {0x03, true, true},   {0x70, false, false},  // bits 4 to 6 are not used
  };
  for (const Case& c : accepted) {
    SCOPED_TRACE(::testing::PrintToString(int{c.flags}));
    ModuleBuilder m = Valid();
    // The loop runs from 1 to 3, so that a missing loop can come from the flag and not from its
    // points. The four data bytes count as 4 points, or as 2 when the 16-bit flag is set.
    m.AddSample(Sample::Eight({1, 2, 3, 4}).Loop(1, 3).Flags(c.flags));
    const SampleInfo& s = Load(m).samples[2];
    EXPECT_EQ(s.looped, c.looped);
    EXPECT_EQ(s.sixteenBit, c.sixteenBit);
    EXPECT_EQ(s.length, c.sixteenBit ? 2 : 4);
  }
}

TEST_F(DmfLoaderTest, ALoopThatEndsWhereItStartsIsNoLoop) {
  ModuleBuilder m = Valid();
  // Three loops around the limit: an end equal to the start, an end before it, and an end one past
  // it. The last is the shortest that still counts as a loop.
  m.AddSample(Sample::Eight({1, 2, 3, 4}).Loop(2, 2));
  m.AddSample(Sample::Eight({1, 2, 3, 4}).Loop(3, 1));
  m.AddSample(Sample::Eight({1, 2, 3, 4}).Loop(2, 3));
  const SongModel& song = Load(m);
  EXPECT_FALSE(song.samples[2].looped);
  EXPECT_EQ(song.samples[2].loopStart, 2);  // the points stay as stored
  EXPECT_FALSE(song.samples[3].looped);
  EXPECT_TRUE(song.samples[4].looped);
}

TEST_F(DmfLoaderTest, SampleDataIsPassedOverBySeeking) {
  // A data length far beyond the file: nothing reads the data, so the load
  // succeeds and the sample fetch later reads zeros past the end.
  ModuleBuilder m = Valid();
  // 7FFFFFF0h is 16 below 2^31, so it is still positive as a signed 32-bit number.
  m.AddSample(Sample::Eight({1, 2}).LengthField(0x7FFFFFF0).DataLengthField(0x7FFFFFF0));
  const SongModel& song = Load(m);
  EXPECT_EQ(song.samples[2].length, 0x7FFFFFF0);
}

TEST_F(DmfLoaderTest, VersionOtherThanEightInBatchModeLoadsSilently) {
  SetBatch(true);
  const SongModel& song = Load(Valid().Version(7));
  EXPECT_EQ(song.patternCount, 2);
  EXPECT_TRUE(host.messages.empty());
  EXPECT_EQ(host.bells, 0);
}

TEST_F(DmfLoaderTest, VersionOtherThanEightIsAskedAboutInteractively) {
  struct Case {
    const char* name;
    std::vector<int> keys;
    bool loads;
  };
  const Case cases[] = {
      {"Enter on the preselected Ja", {13}, true},
      {"Esc refuses although Ja is highlighted", {27}, false},
      {"Nein", {0x4D00, 13}, false},
      {"input that has ended refuses", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.keys.clear();
    host.messages.clear();
    host.textLines.clear();
    host.errorLines.clear();
    host.bells = 0;
    for (int key : c.keys) host.AddKey(key);
    const std::string name = Save(Valid().Version(7));
    // Stays -1 when LoadModule returns, which tells a successful load from an end with code 1.
    int code = -1;
    try {
      LoadModule(*run, name);
    } catch (const ProgramExit& e) {
      code = e.code;
    }
    EXPECT_EQ(code, c.loads ? -1 : 1);
    ASSERT_FALSE(host.messages.empty());
    EXPECT_EQ(host.messages[0], "Unbekannte DDMF-Version! Trotzdem fortfahren?");
    EXPECT_EQ(host.bells, 0);  // no beep before the question
    if (c.loads) {
      EXPECT_EQ(run->song.patternCount, 2);
    } else if (!c.keys.empty()) {
      // The case without keys is not checked for a closing line, just for its exit code and the
      // question shown.
      ASSERT_FALSE(host.errorLines.empty());
      EXPECT_EQ(host.errorLines.back(), "KMX2 abgebrochen.");
    }
  }
  // Version 8 asks nothing.
  host.messages.clear();
  Load(Valid());
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(DmfLoaderTest, WrongTagsEndTheLoad) {
  // The text names the expected tag first and the one found second. The chunks have a fixed order,
  // so a missing, swapped or additional chunk shows up as a wrong tag at the place where the
  // expected one should begin.
  ExpectRefusal(Valid().Magic("RIFF"), "Fehler:", "Fehler in DDMF: DDMF --> RIFF");
  ExpectRefusal(Valid().Chunks({"SEQU", "PATT", "SMPI", "SMPD"}), "Fehler:",
                "Fehler in DDMF: CMSG --> SEQU");
  ExpectRefusal(Valid().Chunks({"CMSG", "PATT", "SEQU", "SMPI", "SMPD"}), "Fehler:",
                "Fehler in DDMF: SEQU --> PATT");
  ExpectRefusal(Valid().ExtraChunk("SMPI", "JUNK", {1, 2, 3}), "Fehler:",
                "Fehler in DDMF: SMPI --> JUNK");
  // The tags are compared with their case: "smpd" in the right place is still refused.
  ExpectRefusal(Valid().Chunks({"CMSG", "SEQU", "PATT", "SMPI"}).ExtraChunk("", "smpd", {}),
                "Fehler:", "Fehler in DDMF: SMPD --> smpd");
}

// The loader on its own only reads and gives its verdict: nothing reaches the
// screen or the user, and the file is closed whatever the verdict.
TEST_F(DmfLoaderTest, TheReaderGivesAVerdictAndTellsNobody) {
  SongModel song;
  const LoadVerdict loaded = ReadModule(song, Save(Valid()), /*acceptAnyVersion=*/false);
  EXPECT_EQ(loaded.kind, LoadVerdict::kLoaded);
  EXPECT_EQ(song.trackCount, 2);

  // An unknown version is a verdict of its own and not a refusal, which leaves it to the caller to
  // ask. After a yes, the same file can be read again with acceptAnyVersion set, as the next line
  // does.
  const LoadVerdict asked = ReadModule(song, Save(Valid().Version(7)), /*acceptAnyVersion=*/false);
  EXPECT_EQ(asked.kind, LoadVerdict::kUnknownVersion);
  EXPECT_EQ(ReadModule(song, Save(Valid().Version(7)), /*acceptAnyVersion=*/true).kind, LoadVerdict::kLoaded);

  const LoadVerdict refused = ReadModule(song, Save(Valid().ExtraChunk("SMPI", "JUNK", {1, 2, 3})), false);
  EXPECT_EQ(refused.kind, LoadVerdict::kRefused);
  EXPECT_EQ(refused.refusal.title, "Fehler:");
  EXPECT_EQ(refused.refusal.text, "Fehler in DDMF: SMPI --> JUNK");
  EXPECT_EQ(refused.refusal.note, "");

  const LoadVerdict foreign = ReadModule(song, Save(Valid().Magic("RIFF")), false);
  EXPECT_EQ(foreign.kind, LoadVerdict::kRefused);
  EXPECT_EQ(foreign.refusal.text, "Fehler in DDMF: DDMF --> RIFF");

  EXPECT_TRUE(host.messages.empty());
  EXPECT_EQ(host.bells, 0);
}

TEST_F(DmfLoaderTest, UnusableSamplesEndTheLoad) {
  const std::string compressed = "Komprimierte Samples k\x94nnen nicht verwertet werden!";
  const std::string library = "Samples in Bibliotheken k\x94nnen nicht verwertet werden!";
  // The table refers to the two strings above instead of copying them, so they have to outlive it.
  struct Case {
    uint8_t flags;
    const std::string& text;
  };
  const Case cases[] = {{0x04, compressed}, {0x08, compressed}, {0x0C, compressed},
                        {0x80, library},    {0x84, compressed}};  // compression is tested first
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(int{c.flags}));
    ModuleBuilder m = Valid();
    m.AddSample(Sample::Eight({1}).Flags(c.flags));
    ExpectRefusal(m, "Problem:", c.text);
  }
}

TEST_F(DmfLoaderTest, ModulesBeyondTheCapacitiesAreRefused) {
  const std::string prefix = "Fehler in DDMF: ";
  struct Case {
    const char* name;
    std::function<void(ModuleBuilder&)> damage;
    std::string text;
  };
  // The messages count patterns and order entries from 1, the builder from 0. The value 2 in the
  // third entry therefore reads "order 3: pattern 3 of 2", and 65535 becomes 65536, which no
  // longer fits 16 bits. Lengths are shown unsigned, so FFFFFFFEh appears as 4294967294. Where a
  // case changes a count field alone, the module still stores its two patterns.
  const std::vector<Case> cases = {
      {"SEQU too short", [](ModuleBuilder& m) { m.SequLengthField(3); }, "SEQU --> length 3"},
      {"SEQU length that reads as negative", [](ModuleBuilder& m) { m.SequLengthField(0xFFFFFFFE); },
       "SEQU --> length 4294967294"},
      {"1025 order entries",
       [](ModuleBuilder& m) { m.Orders(std::vector<uint16_t>(1025, 0)); }, "SEQU --> length 2054"},
      {"1025 patterns", [](ModuleBuilder& m) { m.PatternCountField(1025); }, "PATT --> 1025 patterns"},
      {"33 tracks", [](ModuleBuilder& m) { m.Tracks(33); }, "PATT --> 33 tracks"},
      {"255 tracks", [](ModuleBuilder& m) { m.TrackCountField(255); }, "PATT --> 255 tracks"},
      {"a pattern of 0 rows", [](ModuleBuilder& m) { m.AddPattern(0); }, "PATT --> pattern 3: 0 rows"},
      {"a pattern of 513 rows", [](ModuleBuilder& m) { m.pattern(1) = testing::PatternBuilder(513); },
       "PATT --> pattern 2: 513 rows"},
      {"a pattern of 65535 rows", [](ModuleBuilder& m) { m.pattern(0) = testing::PatternBuilder(65535); },
       "PATT --> pattern 1: 65535 rows"},
      {"a pattern stores more tracks than the module has",
       [](ModuleBuilder& m) { m.pattern(1).StoredTracks(3); }, "PATT --> pattern 2: 3 tracks"},
      {"an order entry names a missing pattern", [](ModuleBuilder& m) { m.Orders({0, 1, 2}); },
       "SEQU --> order 3: pattern 3 of 2"},
      {"the largest order entry", [](ModuleBuilder& m) { m.Orders({65535}); },
       "SEQU --> order 1: pattern 65536 of 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModuleBuilder m = Valid();
    c.damage(m);
    ExpectRefusal(m, "Fehler:", prefix + c.text);
  }
}

TEST_F(DmfLoaderTest, NoPatternsAndNoOrdersLoad) {
  // The counts may be zero, although a pattern that exists must have at least one row. With no
  // pattern to measure, maxRows is 0.
  ModuleBuilder m;
  m.Tracks(0);
  const SongModel& song = Load(m);
  EXPECT_EQ(song.patternCount, 0);
  EXPECT_EQ(song.orderCount, 0);
  EXPECT_EQ(song.maxRows, 0);
}

TEST_F(DmfLoaderTest, AFileCutShortIsARuntimeError) {
  const ModuleBuilder full = Valid();
  const testing::ModuleLayout at = full.Layout();
  // Cut inside the header, a chunk tag, a pattern head, a sample record and
  // before the last chunk's head.
  for (size_t size : {size_t{3}, size_t{20}, at.chunk.at("SEQU") + 2, at.patternPos[1] + 5,
                      at.sampleRecord[0] + 10, at.chunk.at("SMPD") + 6, at.sampleData[0] - 1}) {
    SCOPED_TRACE(size);
    ModuleBuilder m = full;
    // The last size leaves three of the four length bytes in front of the sample data, which is
    // too short. The load after the loop has that length complete and one byte of data, which is
    // enough.
    const ProgramExit e = LoadEnding(m.CutAt(size));
    EXPECT_EQ(e.code, 100);
    // The path between the quotes changes with the temporary folder, so the text before and after
    // it is looked for separately.
    EXPECT_NE(e.report.find("Runtime error 100 at LoadModule: \""), std::string::npos) << e.report;
    EXPECT_NE(e.report.find("\": the file ended early."), std::string::npos) << e.report;
  }
  // Cut inside the last sample's data: nothing reads it, the load succeeds.
  ModuleBuilder m = full;
  EXPECT_EQ(Load(m.CutAt(at.sampleData[0] + 1)).sampleCount, 1);
}

TEST_F(DmfLoaderTest, LengthsBeyondTheFileAreReadsPastTheEnd) {
  ModuleBuilder m = Valid();
  // The first pattern is the one damaged, so another pattern head has to be read after its data.
  // As a signed number the length would be -16, a step back in the file, but it must count as a
  // step far beyond the end.
  m.pattern(0).DataLengthField(0xFFFFFFF0);
  EXPECT_EQ(LoadEnding(m).code, 100);
  ModuleBuilder c = Valid();
  // Position 70 is the 66-byte header plus the 4-byte tag. Lowest byte first, the patch reads as
  // 7FFFFFFFh.
  c.Patch(70, {0xFF, 0xFF, 0xFF, 0x7F});  // CMSG length
  EXPECT_EQ(LoadEnding(c).code, 100);
}

TEST_F(DmfLoaderTest, AMissingFileIsARuntimeError) {
  try {
    LoadModule(*run, root + "/NONE.DMF");
    FAIL();
  } catch (const ProgramExit& e) {
    // The system's own error number becomes the exit code, unlike the 100 for a file that ends
    // early and the 1 for a refusal.
    EXPECT_EQ(e.code, ENOENT);
  }
}

}  // namespace
}  // namespace kmx2
