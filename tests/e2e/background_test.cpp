// A render started in the background of a terminal (`kmx2 song &`): it reads
// no key and sets no terminal mode there, never stops for the terminal, and
// shows its screen once it is brought to the foreground.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/process.h"
#include "support/module_builder.h"
#include "support/pty_runner.h"

namespace kmx2::e2e {
namespace {

using kmx2::testing::ModuleBuilder;
using kmx2::testing::PtySession;
using kmx2::testing::Sample;

constexpr int kStopped = 99;  // the job stopped (as a read or a mode change from the background would)

ModuleBuilder Song(int orders) {
  ModuleBuilder m;
  m.Tracks(2);
  m.AddSample(Sample::Sine16(2000, 40.0, 20000).Loop(100, 2000));
  auto& p = m.AddPattern(32);
  for (uint16_t row = 0; row < 32; row += 4) p.Note(1 + row % 2, row, 1, static_cast<uint8_t>(37 + row % 12), 90);
  m.Orders(std::vector<uint16_t>(static_cast<size_t>(orders), 0));
  return m;
}

// Runs in the terminal's session leader, as a shell would: kmx2 as a job of
// its own in the background; after `frontAfterMs` (unless negative) the job
// is brought to the foreground. The job's exit code, or kStopped.
int RunAsBackgroundJob(const std::vector<std::string>& args, const std::string& directory, int frontAfterMs) {
  ::signal(SIGTTOU, SIG_IGN);  // the leader hands the terminal over and takes it back
  const pid_t job = ::fork();
  if (job < 0) return 126;
  if (job == 0) {
    ::setpgid(0, 0);
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    ::signal(SIGTTOU, SIG_DFL);
    std::vector<char*> argv{const_cast<char*>(KMX2_BINARY)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(KMX2_BINARY, argv.data());
    ::_exit(127);
  }
  ::setpgid(job, job);
  if (frontAfterMs >= 0) {
    ::usleep(static_cast<useconds_t>(frontAfterMs) * 1000);
    ::tcsetpgrp(STDIN_FILENO, job);
  }
  int status = 0;
  while (::waitpid(job, &status, WUNTRACED) < 0) {
  }
  ::tcsetpgrp(STDIN_FILENO, ::getpgrp());
  if (WIFSTOPPED(status)) {
    ::kill(job, SIGKILL);
    return kStopped;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
}

TEST(Kmx2Background, ABatchRenderRunsToTheEndWithoutStoppingOrDrawing) {
  TempFolder folder;
  Song(40).Save(folder.path() / "my song.dmf");
  PtySession pty;
  const std::string dir = folder.path().string();
  ASSERT_TRUE(pty.Start([&] { return RunAsBackgroundJob({"/BATCH", "my song.dmf"}, dir, -1); }));
  ASSERT_TRUE(pty.WaitForExit(120.0)) << pty.VisibleOutput();
  EXPECT_EQ(pty.exitCode(), 0) << pty.VisibleOutput();
  EXPECT_GT(std::filesystem::file_size(folder.path() / "my song.wav"), 44u);
  // No screen drawn over the shell; the finish is told in a plain line.
  EXPECT_EQ(pty.output().find("\x1b["), std::string::npos) << pty.output();
  EXPECT_NE(pty.output().find("Finished \"my song.wav\""), std::string::npos) << pty.output();
  termios now{};
  ASSERT_TRUE(pty.CurrentModes(now));
  EXPECT_TRUE(PtySession::SameModes(pty.initialModes(), now)) << "modes changed from the background";
}

TEST(Kmx2Background, AQuestionWaitsUnseenUntilTheJobIsInFront) {
  TempFolder folder;
  Song(4).Save(folder.path() / "song.dmf");
  std::vector<uint8_t> older(44, 0);  // an older render's head
  for (size_t i = 0; i < 4; ++i) {
    older[i] = static_cast<uint8_t>("RIFF"[i]);
    older[8 + i] = static_cast<uint8_t>("WAVE"[i]);
  }
  TempFolder::Write(folder.path() / "song.wav", older);
  PtySession pty;
  const std::string dir = folder.path().string();
  ASSERT_TRUE(pty.Start([&] { return RunAsBackgroundJob({"song.dmf"}, dir, 1500); }));
  // In the background: nothing drawn, the job still there (not stopped).
  EXPECT_FALSE(pty.WaitForText("existiert bereits", 1.0)) << pty.VisibleOutput();
  EXPECT_EQ(pty.output().find("\x1b["), std::string::npos) << pty.output();
  // In front: the screen and its question come, and keys answer it.
  ASSERT_TRUE(pty.WaitForText("existiert bereits", 10.0)) << pty.VisibleOutput();
  termios during{};
  ASSERT_TRUE(pty.CurrentModes(during));
  EXPECT_EQ(during.c_lflag & ECHO, 0u) << "raw keys once in front";
  pty.Send("j");
  ASSERT_TRUE(pty.WaitForExit(120.0)) << pty.VisibleOutput();
  EXPECT_EQ(pty.exitCode(), 0) << pty.VisibleOutput();
  EXPECT_GT(std::filesystem::file_size(folder.path() / "song.wav"), 44u);
  termios after{};
  ASSERT_TRUE(pty.CurrentModes(after));
  EXPECT_TRUE(PtySession::SameModes(pty.initialModes(), after));
}

}  // namespace
}  // namespace kmx2::e2e
