// Two songs of one name from two folders, rendered from one folder, share
// the state file's name: the second interruption takes the name beside it
// and says so; both state files resume to their own songs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <string>

#include "e2e/process.h"
#include "e2e/signal_run.h"

namespace kmx2::e2e {
namespace {

// The uninterrupted render of a LongSong of `orders` entries.
std::string RenderedWhole(size_t orders) {
  TempFolder folder;
  LongSong(orders).Save(folder.path() / "song.dmf");
  const Outcome whole = RunKmx2({"/BATCH", "song.dmf"}, folder.path());
  EXPECT_EQ(whole.exitCode, 0) << whole.err;
  return ReadFile(folder.path() / "song.wav");
}

TEST(Kmx2SharedStateName, AnotherRunsStateFileIsNeverReplaced) {
  const std::string expectedA = RenderedWhole(400), expectedB = RenderedWhole(399);
  TempFolder folder;
  fs::create_directory(folder.path() / "a");
  fs::create_directory(folder.path() / "b");
  LongSong(400).Save(folder.path() / "a" / "song.dmf");
  LongSong(399).Save(folder.path() / "b" / "song.dmf");

  const SignalledRun first = RunWithSignals(folder.path(), {"/BATCH", "a/song.dmf"}, {SIGTERM});
  ASSERT_TRUE(WIFEXITED(first.status) && WEXITSTATUS(first.status) == 128 + SIGTERM) << first.err;
  const std::string stateA = ReadFile(folder.path() / "song.kmx");
  ASSERT_TRUE(LooksLikeStateFile(stateA));

  const SignalledRun second =
      RunWithSignals(folder.path(), {"/BATCH", "b/song.dmf"}, {SIGTERM}, std::chrono::microseconds(0), {{"LC_ALL", "C"}});
  ASSERT_TRUE(WIFEXITED(second.status) && WEXITSTATUS(second.status) == 128 + SIGTERM) << second.err;
  EXPECT_TRUE(ReadFile(folder.path() / "song.kmx") == stateA) << "the first run's state file was replaced";
  ASSERT_TRUE(LooksLikeStateFile(ReadFile(folder.path() / "song-2.kmx"))) << second.err;
  EXPECT_NE(second.err.find("\"song.kmx\" is the state file of another run: using \"song-2.kmx\" instead."),
            std::string::npos)
      << second.err;

  const Outcome resumedA = RunKmx2({"/BATCH", "/C:song.kmx"}, folder.path());
  ASSERT_EQ(resumedA.exitCode, 0) << resumedA.err;
  EXPECT_TRUE(ReadFile(folder.path() / "song.wav") == expectedA);
  fs::remove(folder.path() / "song.wav");
  const Outcome resumedB = RunKmx2({"/BATCH", "/C:song-2.kmx"}, folder.path());
  ASSERT_EQ(resumedB.exitCode, 0) << resumedB.err;
  EXPECT_TRUE(ReadFile(folder.path() / "song.wav") == expectedB);
}

// One module rendered into two targets, each render interrupted: the first
// render's state file stays (the second does not redo it); the same render
// begun again replaces its own old one, as before.
TEST(Kmx2SharedStateName, AStateFileOfTheSameModuleForAnotherTargetIsKept) {
  const std::string expected = RenderedWhole(400);
  TempFolder folder;
  LongSong(400).Save(folder.path() / "song.dmf");
  const auto interrupted = [&](const std::string& target) {
    const SignalledRun run = RunWithSignals(folder.path(), {"/BATCH", "song.dmf", target}, {SIGTERM});
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 128 + SIGTERM) << run.err;
  };

  interrupted("first.wav");
  const std::string first = ReadFile(folder.path() / "song.kmx");
  ASSERT_TRUE(LooksLikeStateFile(first));
  interrupted("second.wav");
  EXPECT_TRUE(ReadFile(folder.path() / "song.kmx") == first) << "the first render's state file was replaced";
  ASSERT_TRUE(LooksLikeStateFile(ReadFile(folder.path() / "song-2.kmx")));
  interrupted("first.wav");
  EXPECT_FALSE(fs::exists(folder.path() / "song-3.kmx")) << "the same render begun again takes its own name";

  for (const char* state : {"/C:song.kmx", "/C:song-2.kmx"}) {
    const Outcome resumed = RunKmx2({"/BATCH", state}, folder.path());
    EXPECT_EQ(resumed.exitCode, 0) << state << resumed.err;
  }
  EXPECT_TRUE(ReadFile(folder.path() / "first.wav") == expected);
  EXPECT_TRUE(ReadFile(folder.path() / "second.wav") == expected);
}

}  // namespace
}  // namespace kmx2::e2e
