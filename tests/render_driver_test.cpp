// The render driver's own decisions: the free-space check, the end routines
// and the start-up's ways out, on a fake host.
#include "control/render_driver.h"

#include <gtest/gtest.h>

#include <memory>

#include "common/program_exit.h"
#include "control/end_routines.h"
#include "control/run.h"
#include "support/exit_code.h"
#include "support/fake_host.h"
#include "support/render_fixture.h"

namespace kmx2 {
namespace {

using testing::FakeHost;
using testing::ExitCodeOf;

// Calls the checks directly on a Run whose fake host has no terminal: a test sets the settings and
// the host's answers, calls a single routine and then looks at the exit code, the bells and the
// recorded lines. The Run is built on host, so host has to stay declared before run; it is then
// constructed first and destroyed last.
class RenderDriverTest : public ::testing::Test {
 protected:
  RenderDriverTest() : run(std::make_unique<kmx2::Run>(host)) { host.terminal = false; }

  // Runs f and returns the exit code it ended with, or -1 when it returned.

  FakeHost host;
  std::unique_ptr<kmx2::Run> run;
};

// In the passing cases expectedFree equals reported, except for an answer of -1, which counts as
// 4294967295 free bytes and so passes. Where passes is false, expectedFree is not looked at.
struct FreeSpaceCase {
  const char* name;
  double seconds;
  bool stereo, eightBit;
  int64_t reported;      // what the host's query answers
  bool passes;
  double expectedFree;   // freeBytes afterwards, when it passes
};

// 60 s at 44100 Hz: 2646000 frames; stereo 16-bit needs 10584044 bytes,
// mono 8-bit 2646044. 60.00001 s rounds up to 2646001 frames.
constexpr FreeSpaceCase kFreeSpaceCases[] = {
    {"stereo 16-bit, exactly enough", 60.0, true, false, 10584044, true, 10584044.0},
    {"stereo 16-bit, one byte short", 60.0, true, false, 10584043, false, 0},
    {"mono 8-bit, exactly enough", 60.0, false, true, 2646044, true, 2646044.0},
    {"mono 8-bit, one byte short", 60.0, false, true, 2646043, false, 0},
    {"a fraction of a frame rounds up", 60.00001, false, true, 2646044, false, 0},
    {"the rounded-up frame fits", 60.00001, false, true, 2646045, true, 2646045.0},
    {"stereo 8-bit", 60.0, true, true, 5292044, true, 5292044.0},
    {"mono 16-bit one byte short", 60.0, false, false, 5292043, false, 0},
    {"no such drive reads as 4294967295", 60.0, true, false, -1, true, 4294967295.0},
    {"80 GB free is the true figure", 60.0, true, false, 80000000000, true, 80000000000.0},
    {"far beyond 2^32 and still short", 60.0 * 60 * 24 * 365, true, false, 5000000000, false, 0},
    {"nothing to write but the header", 0.0, true, false, 44, true, 44.0},
};

// One Run and one host serve all the cases in turn, so the bells and error lines are cleared for
// each. The sample rate is not set here: the sizes in the table rest on the 44100 Hz a new Run
// starts with.
TEST_F(RenderDriverTest, FreeSpaceAgainstTheEstimatedFileSize) {
  for (const FreeSpaceCase& c : kFreeSpaceCases) {
    SCOPED_TRACE(c.name);
    host.bells = 0;
    host.errorLines.clear();
    run->settings.interactive = false;
    run->settings.targetName = "SONG.WAV";
    run->settings.stereo = c.stereo;
    run->settings.eightBit = c.eightBit;
    run->timing.totalSeconds = Real48::FromDouble(c.seconds);
    // The free space is never negative after a passing check, so -7 would show that CheckFreeSpace
    // had returned without storing the host's answer.
    run->output.freeBytes = Real48(-7);
    host.freeSpace = c.reported;

    const int code = ExitCodeOf([&] { CheckFreeSpace(*run); });
    if (c.passes) {
      EXPECT_EQ(code, -1);
      EXPECT_EQ(run->output.freeBytes.value(), c.expectedFree);
      EXPECT_EQ(host.bells, 0);
    } else {
      // Batch mode: the bell, the reason on standard error, "KMX2 aborted.".
      EXPECT_EQ(code, 1);
      EXPECT_EQ(host.bells, 1);
      // The whole list is compared, so an extra line fails too. The drive reads "." because
      // SONG.WAV names neither a drive nor a folder.
      EXPECT_EQ(host.errorLines, (std::vector<std::string>{"NOT ENOUGH FREE SPACE ON DRIVE .", "KMX2 aborted."}));
    }
  }
}

// The host is asked by number: A is 1, C is 3, D is 4. A name without a drive letter asks for 0,
// even when it has a folder in front.
TEST_F(RenderDriverTest, FreeSpaceIsAskedOfTheTargetsDrive) {
  struct Case { const char* target; int drive; };
  for (const Case& c : {Case{"D:OUT.WAV", 4}, Case{"A:\\X.WAV", 1}, Case{"C:OUT.WAV", 3},
                        Case{"OUT.WAV", 0}, Case{"SUB\\OUT.WAV", 0}}) {
    SCOPED_TRACE(c.target);
    host.freeSpaceDrives.clear();
    run->settings.targetName = c.target;
    // Called without ExitCodeOf, so a refusal would leave the test as an exception and fail it.
    CheckFreeSpace(*run);
    ASSERT_EQ(host.freeSpaceDrives.size(), 1u);
    EXPECT_EQ(host.freeSpaceDrives[0], c.drive);
  }
}

// A drive letter wins over a folder, as in D:\MUSIC\OUT.WAV, which gives just "D:". A folder keeps
// its closing separator, whether backslash or slash.
TEST(DriveTextTest, DriveLetterElseDirectoryElseDot) {
  EXPECT_EQ(DriveText("D:OUT.WAV"), "D:");
  EXPECT_EQ(DriveText("D:\\MUSIC\\OUT.WAV"), "D:");
  EXPECT_EQ(DriveText("MUSIC\\OUT.WAV"), "MUSIC\\");
  EXPECT_EQ(DriveText("../OUT.WAV"), "../");
  EXPECT_EQ(DriveText("OUT.WAV"), ".");
}

// The two routines share exit code 1 and differ in the language of their last line. Both write to
// the same host, so back() picks the line of the latest call.
TEST_F(RenderDriverTest, EndRoutinesWriteTheirLineAndEndWithOne) {
  EXPECT_EQ(ExitCodeOf([&] { Abort(*run); }), 1);
  EXPECT_EQ(host.errorLines.back(), "KMX2 aborted.");
  EXPECT_EQ(host.bells, 0);  // Abort reports nothing itself

  EXPECT_EQ(ExitCodeOf([&] { AbortLoad(*run); }), 1);
  EXPECT_EQ(host.errorLines.back(), "KMX2 abgebrochen.");
  EXPECT_EQ(host.bells, 0);
}

// The title and the text are joined by one blank into a single message, and the run then ends with
// the German line that AbortLoad writes as well.
TEST_F(RenderDriverTest, AbortWithMessageInBatchModeSendsTheReasonToStandardError) {
  run->settings.interactive = false;
  EXPECT_EQ(ExitCodeOf([&] { AbortWithMessage(*run, "Error:", "DMF too long! (too many rows)"); }), 1);
  EXPECT_EQ(host.bells, 1);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0], "Error: DMF too long! (too many rows)");
  EXPECT_EQ(host.errorLines.back(), "KMX2 abgebrochen.");
}

