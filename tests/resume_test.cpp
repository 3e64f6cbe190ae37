// Continuing a state file: the checks that refuse a file (and leave it as it
// was), the name loop for the WAV name, and the compensation pass finished
// from a phase-1 state file.
#include "control/compensation_pass.h"
#include "control/failure_rescue.h"
#include "control/resume.h"
#include "platform/key_codes.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/program_exit.h"
#include "control/duration_estimate.h"
#include "control/module_load.h"
#include "control/render_driver.h"
#include "control/run.h"
#include "control/state_file.h"
#include "module/pattern_decoder.h"
#include "resume/state_record.h"
#include "support/exit_code.h"
#include "support/fake_host.h"
#include "support/module_builder.h"
#include "support/temp_folder.h"

namespace kmx2 {
namespace {

using testing::FakeHost;
using testing::ExitCodeOf;
using testing::TempFolder;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// Frames in each block. At 4 bytes a frame the six blocks hold 2400 bytes, so behind the 44-byte
// header a state record starts at offset 2444.
constexpr uint16_t kFrames = 100;
// Peaks that grow block by block: the first four blocks were written with
// larger factors than the last one and need rescaling.
constexpr int32_t kPeaks[] = {1000, 2000, 3000, 3000, 4000, 4000};
constexpr int kBlocks = 6;
// Block 4 is the first with the highest peak, 4000, so blocks 0 to 3 are the ones to rescale. A
// saved index of 4 therefore means that no block is left to do.
constexpr int kLastCompensated = 3;


// Takes the string by its length, so zero bytes inside it are kept.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A finished render before its compensation pass, in the current folder:
// SONG.WAV with its header and six stereo 16-bit blocks, the tables, the
// file open. The estimate's results are the module's, as a resume checks.
void PrepareCompensation(Run& run) {
  Settings& s = run.settings;
  s.moduleName = "SONG.DMF";
  s.targetName = "SONG.WAV";
  s.stateName = "SONG.KMX";
  s.interactive = false;
  s.stereo = true;
  s.eightBit = false;
  s.sampleRate = 44100;
  testing::ModuleBuilder song;
  // Eight rows give an estimate of eight blocks although only six are written below. The tables
  // are sized by the estimate, blockCount by what was written.
  song.AddPattern(kBlocks + 2);
  song.Orders({0});
  song.Save("SONG.DMF");
  // The order matters: the pattern buffers are sized from the loaded song, and the estimate runs
  // through the song with them.
  LoadModule(run, s.moduleName);
  AllocatePatternBuffers(run.song, run.pattern);
  EstimateDuration(run);
  run.window.Close();
  ASSERT_GE(run.timing.largestBlock, kFrames);
  ASSERT_EQ(run.timing.estimatedBlocks, kBlocks + 2);

  run.blocks.AllocateLengths(run.timing.estimatedBlocks);
  run.blocks.AllocateFactors(run.timing.estimatedBlocks);
  AllocateBlockBuffer(run.output, s.Format(), kFrames);
  Bytes data;
  for (int b = 0; b < kBlocks; ++b) {
    run.blocks.SetLength(static_cast<uint16_t>(b), kFrames);
    // The factor lifts the block's peak to full scale: 32.767 for a peak of 1000, but about 8.19
    // for 4000. Block 0 was thus amplified four times as much as block 4.
    run.blocks.SetFactor(static_cast<uint16_t>(b), Real48(32767) / Real48(kPeaks[b]));
    for (int i = 0; i < 2 * kFrames; ++i) {
      // A fixed formula, so each call builds the same file and results can be compared byte for
      // byte. The remainder is 0 to 65534, which gives samples from -32767 to 32767; the first
      // sample of block 0 is -32767, that of block 1 is 6427.
      const int16_t v = static_cast<int16_t>(((i * 7919 + b * 104729) % 65535) - 32767);
      // Low byte first, as WAV data wants it: -32767 is stored as 01 80.
      data.push_back(static_cast<uint8_t>(v));
      data.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
    }
  }
  run.output.blockCount = kBlocks;
  run.output.dataBytes = static_cast<int32_t>(data.size());
  // The zeros only keep the header's place. WriteHeader fills them in at the end, when the file is
  // open and dataBytes is known.
  Bytes file(44, 0);
  file.insert(file.end(), data.begin(), data.end());
  TempFolder::Write("SONG.WAV", file);
  run.output.wavFile.Open("SONG.WAV", DosFile::Mode::kReadWrite, "test");
  WriteHeader(run.output, s.Format());
}

// The settings of "KMX2 /C:name /BATCH".
void PrepareResume(Run& run, const std::string& stateName) {
  // In continue mode moduleName carries the state file's name; the song's own name comes out of
  // the state record.
  run.settings.moduleName = stateName;
  run.settings.continueMode = true;
  run.settings.interactive = false;
}

// The tests use bare file names, so the files of a test meet in the current folder. A test that
// goes through several cases gives each its own TempFolder or puts the files back itself.
class ResumeTest : public ::testing::Test {
 protected:
  ResumeTest() { host.terminal = false; }

