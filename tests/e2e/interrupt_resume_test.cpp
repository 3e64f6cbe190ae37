// The real binary interrupted and continued: a person at a terminal presses
// Esc and "1", a script sends SIGTERM; either way "kmx2 /C:" on the state
// file finishes the very WAV file a render that never stopped writes.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "e2e/process.h"
#include "e2e/signal_run.h"
#include "support/module_builder.h"

namespace kmx2::e2e {
namespace {

using std::chrono::seconds;

// The terminal's master side, read into `seen`.
class Terminal {
 public:
  explicit Terminal(int master) : master_(master) {}
  ~Terminal() { close(master_); }
  // Reads for up to `ms` milliseconds.
  void Pump(int ms = 20) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return;
    char buffer[8192];
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n > 0) seen.append(buffer, static_cast<size_t>(n));
  }
  bool WaitFor(const std::string& text, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (seen.find(text, from_) == std::string::npos && Clock::now() < deadline) Pump(50);
    const size_t at = seen.find(text, from_);
    if (at == std::string::npos) return false;
    from_ = at + text.size();
    return true;
  }
  void Type(const std::string& keys) { ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size())); }

  std::string seen;

 private:
  int master_;
  size_t from_ = 0;
};

TEST(Kmx2Interruption, EscAndOneAtATerminalThenResumingGivesTheBatchRendersFile) {
  TempFolder batch, interactive;
  LongSong().Save(batch.path() / "SONG.DMF");
  LongSong().Save(interactive.path() / "SONG.DMF");
  const Outcome whole = RunKmx2({"/BATCH", "SONG.DMF"}, batch.path());
  ASSERT_EQ(whole.exitCode, 0) << whole.err;
  const std::string expected = ReadFile(batch.path() / "SONG.WAV");
  ASSERT_GT(expected.size(), 1000000u);

  int master = -1, slave = -1;
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(master);
    if (login_tty(slave) != 0) _exit(126);
    if (chdir(interactive.path().c_str()) != 0) _exit(126);
    setenv("TERM", "xterm", 1);
    execl(KMX2_BINARY, KMX2_BINARY, "SONG.DMF", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(slave);
  Terminal terminal(master);

  // Esc once the status screen is up (a key typed before the program sets up
  // its terminal may be taken by the line editing of the terminal), and again
  // while no menu comes: an Esc read in the last row of a pattern opens none.
  ASSERT_TRUE(terminal.WaitFor("Target WAV:", seconds(60))) << "no status screen:\n" << terminal.seen;
  bool menu = false;
  for (int tries = 0; tries < 40 && !menu; ++tries) {
    terminal.Type("\x1b");
    menu = terminal.WaitFor("Please choose:", std::chrono::milliseconds(400));
  }
  ASSERT_TRUE(menu) << "no menu:\n" << terminal.seen;
  terminal.Type("1");
  ASSERT_TRUE(terminal.WaitFor("KMX - file created: ", seconds(30))) << terminal.seen;
  EXPECT_EQ(WaitForExit(pid, seconds(30), [&] { terminal.Pump(); }), 0);
  EXPECT_NE(terminal.seen.find("To continue calculation type: kmx2 /C:SONG.KMX"), std::string::npos);

  EXPECT_FALSE(fs::exists(interactive.path() / "SONG.WAV"));
  ASSERT_TRUE(fs::exists(interactive.path() / "SONG.KMX"));
  EXPECT_EQ(ReadFile(interactive.path() / "SONG.KMX").substr(0, 4), "KMXD");

  const Outcome resumed = RunKmx2({"/C:SONG.KMX"}, interactive.path());
  ASSERT_EQ(resumed.exitCode, 0) << resumed.err;
  EXPECT_FALSE(fs::exists(interactive.path() / "SONG.KMX"));
  EXPECT_TRUE(ReadFile(interactive.path() / "SONG.WAV") == expected) << "the resumed file differs";
}

TEST(Kmx2Interruption, SignalsLeaveAStateFileAndTheirExitCodeInBatchMode) {
  TempFolder batch, killed;
  LongSong().Save(batch.path() / "SONG.DMF");
  LongSong().Save(killed.path() / "SONG.DMF");
  const Outcome whole = RunKmx2({"/BATCH", "SONG.DMF"}, batch.path());
  ASSERT_EQ(whole.exitCode, 0) << whole.err;
  const std::string expected = ReadFile(batch.path() / "SONG.WAV");

  std::string err;
  ASSERT_EQ(RenderAndSignal(killed.path(), {"/BATCH", "SONG.DMF"}, SIGTERM, err), 128 + SIGTERM) << err;
  ASSERT_TRUE(fs::exists(killed.path() / "SONG.KMX"));
  EXPECT_FALSE(fs::exists(killed.path() / "SONG.WAV"));

  // Interrupted once more while resuming, then finished.
  err.clear();
  const int again = RenderAndSignal(killed.path(), {"/BATCH", "/C:SONG.KMX"}, SIGINT, err);
  if (again == 0) {
    // The rest of the song was done before the signal came: nothing to resume.
    ASSERT_TRUE(fs::exists(killed.path() / "SONG.WAV"));
  } else {
    ASSERT_EQ(again, 128 + SIGINT) << err;
    const Outcome resumed = RunKmx2({"/BATCH", "/C:SONG.KMX"}, killed.path());
    ASSERT_EQ(resumed.exitCode, 0) << resumed.err;
  }
  EXPECT_EQ(killed.Entries(), (std::vector<std::string>{"SONG.DMF", "SONG.WAV"}));
  EXPECT_TRUE(ReadFile(killed.path() / "SONG.WAV") == expected) << "the resumed file differs";
}

// A stale state file under the state name (from an earlier interruption) is
// replaced in batch mode: SIGTERM leaves a fresh state file, which resumes.
TEST(Kmx2Interruption, ASignalInBatchModeReplacesAStaleStateFile) {
  TempFolder batch, folder;
  LongSong().Save(batch.path() / "long song.dmf");
  ASSERT_EQ(RunKmx2({"/BATCH", "long song"}, batch.path()).exitCode, 0);
  const std::string expected = ReadFile(batch.path() / "long song.wav");

  LongSong().Save(folder.path() / "long song.dmf");
  ASSERT_EQ(RunKmx2({"long song"}, folder.path(), "\x1b" "1").exitCode, 0);  // Esc and "1" at the second row
  const std::string stale = ReadFile(folder.path() / "long song.kmx");
  ASSERT_EQ(stale.substr(0, 4), "KMXD");

  std::string err;
  ASSERT_EQ(RenderAndSignal(folder.path(), {"/BATCH", "long song"}, SIGTERM, err), 128 + SIGTERM) << err;
  const std::string fresh = ReadFile(folder.path() / "long song.kmx");
  EXPECT_EQ(fresh.substr(0, 4), "KMXD");
  EXPECT_GT(fresh.size(), stale.size()) << "a later point of the same song";
  EXPECT_FALSE(fs::exists(folder.path() / "long song.wav"));
  const Outcome resumed = RunKmx2({"/BATCH", "/C:long song"}, folder.path());
  ASSERT_EQ(resumed.exitCode, 0) << resumed.err;
  EXPECT_TRUE(ReadFile(folder.path() / "long song.wav") == expected) << "the resumed file differs";
}

// A file under the state name that is no output of the program is left alone:
// the run ends as a refusal, the samples so far a playable WAV file.
TEST(Kmx2Interruption, AStateNameThatIsNoOutputOfTheProgramIsARefusalThatKeepsTheWav) {
  TempFolder folder;
  LongSong().Save(folder.path() / "SONG.DMF");
  { std::ofstream(folder.path() / "SONG.KMX") << "an older state file"; }
  std::string err;
  ASSERT_EQ(RenderAndSignal(folder.path(), {"/BATCH", "SONG.DMF"}, SIGHUP, err), 1) << err;
  EXPECT_EQ(ReadFile(folder.path() / "SONG.KMX"), "an older state file");
  const std::string wav = ReadFile(folder.path() / "SONG.WAV");
  ASSERT_GT(wav.size(), 44u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF") << "the samples so far stay a WAV file";
  const uint32_t dataBytes = static_cast<uint8_t>(wav[40]) | (static_cast<uint8_t>(wav[41]) << 8) |
                             (static_cast<uint8_t>(wav[42]) << 16) | (static_cast<uint32_t>(static_cast<uint8_t>(wav[43])) << 24);
  EXPECT_EQ(dataBytes + 44, wav.size());
  EXPECT_NE(err.find("\"SONG.KMX\" is no WAV or KMX - file: left alone!"),
            std::string::npos)
      << err;
}

}  // namespace
}  // namespace kmx2::e2e
