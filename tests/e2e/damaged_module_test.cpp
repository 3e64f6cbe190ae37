// The real program on damaged modules: the reason reaches the user (a box on
// a terminal, a "Title Text" line on standard error otherwise), the run ends
// with "KMX2 abgebrochen." and exit code 1, and no WAV file is left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/module_builder.h"
#include "support/temp_folder.h"

namespace kmx2 {
namespace {

namespace fs = std::filesystem;
using testing::ModuleBuilder;
using testing::Sample;

struct Outcome {
  int code = -1;  // exit code, or -1 when it did not end in time
  std::string out, err;
};

// Reads every fd until all are closed or the deadline passes.
void Drain(std::vector<std::pair<int, std::string*>> fds, std::chrono::steady_clock::time_point deadline) {
  while (!fds.empty() && std::chrono::steady_clock::now() < deadline) {
    std::vector<pollfd> polls;
    for (auto& [fd, _] : fds) polls.push_back({fd, POLLIN, 0});
    if (::poll(polls.data(), polls.size(), 100) <= 0) continue;
    for (size_t i = polls.size(); i-- > 0;) {
      if (!(polls[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[4096];
      const ssize_t n = ::read(fds[i].first, buffer, sizeof buffer);
      if (n > 0) {
        fds[i].second->append(buffer, static_cast<size_t>(n));
      } else {
        ::close(fds[i].first);
        fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
  }
  for (auto& [fd, _] : fds) ::close(fd);
}

int Reap(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    ::usleep(10000);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

[[noreturn]] void Exec(const std::string& cwd, const std::vector<std::string>& args) {
  if (::chdir(cwd.c_str()) != 0) ::_exit(126);
  std::vector<char*> argv;
  std::string binary = KMX2_BINARY;
  argv.push_back(binary.data());
  std::vector<std::string> copies = args;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(binary.c_str(), argv.data());
  ::_exit(127);
}

// Standard input, output and error as pipes: no terminal anywhere.
Outcome RunPlain(const std::string& cwd, const std::vector<std::string>& args, const std::string& input) {
  int in[2], out[2], err[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) return {};
  // The input is in the pipe before the child starts (it fits): a run that
  // reads no key may be over before a write after the fork, which would then
  // end the test with SIGPIPE.
  if (!input.empty() && ::write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
      if (fd > 2) ::close(fd);  // a pipe end on a standard number is in place already
    }
    Exec(cwd, args);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  ::close(in[1]);
  Outcome o;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  Drain({{out[0], &o.out}, {err[0], &o.err}}, deadline);
  o.code = Reap(pid, deadline);
  return o;
}

// On a pseudo-terminal; `keys` are typed once the program shows something.
Outcome RunOnTerminal(const std::string& cwd, const std::vector<std::string>& args, const std::string& keys) {
  int master = -1;
  winsize size{25, 80, 0, 0};
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) return {};
  if (pid == 0) Exec(cwd, args);
  Outcome o;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Wait for the first output (the box), then type.
  while (o.out.empty() && std::chrono::steady_clock::now() < deadline) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 100) > 0) {
      char buffer[4096];
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      o.out.append(buffer, static_cast<size_t>(n));
    }
  }
  ::usleep(200000);
  if (!keys.empty() && ::write(master, keys.data(), keys.size()) < 0) {}
  Drain({{master, &o.out}}, deadline);  // EIO once the program has ended
  o.code = Reap(pid, deadline);
  return o;
}

// The terminal output without its control sequences.
std::string Visible(const std::string& screen) {
  std::string text;
  for (size_t i = 0; i < screen.size(); ++i) {
    if (screen[i] == '\x1b') {
      if (i + 1 < screen.size() && screen[i + 1] == '[') {
        i += 2;
        while (i < screen.size() && !(screen[i] >= '@' && screen[i] <= '~')) ++i;
      } else {
        ++i;
      }
    } else {
      text += screen[i];
    }
  }
  return text;
}

ModuleBuilder Valid() {
  ModuleBuilder m;
  m.Tracks(2);
  m.AddPattern(16).Note(1, 0, 1, 49);
  m.AddSample(Sample::Sine8(100, 20.0).Loop(0, 100));
  return m;
}

class DamagedModuleTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(temp.made()); }

  void ExpectNoWav() {
    for (const auto& entry : fs::directory_iterator(root))
      EXPECT_NE(entry.path().extension(), ".WAV") << entry.path();
  }

  kmx2::testing::TempFolder temp{kmx2::testing::TempFolder::kStay};
  std::string root = temp.path().string();
};

struct DamageCase {
  const char* name;
  ModuleBuilder module;
  std::string message;  // title + " " + text
};

std::vector<DamageCase> Cases() {
  ModuleBuilder riff = Valid();
  ModuleBuilder tracks = Valid();
  ModuleBuilder compressed = Valid();
  compressed.AddSample(Sample::Eight({1, 2}).Flags(0x04));
  return {
      {"wrong magic", riff.Magic("RIFF"), "Fehler: Fehler in DDMF: DDMF --> RIFF"},
      {"33 tracks", tracks.Tracks(33), "Fehler: Fehler in DDMF: PATT --> 33 tracks"},
      {"compressed sample", compressed,
       "Problem: Komprimierte Samples k\xC3\xB6nnen nicht verwertet werden!"},
  };
}

// Standard error carries the text in UTF-8; so does the terminal.
TEST_F(DamagedModuleTest, BatchModeWritesTheReasonToStandardError) {
  for (const DamageCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    c.module.Save(root + "/BAD.DMF");
    const Outcome o = RunPlain(root, {"/BATCH", "BAD.DMF"}, "");
    EXPECT_EQ(o.code, 1);
    EXPECT_NE(o.err.find(c.message + "\n"), std::string::npos) << o.err;
    EXPECT_GT(o.err.find("KMX2 abgebrochen.\n"), o.err.find(c.message + "\n")) << "the end line after its reason";
    EXPECT_EQ(o.err.find("KMX2 abgebrochen.\n"), o.err.size() - 18) << o.err;
    EXPECT_TRUE(o.out.empty()) << o.out;
    ExpectNoWav();
  }
}

TEST_F(DamagedModuleTest, InteractiveWithoutATerminalWritesTheBoxToStandardError) {
  for (const DamageCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    c.module.Save(root + "/BAD.DMF");
    const Outcome o = RunPlain(root, {"BAD.DMF"}, "\r");
    EXPECT_EQ(o.code, 1);
    EXPECT_NE(o.err.find(c.message + "\n"), std::string::npos) << o.err;
    EXPECT_GT(o.err.find("KMX2 abgebrochen."), o.err.find(c.message + "\n")) << o.err;
    ExpectNoWav();
  }
}

TEST_F(DamagedModuleTest, InteractiveOnATerminalShowsTheBoxUntilAKey) {
  const DamageCase c = Cases()[0];
  c.module.Save(root + "/BAD.DMF");
  const Outcome o = RunOnTerminal(root, {"BAD.DMF"}, "\r");
  EXPECT_EQ(o.code, 1);
  const std::string shown = Visible(o.out);
  EXPECT_NE(shown.find("Fehler in DDMF: DDMF --> RIFF"), std::string::npos) << shown;
  EXPECT_NE(shown.find("KMX2 abgebrochen."), std::string::npos) << shown;
  EXPECT_LT(shown.find("Fehler in DDMF"), shown.rfind("KMX2 abgebrochen."));
  ExpectNoWav();
}

TEST_F(DamagedModuleTest, AnUnknownVersionIsAskedAboutAndEscRefuses) {
  Valid().Version(7).Save(root + "/OLD.DMF");
  const Outcome o = RunPlain(root, {"OLD.DMF"}, "\x1b");
  EXPECT_EQ(o.code, 1);
  EXPECT_NE(o.err.find("Unbekannte DDMF-Version! Trotzdem fortfahren?"), std::string::npos) << o.err;
  EXPECT_GT(o.err.find("KMX2 abgebrochen."), o.err.find("Trotzdem fortfahren?")) << o.err;
  ExpectNoWav();
}

}  // namespace
}  // namespace kmx2