  // The host is a parameter because an interrupted run and the one that resumes it need separate
  // scripts of keys and signals.
  std::unique_ptr<kmx2::Run> NewRun(FakeHost& h) { return std::make_unique<kmx2::Run>(h); }

  // The compensation pass without interruption: the file every resumed pass
  // must end up with.
  Bytes Uninterrupted() {
    // A separate folder keeps the reference files away from those of the calling test.
    TempFolder other;
    FakeHost h;
    h.terminal = false;
    auto run = NewRun(h);
    PrepareCompensation(*run);
    CompensateVolume(*run);
    run->output.wavFile.Close("test");
    return TempFolder::Read("SONG.WAV");
  }

  // Interrupts the pass through Esc and "1" at the given poll (the poll
  // before block `poll`); leaves SONG.KMX.
  void InterruptCompensationAt(long poll) {
    // Esc opens the menu at the chosen poll and "1" saves the state, which ends the program with
    // code 0. The WAV file is then gone, because it has become the state file. The poll is counted
    // by the member host, so a test that calls this repeatedly has to replace that host first.
    auto run = NewRun(host);
    PrepareCompensation(*run);
    host.AddKeyAtPoll(poll, kKeyEsc);
    host.AddKey('1');
    ASSERT_EQ(ExitCodeOf([&] { CompensateVolume(*run); }), 0);
    ASSERT_TRUE(fs::exists("SONG.KMX"));
    ASSERT_FALSE(fs::exists("SONG.WAV"));
  }

