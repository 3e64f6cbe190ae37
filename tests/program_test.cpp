// The program entry on a fake host: start-up, the existence test, the
// hand-over to the action, and every way out restoring the host.
#include "control/program.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "control/run.h"
#include "support/fake_host.h"
#include "support/module_builder.h"
#include "support/temp_folder.h"

namespace kmx2 {
namespace {

using testing::FakeHost;
using testing::ModuleBuilder;
using testing::Sample;
using testing::TempFolder;

class ProgramTest : public ::testing::Test {
 protected:
  ProgramTest() { host.terminal = false; }

  int Run(const std::vector<std::string>& args) { return RunProgram(host, args); }

  static ModuleBuilder Song() {
    ModuleBuilder m;
    m.Tracks(1);
    m.AddSample(Sample::Sine16(3000, 40.0, 10000));
    m.AddPattern(2).Note(1, 0, 1, 37);
    return m;
  }

  TempFolder folder;  // also the current directory
  FakeHost host;
};

TEST_F(ProgramTest, AMissingModuleInBatchModeIsRefusedWithoutABox) {
  EXPECT_EQ(Run({"/BATCH", "nosuch"}), 1);
  EXPECT_EQ(host.bells, 1);
  EXPECT_EQ(host.messages, (std::vector<std::string>{"Error: File \"nosuch.dmf\" not found!"}));
  EXPECT_EQ(host.errorLines.back(), "KMX2 aborted.");
  EXPECT_GE(host.restores, 1);
}

TEST_F(ProgramTest, AMissingModuleInteractivelyWaitsForTheBoxToBeAnswered) {
  host.terminal = true;
  host.AddKey(13);
  EXPECT_EQ(Run({"nosuch"}), 1);
  EXPECT_EQ(host.bells, 1);
  EXPECT_TRUE(host.keys.empty()) << "the box took the key";
  ASSERT_FALSE(host.messages.empty());
  EXPECT_EQ(host.messages[0], "Error: File \"nosuch.dmf\" not found!");
  EXPECT_GE(host.restores, 1);
}

TEST_F(ProgramTest, HelpIsPrintedAsPlainLinesAfterTheHostIsRestored) {
  EXPECT_EQ(Run({"--help"}), 0);
  ASSERT_FALSE(host.textLines.empty());
  EXPECT_EQ(host.textLines[0].rfind("Usage: kmx2", 0), 0u);
  EXPECT_EQ(host.restores, 1);
  EXPECT_EQ(Run({"--version"}), 0);
  EXPECT_EQ(host.textLines.back().rfind("KMX2 ", 0), 0u);
}

TEST_F(ProgramTest, ARuntimeErrorIsReportedBelowTheRestoredScreen) {
  Song().Save(folder.path() / "SONG.DMF");
  EXPECT_EQ(Run({"/BATCH", "song", "nodir\\out"}), 2);
  ASSERT_EQ(host.errorLines.size(), 1u);
  const std::string& report = host.errorLines[0];
  EXPECT_EQ(report.rfind("Runtime error 2 at CreateWavFile: \"", 0), 0u) << report;
  EXPECT_NE(report.find("\": No such file or directory."), std::string::npos) << report;
  // The screen was cleared before the terminal was given back.
  EXPECT_EQ(host.shownAtWait.cells, kmx2::ScreenMemory{}.cells);
  EXPECT_GE(host.restores, 1);
}

TEST_F(ProgramTest, ANewRenderEndsWithZero) {
  Song().Save(folder.path() / "SONG.DMF");
  EXPECT_EQ(Run({"/BATCH", "song"}), 0);
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "song.wav")) << "named after the module as typed";
  EXPECT_GE(host.restores, 1);
}

TEST_F(ProgramTest, TheShortestRowRendersAtTheSmallestRateAndSlowerRatesAreRefusedFirst) {
  // BPM 255 and beat 255: the shortest row there is, with a note vibrato and
  // a volume vibrato spread over it. At 1000 Hz the row has a frame; below
  // 542 Hz it has none (formerly run-time error 200 behind a 44-byte WAV).
  ModuleBuilder m;
  m.Tracks(1);
  m.AddSample(Sample::Sine16(3000, 40.0, 10000).Loop(0, 3000));
  m.AddPattern(4).Global(0, 3, 255).Global(1, 2, 255)
      .Put(1, 1, {.instrument = 1, .note = 49, .noteEffect = 8, .noteParam = 0x33, .volumeEffect = 4,
                  .volumeParam = 0x22});
  m.Save(folder.path() / "SONG.DMF");
  EXPECT_EQ(Run({"/BATCH", "/HZ=1000", "song"}), 0);
  EXPECT_GT(std::filesystem::file_size(folder.path() / "song.wav"), 44u);
  std::filesystem::remove(folder.path() / "song.wav");
  for (const char* rate : {"/HZ=999", "/HZ=540", "/HZ=3", "/HZ=1"}) {
    SCOPED_TRACE(rate);
    host.messages.clear();
    EXPECT_EQ(Run({"/BATCH", rate, "song"}), 1);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].rfind("Error: Ung\x81ltige Samplerate \"" + std::string(rate + 4) + "\"", 0), 0u)
        << host.messages[0];
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "song.wav"));
  }
}

TEST_F(ProgramTest, AnInterruptWhileAQuestionWaitsEndsTheRunThere) {
  // Ctrl+C at "Überschreiben?": the run ends at once as an abort (no state
  // file was written, so not 128 + the signal), the old file untouched; the
  // signal does not wait for an answer and then stop the render at its first
  // row.
  Song().Save(folder.path() / "SONG.DMF");
  const std::vector<uint8_t> old = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  TempFolder::Write(folder.path() / "song.wav", old);
  host.terminal = true;
  host.inputEnded = false;  // a terminal: keys could still come
  host.signal = SIGINT;
  host.signalAtPoll = 3;
  host.AddKeyAtPoll(50, 'j');  // the answer, later
  EXPECT_EQ(Run({"song"}), 1);
  EXPECT_EQ(TempFolder::Read(folder.path() / "song.wav"), old);
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "song.kmx"));
  EXPECT_GE(host.restores, 1);
}

TEST_F(ProgramTest, FadeoutAndAmplifyOnlyTestTheFile) {
  TempFolder::Write(folder.path() / "X.WAV", {'w', 'a', 'v'});
  for (const char* option : {"/FADEOUT=x", "/AMPLIFY:x"}) {
    SCOPED_TRACE(option);
    EXPECT_EQ(Run({"/BATCH", option}), 0);
    EXPECT_EQ(TempFolder::Read(folder.path() / "X.WAV"), (std::vector<uint8_t>{'w', 'a', 'v'}));
    EXPECT_EQ(Run({"/BATCH", std::string(option) + "y"}), 1) << "a missing file is refused";
  }
}

}  // namespace
}  // namespace kmx2
