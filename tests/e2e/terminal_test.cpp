// The real binary on a pseudo-terminal: a person who names a missing module
// sees the error box, answers it with a key and gets the terminal back as it
// was.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <chrono>
#include <cstring>
#include <string>

#include "e2e/process.h"

namespace kmx2::e2e {
namespace {

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Reads from the terminal's master side into `seen` until `what` has been
// seen or the time is up.
void ReadUntil(int master, std::string& seen, const std::string& what, std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (seen.find(what) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    seen.append(buffer, static_cast<size_t>(n));
  }
}

TEST(Kmx2Terminal, AMissingModuleShowsTheBoxAndRestoresTheTerminal) {
  TempFolder folder;
  int master = -1, slave = -1;
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
  termios before{};
  ASSERT_EQ(tcgetattr(slave, &before), 0);

  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(master);
    if (login_tty(slave) != 0) _exit(126);
    if (chdir(folder.path().c_str()) != 0) _exit(126);
    setenv("TERM", "xterm", 1);
    execl(KMX2_BINARY, KMX2_BINARY, "nosuch", static_cast<char*>(nullptr));
    _exit(127);
  }

  std::string seen;
  ReadUntil(master, seen, "Error:", std::chrono::seconds(20));
  ASSERT_NE(seen.find("Error:"), std::string::npos) << seen;
  ReadUntil(master, seen, "not found!", std::chrono::seconds(5));
  EXPECT_NE(seen.find("nosuch.dmf"), std::string::npos) << seen;

  // The box waits for its key.
  int status = 0;
  usleep(300 * 1000);
  ASSERT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the program ended without waiting for a key:\n" << seen;

  // Any key closes the box; the program then ends.
  ASSERT_EQ(write(master, "\r", 1), 1);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  pid_t ended = 0;
  while ((ended = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
    // Keep reading, so that the program never blocks on a full terminal.
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 50) > 0) {
      char buffer[4096];
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) seen.append(buffer, static_cast<size_t>(n));
    }
  }
  if (ended == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "the program did not end after the key; it showed:\n" << seen;
  }
  ReadUntil(master, seen, "KMX2 aborted.", std::chrono::seconds(2));

  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(seen.find("KMX2 aborted."), std::string::npos) << seen;
  // The reason stays on the screen above the end line, not after it.
  EXPECT_LT(seen.rfind("not found!"), seen.rfind("KMX2 aborted.")) << seen;

  termios after{};
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_TRUE(SameSettings(before, after)) << "the terminal was left in another mode";
  close(master);
  close(slave);
}

}  // namespace
}  // namespace kmx2::e2e
