// Every signal that ends the program leaves the work behind in order: the
// quit key interrupts as Ctrl+C does, the other fatal signals end the run with
// their own status once the terminal and the files are restored, and three
// quick interrupts during a resume keep the state file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>

#include <string>
#include <utility>
#include <vector>

#include "e2e/process.h"
#include "e2e/signal_run.h"
#include "support/pty_runner.h"

namespace kmx2::e2e {
namespace {

using kmx2::testing::PtySession;

class Kmx2FatalSignal : public ::testing::TestWithParam<int> {};

TEST_P(Kmx2FatalSignal, EndsWithItsStatusAndLeavesAWavThatMatchesItsSize) {
  const int signal = GetParam();
  TempFolder folder;
  LongSong().Save(folder.path() / "SONG.DMF");
  const SignalledRun run =
      RunWithSignals(folder.path(), {"/BATCH", "SONG.DMF"}, {signal}, std::chrono::microseconds(0), {{"LC_ALL", "C"}});
  ASSERT_TRUE(run.sent) << run.err;
  ASSERT_NE(run.status, -1) << "did not end";
  ASSERT_TRUE(WIFSIGNALED(run.status)) << "exit " << WEXITSTATUS(run.status) << "\n" << run.err;
  EXPECT_EQ(WTERMSIG(run.status), signal);
  const std::string wav = ReadFile(folder.path() / "SONG.WAV");
  EXPECT_GT(wav.size(), 44u);
  EXPECT_TRUE(WavMatchesItsSize(wav)) << "size " << wav.size() << ", head " << wav.substr(0, 4);
  EXPECT_NE(run.err.find("KMX2: the samples so far are kept in SONG.WAV."), std::string::npos) << run.err;
}

// The handler's note is prepared in the locale's language at the start, the
// path put in its place.
TEST(Kmx2RescueNote, SpeaksTheLocalesLanguage) {
  const std::pair<const char*, const char*> cases[] = {
      {"de_DE.UTF-8", "\nKMX2: die bisherigen Samples bleiben in SONG.WAV.\n"},
      {"C", "\nKMX2: the samples so far are kept in SONG.WAV.\n"},
  };
  for (const auto& [lcAll, note] : cases) {
    SCOPED_TRACE(lcAll);
    TempFolder folder;
    LongSong().Save(folder.path() / "SONG.DMF");
    const SignalledRun run =
        RunWithSignals(folder.path(), {"/BATCH", "SONG.DMF"}, {SIGUSR1}, std::chrono::microseconds(0), {{"LC_ALL", lcAll}});
    ASSERT_TRUE(run.sent) << run.err;
    EXPECT_NE(run.err.find(note), std::string::npos) << run.err;
  }
}

// SIGSEGV and SIGBUS sent with kill are no fault of the program: they end it too.
INSTANTIATE_TEST_SUITE_P(EverySignal, Kmx2FatalSignal,
                         ::testing::Values(SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPWR, SIGSYS,
                                           SIGTRAP, SIGSTKFLT, SIGIO, SIGSEGV, SIGBUS),
                         [](const ::testing::TestParamInfo<int>& info) { return std::string(sigabbrev_np(info.param)); });

// A run at a terminal until its status screen shows.
void StartAtTerminal(PtySession& pty, const TempFolder& folder) {
  LongSong().Save(folder.path() / "SONG.DMF");
  ASSERT_TRUE(pty.StartProgram({KMX2_BINARY, "SONG.DMF"}, folder.path().string()));
  ASSERT_TRUE(pty.WaitForText("Target WAV:", 60.0)) << pty.VisibleOutput();
}

TEST(Kmx2QuitKey, InterruptsAsCtrlCDoesAndRestoresTheTerminal) {
  TempFolder folder;
  PtySession pty;
  StartAtTerminal(pty, folder);
  pty.Send("\x1c");  // Ctrl+\ .
  ASSERT_TRUE(pty.WaitForExit(60.0)) << pty.VisibleOutput();
  EXPECT_EQ(pty.exitCode(), 128 + SIGQUIT) << pty.VisibleOutput();
  EXPECT_TRUE(LooksLikeStateFile(ReadFile(folder.path() / "SONG.KMX")));
  EXPECT_FALSE(fs::exists(folder.path() / "SONG.WAV"));
  termios now{};
  ASSERT_TRUE(pty.CurrentModes(now));
  EXPECT_TRUE(PtySession::SameModes(pty.initialModes(), now)) << "the terminal was left in another mode";
}

TEST(Kmx2FatalSignalAtATerminal, RestoresTheTerminalAndTheWav) {
  TempFolder folder;
  PtySession pty;
  StartAtTerminal(pty, folder);
  kill(pty.pid(), SIGUSR1);
  ASSERT_TRUE(pty.WaitForExit(60.0)) << pty.VisibleOutput();
  EXPECT_EQ(pty.termSignal(), SIGUSR1);
  EXPECT_TRUE(WavMatchesItsSize(ReadFile(folder.path() / "SONG.WAV")));
  termios now{};
  ASSERT_TRUE(pty.CurrentModes(now));
  EXPECT_TRUE(PtySession::SameModes(pty.initialModes(), now)) << "the terminal was left in another mode";
}

// The third SIGTERM ends the resume at once: the state file comes back as it
// was, and resuming it later still gives the uninterrupted render's bytes.
TEST(Kmx2Interruption, ThreeQuickSignalsDuringAResumeKeepTheStateFile) {
  TempFolder batch, folder;
  LongSong().Save(batch.path() / "SONG.DMF");
  ASSERT_EQ(RunKmx2({"/BATCH", "SONG.DMF"}, batch.path()).exitCode, 0);
  const std::string expected = ReadFile(batch.path() / "SONG.WAV");

  LongSong().Save(folder.path() / "SONG.DMF");
  ASSERT_EQ(RunKmx2({"SONG.DMF"}, folder.path(), "\x1b" "1").exitCode, 0);  // a state file at the second row
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::string before = ReadFile(folder.path() / "SONG.KMX");
    ASSERT_TRUE(LooksLikeStateFile(before)) << "attempt " << attempt;
    // Apart enough that none is lost in another that is still pending.
    const SignalledRun run = RunWithSignals(folder.path(), {"/BATCH", "/C:SONG.KMX"}, {SIGTERM, SIGTERM, SIGTERM},
                                            std::chrono::microseconds(100 * attempt));
    ASSERT_TRUE(run.sent) << run.err;
    ASSERT_TRUE(WIFEXITED(run.status)) << run.err;
    ASSERT_NE(WEXITSTATUS(run.status), 0) << run.err;
    EXPECT_FALSE(fs::exists(folder.path() / "SONG.WAV")) << "attempt " << attempt << "\n" << run.err;
    // Either a later state file, or the old one byte for byte.
    const std::string after = ReadFile(folder.path() / "SONG.KMX");
    ASSERT_TRUE(LooksLikeStateFile(after)) << "attempt " << attempt << "\n" << run.err;
    // A later point holds more blocks; the same point, the same bytes.
    if (after.size() <= before.size()) {
      EXPECT_TRUE(after == before) << "attempt " << attempt << ", exit " << WEXITSTATUS(run.status) << "\n" << run.err;
    }
  }
  const Outcome resumed = RunKmx2({"/BATCH", "/C:SONG.KMX"}, folder.path());
  ASSERT_EQ(resumed.exitCode, 0) << resumed.err;
  EXPECT_TRUE(ReadFile(folder.path() / "SONG.WAV") == expected) << "the resumed file differs";
}

}  // namespace
}  // namespace kmx2::e2e
