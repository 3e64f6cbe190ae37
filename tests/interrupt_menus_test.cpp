// The two Esc menus and the signal hooks, on a fake host with scripted keys.
#include "control/interrupt_menus.h"
#include "platform/key_codes.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/program_exit.h"
#include "console/status_screen.h"
#include "control/run.h"
#include "support/exit_code.h"
#include "support/fake_host.h"
#include "support/temp_folder.h"

namespace kmx2 {
namespace {

using testing::FakeHost;
using testing::ExitCodeOf;
using testing::TempFolder;
using Bytes = std::vector<uint8_t>;

// Holds a render stopped halfway: two blocks of 100 frames done, 800 bytes of sound behind a
// 44-byte header, the WAV file open, the timer hooked and Esc already requested. A test scripts
// keys or a signal on the fake host, calls a menu or signal hook directly, then checks the exit
// code, the screen and the files left in the folder. An exit code of -1 means the call returned
// and the run goes on.
class InterruptMenuTest : public ::testing::Test {
 protected:
  InterruptMenuTest() : run(std::make_unique<kmx2::Run>(host)) {
    Settings& s = run->settings;
    s.moduleName = "SONG.DMF";
    s.targetName = "SONG.WAV";
    s.stateName = "SONG.KMX";
    s.interactive = false;  // the menus do not ask the batch switch
    host.terminal = true;
    run->timing.largestBlock = 100;
    run->timing.estimatedBlocks = 10;
    run->blocks.AllocateLengths(10);
    run->blocks.AllocateFactors(10);
    for (uint16_t i = 0; i < 2; ++i) {
      run->blocks.SetLength(i, 100);
      // The factors are 32767 / 1000 = 32.77 for block 0 and 32767 / 4000 = 8.19 for block 1. The
      // smaller one is the final factor, so finishing must scale block 0 down to a quarter and
      // leave block 1 alone.
      run->blocks.SetFactor(i, Real48(32767) / Real48(1000 + 3000 * i));
    }
    run->output.blockCount = 2;
    run->output.dataBytes = 800;
    AllocateBlockBuffer(run->output, run->settings.Format(), 100);
    Bytes wav(44 + 800);
    // Each sound byte is its own file offset modulo 256, so a test can work out the old value and
    // see which bytes changed. The header stays zero: a RIFF tag found later was written by the
    // code under test.
    for (size_t i = 44; i < wav.size(); ++i) wav[i] = static_cast<uint8_t>(i);
    TempFolder::Write(folder.path() / "SONG.WAV", wav);
    run->output.wavFile.Open("SONG.WAV", DosFile::Mode::kReadWrite, "test");
    // The position goes behind the last block, where a render would write its next one.
    run->output.wavFile.Seek(44 + 800, "test");
    run->timer.HookTimer();
    run->loop.escRequested = true;
  }


  // Reads the screen as it is now; what a menu showed while it waited is in host.screensAtWait.
  std::string Row(int y, int x = 5, int count = 64) const {
    return FakeHost::TextAt(run->console.screen(), x, y, count);
  }
  // The explicit length 2 keeps the zero character in the set. Without it the literal would end
  // after the space, and a cell holding zero would count as text.
  static bool Blank(const std::string& text) {
    return text.find_first_not_of(std::string(" \0", 2)) == std::string::npos;
  }
  bool Exists(const char* name) const { return std::filesystem::exists(folder.path() / name); }
  // A file shorter than four bytes gives a shorter result, which then differs from either tag,
  // instead of a read past its end.
  Bytes Head(const char* name) const {
    const Bytes file = TempFolder::Read(folder.path() / name);
    return Bytes(file.begin(), file.begin() + std::min<size_t>(4, file.size()));
  }