  TempFolder folder;
  FakeHost host;
};

TEST_F(ResumeTest, APhaseOneFileFinishesThePassAsIfNeverStopped) {
  const Bytes expected = Uninterrupted();
  // 44 header bytes and 2400 data bytes: 2444, with no record behind them.
  ASSERT_EQ(expected.size(), 44u + kBlocks * kFrames * 4);
  // Tries a stop before each block that needs rescaling. A block rescaled twice or left out would
  // make the final bytes differ.
  for (long block = 0; block <= kLastCompensated; ++block) {
    SCOPED_TRACE("interrupted before block " + std::to_string(block));
    TempFolder caseFolder;
    host = FakeHost();
    host.terminal = false;
    InterruptCompensationAt(block);

    FakeHost resumeHost;
    resumeHost.terminal = false;
    auto run = NewRun(resumeHost);
    PrepareResume(*run, "SONG.KMX");
    run->settings.stereo = false;  // "/MONO" on the resuming command line changes nothing
    // -1 means that ResumeRun returned: a finished pass goes back to its caller and does not end
    // the program.
    ASSERT_EQ(ExitCodeOf([&] { ResumeRun(*run); }), -1);
    EXPECT_FALSE(fs::exists("SONG.KMX"));
    EXPECT_EQ(TempFolder::Read("SONG.WAV"), expected) << "the state record is cut off, RIFF is back";
    EXPECT_FALSE(run->output.wavFile.IsOpen());
    EXPECT_FALSE(run->timer.hooked());
    EXPECT_EQ(run->settings.stateName, "SONG.KMX");
  }
}

TEST_F(ResumeTest, InterruptingTheResumedPassAgainProposesTheSameName) {
  const Bytes expected = Uninterrupted();
  InterruptCompensationAt(1);

  FakeHost second;
  second.terminal = false;
  // The resumed run counts its polls from 0 again and begins at block 1, so its poll 1 comes
  // before block 2.
  second.AddKeyAtPoll(1, kKeyEsc);  // before block 2
  second.AddKey('1');
  auto run = NewRun(second);
  PrepareResume(*run, "SONG.KMX");
  ASSERT_EQ(ExitCodeOf([&] { ResumeRun(*run); }), 0);
  ASSERT_TRUE(fs::exists("SONG.KMX")) << "the /C: name is free again";
  for (const std::string& m : second.messages) {
    EXPECT_EQ(m.find("already existing"), std::string::npos) << "no question about the name: " << m;
  }

  FakeHost third;
  third.terminal = false;
  auto last = NewRun(third);
  PrepareResume(*last, "SONG.KMX");
  ASSERT_EQ(ExitCodeOf([&] { ResumeRun(*last); }), -1);
  EXPECT_EQ(TempFolder::Read("SONG.WAV"), expected);
}

// The pass resumes at block 0, so poll 2 comes before block 2 and that index must be in the new
// record. The exit code is 128 + 2 for SIGINT, where a stop through the menu gives 0.
TEST_F(ResumeTest, ASignalDuringTheResumedPassLeavesAStateFileAgain) {
  InterruptCompensationAt(0);
  FakeHost second;
  second.terminal = false;
  second.signalAtPoll = 2;
  second.signal = SIGINT;
  auto run = NewRun(second);
  PrepareResume(*run, "SONG.KMX");
  EXPECT_EQ(ExitCodeOf([&] { ResumeRun(*run); }), 130);
  const Bytes file = TempFolder::Read("SONG.KMX");
  SavedState saved;
  // The record follows the sample data directly, at 2444, and runs to the end of the file.
  const size_t p = 44 + kBlocks * kFrames * 4;
  ASSERT_EQ(DecodeStateRecord(file.data() + p, file.size() - p, saved), RecordVerdict::kSound);
  EXPECT_EQ(saved.compensateIndex, 2);
}

// The failure comes after the WAV file has been partly rescaled. Putting back the old record
// unchanged would scale blocks 0 and 1 a second time, so the index has to move on with the work
// done.
TEST_F(ResumeTest, AResumedPassThatFailsPutsTheStateFileBackWithTheBlockItReached) {
  const Bytes expected = Uninterrupted();
  InterruptCompensationAt(0);
  FakeHost second;
  second.terminal = false;
  second.AddKeyAtPoll(2, kKeyEsc);  // the menu before block 2, and no answer can come
  auto run = NewRun(second);
  PrepareResume(*run, "SONG.KMX");
  ASSERT_EQ(ExitCodeOf([&] { ResumeRun(*run); }), 1);
  // What the entry point does on the way out.
  EXPECT_EQ(RescueFilesAfterFailure(*run), "The state file SONG.KMX is kept as it was; to continue type: kmx2 /C:SONG.KMX");
  EXPECT_FALSE(fs::exists("SONG.WAV"));
  const Bytes file = TempFolder::Read("SONG.KMX");
  // The first four bytes tell the two kinds of file apart: KMXD for a state file, RIFF for a
  // finished WAV file.
  ASSERT_EQ(Bytes(file.begin(), file.begin() + 4), Text("KMXD"));
  SavedState saved;
  const size_t p = 44 + kBlocks * kFrames * 4;
  ASSERT_EQ(DecodeStateRecord(file.data() + p, file.size() - p, saved), RecordVerdict::kSound);
  EXPECT_EQ(saved.compensateIndex, 2) << "blocks 0 and 1 are rescaled already";

  FakeHost third;
  third.terminal = false;
  auto last = NewRun(third);
  PrepareResume(*last, "SONG.KMX");
  ASSERT_EQ(ExitCodeOf([&] { ResumeRun(*last); }), -1);
  EXPECT_EQ(TempFolder::Read("SONG.WAV"), expected);
}

TEST_F(ResumeTest, ASavedBlockBeyondTheLastRescalesNothing) {
  // Only the header is rewritten (RIFF again) and the record cut off.
  auto run = NewRun(host);
  PrepareCompensation(*run);
  // The pass itself is not run here, so the search for the loudest block is called by hand. The
  // index is set after it and is therefore the value that gets saved.
  FindLoudestBlock(CompensationPartsOf(*run));
  const Bytes before = TempFolder::Read("SONG.WAV");
  run->compensation.compensateIndex = kLastCompensated + 1;
  EXPECT_EQ(ExitCodeOf([&] { WriteCompensationState(*run); }), 0);

  FakeHost h;
  h.terminal = false;
  auto resumed = NewRun(h);
  PrepareResume(*resumed, "SONG.KMX");
  ASSERT_EQ(ExitCodeOf([&] { ResumeRun(*resumed); }), -1);
  EXPECT_EQ(TempFolder::Read("SONG.WAV"), before);
}

// The keys answer the overwrite question and, after "n", the prompt for another name. oldKept says
// whether the file that was in the way must survive.
struct TargetCase {
  const char* name;
  std::string keys;
  std::string finalName;
  bool oldKept;
};

TEST_F(ResumeTest, AnExistingWavNameIsAskedAbout) {
  // The third case has one Enter more than the second: an empty name is not accepted and the
  // prompt comes again. The added extension follows the typed letters, so "new" becomes new.wav
  // and "NEW" becomes NEW.WAV.
  const TargetCase cases[] = {
      {"overwrite", "j", "SONG.WAV", false},
      {"a new name, .wav added", "n\rnew\r", "new.wav", true},
      {"an empty answer first", "n\r\rNEW\r", "NEW.WAV", true},
  };
  for (const TargetCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder caseFolder;
    host = FakeHost();
    host.terminal = false;
    InterruptCompensationAt(0);
    // Has to come after the interruption, which leaves no SONG.WAV. The length 12 is needed
    // because the text contains zero bytes; without it the string would end after "RIFF".
    TempFolder::Write("SONG.WAV", Text(std::string("RIFF\0\0\0\0WAVE", 12) + "another song"));

    FakeHost h;
    h.terminal = false;
    h.AddKeys(c.keys);
    auto run = NewRun(h);
    PrepareResume(*run, "SONG.KMX");
    ASSERT_EQ(ExitCodeOf([&] { ResumeRun(*run); }), -1);
    EXPECT_EQ(run->settings.targetName, c.finalName);
    ASSERT_FALSE(h.messages.empty());
    // The question comes although PrepareResume has switched interactive off, so batch mode does
    // not answer it.
    EXPECT_EQ(h.messages.front(), "File SONG.WAV is already existing Overwrite?");
    const Bytes result = TempFolder::Read(c.finalName);
    ASSERT_GE(result.size(), 4u);
    EXPECT_EQ(Bytes(result.begin(), result.begin() + 4), Text("RIFF"));
    if (c.oldKept) {
      EXPECT_EQ(TempFolder::Read("SONG.WAV"), Text(std::string("RIFF\0\0\0\0WAVE", 12) + "another song"));
    }
    EXPECT_FALSE(fs::exists("SONG.KMX"));
  }
}

// The name of a state file alone starts nothing: with continueMode off, ResumeRun returns without
// a message and without touching the file.
TEST_F(ResumeTest, WithoutContinueModeNothingHappens) {
  InterruptCompensationAt(0);
  const Bytes before = TempFolder::Read("SONG.KMX");
  FakeHost h;
  auto run = NewRun(h);
  run->settings.moduleName = "SONG.KMX";
  run->settings.fadeoutMode = true;
  ASSERT_EQ(ExitCodeOf([&] { ResumeRun(*run); }), -1);
  EXPECT_EQ(TempFolder::Read("SONG.KMX"), before);
  EXPECT_TRUE(h.messages.empty());
}

// --- refusals ---------------------------------------------------------------

struct RefusalCase {
  const char* name;
  // Changes the state file's bytes in memory, or leaves them alone and changes the module on disk.
  std::function<void(Bytes&, size_t recordAt)> damage;
  std::string message;
};

// Overwrites four bytes, lowest first: 44 becomes 2C 00 00 00. The vector is not enlarged, so at +
// 4 must lie within it.
void PutLe32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST_F(ResumeTest, EveryRefusalLeavesTheFileAsItWas) {
  InterruptCompensationAt(0);
  const Bytes sound = TempFolder::Read("SONG.KMX");
  const Bytes module = TempFolder::Read("SONG.DMF");
  const size_t recordAt = 44 + kBlocks * kFrames * 4;
  // The tag takes 7 bytes, the version 2 and the phase 1; then come a length byte and the 8
  // letters of the module's name, and the last 1 skips the target's own length byte. That gives
  // 2464. "SONG.SH_" is as long as "SONG.WAV", so the fields behind it stay in place.
  const size_t targetAt = recordAt + 10 + 9 + 1;  // behind the tag, version, phase and "SONG.DMF"
  const std::string q = "\"SONG.KMX\"";
  const RefusalCase cases[] = {
      {"an ordinary WAV file", [](Bytes& b, size_t) { std::memcpy(b.data(), "RIFF", 4); },
       q + " is not a valid KMX - file!"},
      {"an offset beyond the file", [](Bytes& b, size_t) { PutLe32(b, 4, static_cast<uint32_t>(b.size())); },
       q + " Error in KMX - file!"},
      {"an offset inside the header", [](Bytes& b, size_t) { PutLe32(b, 4, 20); }, q + " Error in KMX - file!"},
      {"no KMXDATA at the offset", [](Bytes& b, size_t) { PutLe32(b, 4, 44); }, q + " Error in KMX - file!"},
      {"version 517", [](Bytes& b, size_t at) { b[at + 7] = 0x05; }, q + " Incorrect KMX - Version!"},
      {"largestBlock 0", [](Bytes& b, size_t at) { PutLe32(b, at + 10 + 9 + 9, 0); }, q + " Error in KMX - file!"},
      {"dataBytes that do not end at the record",
       [](Bytes& b, size_t at) { PutLe32(b, at + 10 + 18 + 8 + 18, 44); }, q + " Error in KMX - file!"},
      {"dataBytes at the top of the 32-bit range",
       [](Bytes& b, size_t at) { PutLe32(b, at + 10 + 18 + 8 + 18, 0x7FFFFFFF); }, q + " Error in KMX - file!"},
      {"the module is missing", [](Bytes&, size_t) { fs::remove("SONG.DMF"); }, "File \"SONG.DMF\" not found!"},
      // A phase-1 record turns back only into a file this program writes,
      // and only with its own module.
      {"a target that is no output file",
       [targetAt](Bytes& b, size_t) { std::memcpy(b.data() + targetAt, "SONG.SH_", 8); }, q + " Error in KMX - file!"},
      {"another module",
       [](Bytes&, size_t) {
         // Nine rows where the saved song had eight, under the same file name: only the contents
         // can show that it is another module.
         testing::ModuleBuilder other;
         other.AddPattern(kBlocks + 3);
         other.Orders({0});
         other.Save("SONG.DMF");
       },
       "\"SONG.DMF\" is not the module \"SONG.KMX\" was made from!"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes damaged = sound;
    c.damage(damaged, recordAt);
    TempFolder::Write("SONG.KMX", damaged);

    FakeHost h;
    h.terminal = false;
    auto run = NewRun(h);
    PrepareResume(*run, "SONG.KMX");
    EXPECT_EQ(ExitCodeOf([&] { ResumeRun(*run); }), 1);
    // Compared with the damaged bytes, not the sound ones: a refusal must not repair the file
    // either.
    EXPECT_EQ(TempFolder::Read("SONG.KMX"), damaged) << "the file is unchanged";
    EXPECT_FALSE(fs::exists("SONG.WAV")) << "nothing was renamed";
    ASSERT_EQ(h.messages.size(), 1u);
    EXPECT_EQ(h.messages[0], "Error: " + c.message);
    EXPECT_EQ(h.bells, 1);
    ASSERT_FALSE(h.errorLines.empty());
    EXPECT_EQ(h.errorLines.back(), "KMX2 aborted.");
    EXPECT_FALSE(fs::exists("SONG.SH_"));
    // The cases share one folder, and two of them remove or replace the module, so it is put back
    // for the next round.
    TempFolder::Write("SONG.DMF", module);
  }
}

// The cut takes the last three bytes of the record, so reading runs off the end of the file. This
// ends with code 100 and a report in the exception, which is why the exception is caught here and
// not turned into a bare code.
TEST_F(ResumeTest, AFileShorterThanItsFieldsIsARunTimeError) {
  InterruptCompensationAt(0);
  Bytes file = TempFolder::Read("SONG.KMX");
  file.resize(file.size() - 3);
  TempFolder::Write("SONG.KMX", file);
  FakeHost h;
  auto run = NewRun(h);
  PrepareResume(*run, "SONG.KMX");
  try {
    ResumeRun(*run);
    ADD_FAILURE() << "the resume went on";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.code, 100);
    EXPECT_EQ(e.report, "Runtime error 100 at ReadStateFile: \"SONG.KMX\": the file ended early.");
  }
  EXPECT_EQ(TempFolder::Read("SONG.KMX"), file);
}

// A render of a small built song stopped by a signal before its third row.
void MakeRenderStateFile() {
  // Two order entries play the same pattern of four rows. The signal at poll 2 stops the render
  // after two rows, and the exit code is 128 + 15 = 143.
  testing::ModuleBuilder m;
  m.Tracks(2).Orders({0, 0});
  m.AddSample(testing::Sample::Sine8(4000, 40.0).Loop(0, 4000));
  m.AddPattern(4).Note(1, 0, 1, 49).Note(2, 2, 1, 61);
  m.Save("SONG.DMF");
  FakeHost h;
  h.terminal = false;
  h.signalAtPoll = 2;
  h.signal = SIGTERM;
  auto run = std::make_unique<kmx2::Run>(h);
  Settings& s = run->settings;
  s.interactive = false;
  s.moduleName = "SONG.DMF";
  s.targetName = "SONG.WAV";
  s.stateName = "SONG.KMX";
  s.sampleRate = 8000;
  // Goes with the sample rate: 8000 / 80 = 100. If one is changed, the other has to follow.
  s.rateDiv80 = 100;
  s.decayLength = 160;
  ASSERT_EQ(ExitCodeOf([&] { RenderNew(*run); }), 128 + SIGTERM);
  ASSERT_TRUE(fs::exists("SONG.KMX"));
}

TEST_F(ResumeTest, ARenderStateIsCheckedAgainstItsModuleBeforeTheRename) {
  // This first file only serves to find the record's offset. The same render is repeated for each
  // case, so the offset holds there too.
  MakeRenderStateFile();
  const Bytes sound = TempFolder::Read("SONG.KMX");
  // The offset stands behind the four-byte tag, lowest byte first. Three of its bytes are enough
  // for a file below 16 MiB.
  const size_t recordAt = sound[4] | (sound[5] << 8) | (sound[6] << 16);
  // An empty message means that the wording is not checked, not that the case must succeed.
  struct Case {
    const char* name;
    std::function<void(Bytes&)> damageState;
    bool damageModule;
    std::string message;
    int32_t freeSpace = 0x7FFFFFFF;
  };
  // The order list has two entries and positions count from 1, so 2 is still valid and 3 is the
  // first to be refused.
  const Case cases[] = {
      {"an order position beyond the order list",
       [recordAt](Bytes& b) { b[recordAt + 46] = 3; }, false, "Error: \"SONG.KMX\" Error in KMX - file!"},
      {"the last order position", [recordAt](Bytes& b) { b[recordAt + 46] = 2; }, false, ""},
      {"a module that no longer loads", [](Bytes&) {}, true, ""},
      {"too little free space for the song", [](Bytes&) {}, false, "", 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder caseFolder;
    MakeRenderStateFile();
    Bytes state = TempFolder::Read("SONG.KMX");
    c.damageState(state);
    TempFolder::Write("SONG.KMX", state);
    if (c.damageModule) TempFolder::Write("SONG.DMF", Text("RIFF and nothing else"));

    FakeHost h;
    h.terminal = false;
    h.freeSpace = c.freeSpace;
    auto run = std::make_unique<kmx2::Run>(h);
    PrepareResume(*run, "SONG.KMX");
    const int code = ExitCodeOf([&] { ResumeRun(*run); });
    // Picks out the single case that must go through: no message, a whole module and ample space.
    // The others have to end with code 1 before anything is renamed.
    if (c.message.empty() && !c.damageModule && c.freeSpace == 0x7FFFFFFF) {
      EXPECT_EQ(code, -1) << "a sound file resumes";
      EXPECT_TRUE(fs::exists("SONG.WAV"));
      continue;
    }
    EXPECT_EQ(code, 1);
    EXPECT_EQ(TempFolder::Read("SONG.KMX"), state) << "the file is unchanged";
    EXPECT_FALSE(fs::exists("SONG.WAV")) << "nothing was renamed";
    if (!c.message.empty()) {
      ASSERT_FALSE(h.messages.empty());
      EXPECT_EQ(h.messages.back(), c.message);
    }
  }
}

// The last beat entry before the resume row decides. Row 2 is the first to see the 6 set at index
// 1, and row 5 the first to see the 0 at index 4, which counts as a value like any other. Row 300
// lies beyond the eight rows and gives the same as the whole pattern.
TEST(RestoreBeat, APatternResumedMidwayKeepsTheBeatItsEarlierRowsSet) {
  PatternBuffer pattern;
  pattern.rows = 8;
  pattern.globalTrack[1] = {3, 6};
  pattern.globalTrack[2] = {2, 125};  // set BPM: not the pattern's business here
  pattern.globalTrack[4] = {3, 0};
  struct Case {
    uint16_t resumeRow;
    uint8_t beat;
  };
  for (const Case c : {Case{0, 4}, Case{1, 4}, Case{2, 6}, Case{4, 6}, Case{5, 0}, Case{300, 0}}) {
    // RestoreBeat changes the beat in place and leaves it alone when no entry applies, so it is
    // set anew for each case.
    pattern.beat = 4;  // the header's
    RestoreBeat(pattern, c.resumeRow);
    EXPECT_EQ(pattern.beat, c.beat) << "resumed at row " << c.resumeRow;
  }
}

}  // namespace
}  // namespace kmx2