// RenderNew's own questions and refusals, on a small song.
class RenderNewTest : public testing::RenderFixture {
 protected:
  // The pattern has two rows, and the free-space figure expected further down counts on exactly
  // that many.
  static testing::ModuleBuilder Song() {
    testing::ModuleBuilder m;
    m.Tracks(1);
    m.AddSample(testing::Sample::Sine16(3000, 40.0, 10000));
    m.AddPattern(2).Note(1, 0, 1, 37);
    return m;
  }
  // An earlier render's WAV file (only the program's own output is replaced).
  static std::vector<uint8_t> OldWav() { return {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'o', 'l', 'd'}; }
  // OUT.WAV has to be the target name in the fixture's settings, otherwise the render would not
  // meet this file.
  void MakeOldTarget() { testing::TempFolder::Write(folder.path() / "OUT.WAV", OldWav()); }
  std::vector<uint8_t> Target() const { return testing::TempFolder::Read(folder.path() / "OUT.WAV"); }
};

TEST_F(RenderNewTest, AnExistingTargetIsKeptWhenTheAnswerIsNo) {
  MakeOldTarget();
  for (int key : {int{'n'}, 27, 13}) {  // "Nein", Esc and Enter on the preselected "Nein"
    SCOPED_TRACE(key);
    host.textLines.clear();
    host.AddKey(key);
    // The settings belong to the Run, so SetUpSettings has to follow each new one. The host is
    // kept, so its bell count covers all the rounds so far.
    run = std::make_unique<kmx2::Run>(host);
    SetUpSettings();
    run->settings.interactive = true;
    EXPECT_EQ(RenderAll(Song()), 1);
    EXPECT_EQ(Target(), OldWav());
    EXPECT_EQ(host.bells, 0) << "no beep before this question";
  }
}