  // Members are destroyed in reverse order, so run goes first, while the host it was built on and
  // the folder with its open WAV file still exist.
  TempFolder folder;
  FakeHost host;
  std::unique_ptr<kmx2::Run> run;
};

const Bytes kRiff = {'R', 'I', 'F', 'F'};
const Bytes kKmxd = {'K', 'M', 'X', 'D'};

TEST_F(InterruptMenuTest, RenderMenuShowsItsChoicesAndIgnoresEveryOtherKey) {
  // These six keys must all be passed over, among them '4' and '0' just outside the valid range.
  // Had one been taken as a choice, the keys after it would still be queued at the end of the
  // test.
  for (int key : {kKeyEsc, kKeyEnter, int{'a'}, kKeyLeft, int{'4'}, int{'0'}}) host.AddKey(key);
  host.AddKey('3');
  // A blue background is left set, so the colour checks below pass only if the menu sets its own
  // colours.
  run->console.TextBackground(1);
  EXPECT_EQ(ExitCodeOf([&] { RenderMenu(*run); }), -1);

  ASSERT_FALSE(host.screensAtWait.empty());
  const ScreenMemory& shown = host.screensAtWait.front();
  EXPECT_EQ(FakeHost::TextAt(shown, 5, 7, 17), "   Please choose:");
  EXPECT_EQ(FakeHost::TextAt(shown, 5, 8, 17), "   --------------");
  EXPECT_EQ(FakeHost::TextAt(shown, 5, 11, 64), "1) Interrupt calculation and create .KMX - file (continue later)");
  EXPECT_EQ(FakeHost::TextAt(shown, 5, 13, 43), "2) Abort calculation and finish WAVE - file");
  EXPECT_EQ(FakeHost::TextAt(shown, 5, 15, 23), "3) Continue calculation");
  EXPECT_EQ(FakeHost::AttributeAt(shown, 8, 7), 0x02) << "green on black";
  EXPECT_EQ(FakeHost::AttributeAt(shown, 5, 11), 0x03) << "cyan on black";
  EXPECT_EQ(FakeHost::AttributeAt(shown, 5, 15), 0x03);
  EXPECT_TRUE(Blank(FakeHost::TextAt(shown, 1, 1, 80))) << "the screen was cleared";

  // Going on, the whole status screen comes back: the banner, the names, the
  // bottom bar with its labels and the Esc hint; no choice stays behind for
  // the progress lines to write over.
  EXPECT_NE(Row(1, 1, 80).find(BannerText()), std::string::npos);
  EXPECT_EQ(Row(3, 10, 11), "Source DMF:");
  EXPECT_EQ(Row(5, 10, 11), "Target WAV:");
  EXPECT_EQ(Row(25, 2, 8), "Esc Men\x81");
  EXPECT_EQ(Row(25, 52, 16), "free disk space:");
  EXPECT_EQ(run->console.screen().At(2, 25) >> 8, 0x74) << "Esc in red on light grey";
  for (int y = 6; y <= 24; ++y) EXPECT_TRUE(Blank(Row(y, 1, 80))) << "row " << y;
  EXPECT_TRUE(run->console.screen().cursorHidden);

  EXPECT_FALSE(run->loop.escRequested);
  EXPECT_TRUE(run->timer.hooked());
  EXPECT_TRUE(host.keys.empty()) << "every key was read by the menu";
  EXPECT_TRUE(run->output.wavFile.IsOpen());
}

// The fake clock moves 5 seconds per poll and the key comes at poll 40, so about 200 seconds pass
// in the menu. The tick count must come out unchanged.
TEST_F(InterruptMenuTest, MenuTimeIsNotCounted) {
  host.secondsPerPoll = 5.0;
  run->timer.SetElapsedSeconds(Real48(0));
  host.AddKeyAtPoll(40, '3');
  const int32_t before = run->timer.timerTicks();
  RenderMenu(*run);
  EXPECT_EQ(run->timer.timerTicks(), before);
}

// This menu has two choices only, so '3' belongs to the ignored keys here.
TEST_F(InterruptMenuTest, CompensationMenuShowsItsChoicesThenClearsTheScreen) {
  run->timer.UnhookTimer();  // a pass after a render runs without the handler
  for (int key : {kKeyEsc, int{'3'}, kKeyEnter}) host.AddKey(key);
  host.AddKey('2');
  EXPECT_EQ(ExitCodeOf([&] { CompensationMenu(*run); }), -1);

  ASSERT_FALSE(host.screensAtWait.empty());
  const ScreenMemory& shown = host.screensAtWait.front();
  EXPECT_EQ(FakeHost::TextAt(shown, 5, 11, 64), "1) Interrupt calculation and create .KMX - file (continue later)");
  EXPECT_EQ(FakeHost::TextAt(shown, 5, 13, 23), "2) Continue calculation");
  EXPECT_TRUE(Blank(FakeHost::TextAt(shown, 5, 15, 23))) << "no third choice";
  EXPECT_TRUE(Blank(Row(11))) << "cleared after the choice";
  EXPECT_TRUE(run->timer.hooked()) << "installed even when it was not before";
}

TEST_F(InterruptMenuTest, RenderMenuChoiceOneLeavesAStateFile) {
  host.AddKey('1');
  EXPECT_EQ(ExitCodeOf([&] { RenderMenu(*run); }), 0);
  EXPECT_FALSE(Exists("SONG.WAV"));
  EXPECT_EQ(Head("SONG.KMX"), kKmxd);
  const Bytes file = TempFolder::Read(folder.path() / "SONG.KMX");
  // The state record starts right behind the sound, at 44 + 800 = 844, and its phase byte is at
  // offset 9, which is byte 853 of the file.
  EXPECT_EQ(file[44 + 800 + 9], 0) << "phase 0";
}

TEST_F(InterruptMenuTest, RenderMenuChoiceTwoFinishesTheWav) {
  host.AddKey('2');
  EXPECT_EQ(ExitCodeOf([&] { RenderMenu(*run); }), 0);
  EXPECT_FALSE(Exists("SONG.KMX"));
  EXPECT_EQ(Head("SONG.WAV"), kRiff);
  const Bytes wav = TempFolder::Read(folder.path() / "SONG.WAV");
  ASSERT_EQ(wav.size(), 44u + 800);
  // Block 0 was written with four times the final factor: scaled down.
  int changed = 0;
  // Block 0 is 100 frames of 4 bytes, offsets 44 to 443. The limit of 300 out of 400 leaves room
  // for bytes that happen to keep their value when scaled.
  for (size_t i = 44; i < 444; ++i) changed += wav[i] != static_cast<uint8_t>(i);
  EXPECT_GT(changed, 300);
  for (size_t i = 444; i < wav.size(); ++i) ASSERT_EQ(wav[i], static_cast<uint8_t>(i)) << "block 1 untouched";
  EXPECT_FALSE(run->output.wavFile.IsOpen());
  EXPECT_FALSE(run->timer.hooked());
}

// The compensation menu hooks the timer when it goes on, so finishing has to unhook it again after
// the pass, not just before it.
TEST_F(InterruptMenuTest, FinishingEarlyEndsUnhookedEvenAfterTheCompensationMenuWentOn) {
  // "2", then Esc before the pass's first block and "2) Continue calculation".
  host.AddKey('2');
  host.AddKey(kKeyEsc);
  host.AddKey('2');
  EXPECT_EQ(ExitCodeOf([&] { RenderMenu(*run); }), 0);
  EXPECT_TRUE(host.keys.empty());
  EXPECT_FALSE(run->timer.hooked());
  EXPECT_FALSE(Exists("SONG.KMX"));
  EXPECT_EQ(Head("SONG.WAV"), kRiff);
}

// The 5000 extra bytes stand for an old record behind the sound; the finished file must end at 844
// bytes again.
TEST_F(InterruptMenuTest, FinishingARenderThatWasAStateFileCutsTheOldRecord) {
  run->output.wavFile.Write(Bytes(5000, 0xEE).data(), 5000, "test");
  host.AddKey('2');
  EXPECT_EQ(ExitCodeOf([&] { RenderMenu(*run); }), 0);
  EXPECT_EQ(TempFolder::Read(folder.path() / "SONG.WAV").size(), 44u + 800);
}

TEST_F(InterruptMenuTest, CompensationMenuChoiceOneLeavesAPhaseOneStateFile) {
  // Block 0 is both the next block to rescale and the last one that needs it.
  run->compensation.lastCompensated = 0;
  run->compensation.compensateIndex = 0;
  host.AddKey('1');
  EXPECT_EQ(ExitCodeOf([&] { CompensationMenu(*run); }), 0);
  const Bytes file = TempFolder::Read(folder.path() / "SONG.KMX");
  // Stops the test before the next line could read past the end of a file without a record.
  ASSERT_GT(file.size(), 44u + 800 + 9);
  EXPECT_EQ(file[44 + 800 + 9], 1) << "phase 1";
}

// The expected exit code is 128 plus the signal number, for example 128 + 15 = 143 for SIGTERM.
struct SignalCase {
  const char* name;
  int signal;
  int exitCode;
};
constexpr SignalCase kSignals[] = {
    {"SIGINT", SIGINT, 130},
    {"SIGTERM", SIGTERM, 143},
    {"SIGHUP", SIGHUP, 129},
};

TEST_F(InterruptMenuTest, ASignalBetweenRowsLeavesAStateFileAndSaysSo) {
  for (const SignalCase& c : kSignals) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ExitCodeOf([&] { InterruptRenderOnSignal(*run, c.signal); }), c.exitCode);
    EXPECT_EQ(Head("SONG.KMX"), kKmxd);
    EXPECT_FALSE(run->timer.hooked());
    // Back to a partial WAV file for the next case.
    std::filesystem::rename(folder.path() / "SONG.KMX", folder.path() / "SONG.WAV");
    // The signal hook has unhooked the timer and turned the WAV into a state file, so the open
    // file, its position and the timer are set up again as in the constructor.
    run->output.wavFile.Open("SONG.WAV", DosFile::Mode::kReadWrite, "test");
    run->output.wavFile.Seek(44 + 800, "test");
    run->timer.HookTimer();
  }
}

TEST_F(InterruptMenuTest, ASignalBeforeACompensationBlockLeavesAPhaseOneStateFile) {
  run->compensation.lastCompensated = 0;
  EXPECT_EQ(ExitCodeOf([&] { InterruptCompensationOnSignal(*run, SIGTERM); }), 143);
  const Bytes file = TempFolder::Read(folder.path() / "SONG.KMX");
  ASSERT_GT(file.size(), 44u + 800 + 9);
  EXPECT_EQ(file[44 + 800 + 9], 1);
}

TEST_F(InterruptMenuTest, ASignalWhileAMenuWaitsActsAsChoiceOne) {
  // With no key queued the fake host would otherwise report the end of input, and the menu would
  // end with 1 before the signal arrives at poll 3.
  host.inputEnded = false;
  host.signalAtPoll = 3;
  host.signal = SIGHUP;
  EXPECT_EQ(ExitCodeOf([&] { RenderMenu(*run); }), 129);
  EXPECT_EQ(Head("SONG.KMX"), kKmxd);
}

// No key is scripted, so the menu finds its input at an end. It must exit with 1, name the
// unanswered prompt and leave the WAV in place, without making a state file.
TEST_F(InterruptMenuTest, InputThatHasEndedIsARefusalThatKeepsTheWavPlayable) {
  EXPECT_EQ(ExitCodeOf([&] { RenderMenu(*run); }), 1);
  ASSERT_FALSE(host.errorLines.empty());
  EXPECT_NE(host.errorLines.back().find("Please choose"), std::string::npos);
  EXPECT_FALSE(Exists("SONG.KMX"));
  EXPECT_EQ(Head("SONG.WAV"), kRiff) << "the header was written first";

  host.errorLines.clear();
  EXPECT_EQ(ExitCodeOf([&] { CompensationMenu(*run); }), 1);
  EXPECT_FALSE(host.errorLines.empty());
  EXPECT_FALSE(Exists("SONG.KMX"));
}

TEST_F(InterruptMenuTest, WithoutATerminalTheChoicesGoToStandardError) {
  host.terminal = false;
  host.AddKey('3');
  // Called without ExitCodeOf because '3' makes the menu return; choices 1 and 2 would end the
  // program.
  RenderMenu(*run);
  EXPECT_EQ(host.messages, (std::vector<std::string>{
                               "Please choose: 1) Interrupt calculation and create .KMX - file (continue later)",
                               "Please choose: 2) Abort calculation and finish WAVE - file",
                               "Please choose: 3) Continue calculation"}));
}

}  // namespace
}  // namespace kmx2