TEST_F(RenderNewTest, AnExistingTargetIsReplacedAfterYesOrInBatchMode) {
  for (bool interactive : {true, false}) {
    SCOPED_TRACE(interactive);
    MakeOldTarget();
    run = std::make_unique<kmx2::Run>(host);
    SetUpSettings();
    run->settings.interactive = interactive;
    if (interactive) host.AddKey('j');
    ASSERT_EQ(RenderAll(Song()), -1);
    const std::vector<uint8_t> wav = Target();
    // The old file has 15 bytes and a bare header 44, so a larger size shows that new sample data
    // was written.
    ASSERT_GT(wav.size(), 44u);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    // In the interactive round this proves that the question was put: without it the "j" would
    // still be waiting.
    EXPECT_TRUE(host.keys.empty());
  }
}

TEST_F(RenderNewTest, TooLittleSpaceGoesOnAfterYesWithTheMeasuredFigure) {
  run->settings.interactive = true;
  host.freeSpace = 1000;
  host.AddKey('j');
  ASSERT_EQ(RenderAll(Song()), -1);
  EXPECT_EQ(host.bells, 1);
  // The measured space less the two rows written.
  EXPECT_EQ(run->output.freeBytes.value(), 1000.0 - 2 * 5345 * 4);
  EXPECT_GT(Target().size(), 44u);
}

// The refusal must not leave even an empty or header-only OUT.WAV behind.
TEST_F(RenderNewTest, TooLittleSpaceAfterNoWritesNothing) {
  run->settings.interactive = true;
  host.freeSpace = 1000;
  host.AddKey('n');
  EXPECT_EQ(RenderAll(Song()), 1);
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "OUT.WAV"));
}

// With the module's name as the target, going on would overwrite the song being read. The module
// must therefore be byte for byte the same after the refusal.
TEST_F(RenderNewTest, TheModuleIsNeverItsOwnTarget) {
  run->settings.targetName = run->settings.moduleName;
  const testing::ModuleBuilder m = Song();
  EXPECT_EQ(RenderAll(m), 1);
  EXPECT_EQ(testing::TempFolder::Read(folder.path() / "SONG.DMF"), m.Bytes());
  ASSERT_EQ(host.messages.size(), 1u);
  // A search from position 0 that must match at 0 tests the beginning only, so the wording of the
  // reason stays open.
  EXPECT_EQ(host.messages[0].rfind("Error: ", 0), 0u);
  EXPECT_EQ(host.errorLines.back(), "KMX2 aborted.");
}

}  // namespace
}  // namespace kmx2
