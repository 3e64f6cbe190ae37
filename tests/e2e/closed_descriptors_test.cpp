// The real binary started with standard input, output or error closed, as a
// launcher or a careless script may do. A file the program opens must never
// take the place of a missing standard descriptor: keys would be read from
// the module, and progress or menu lines written into the WAV file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e/process.h"
#include "support/module_builder.h"

namespace kmx2::e2e {
namespace {

using kmx2::testing::ModuleBuilder;
using kmx2::testing::Sample;

// Larger than the module window, so reading keys from the module's handle
// would find bytes; its sample points are Esc and "1" (a menu and its choice
// to write a state file).
ModuleBuilder EscapeFilledSong() {
  ModuleBuilder m;
  m.Tracks(1);
  m.AddSample(Sample::Generated8(70000, [](int32_t i) { return i % 2 == 0 ? 27 : 49; }).Loop(0, 70000));
  auto& p = m.AddPattern(16);
  p.Note(1, 0, 1, 49);
  m.Orders({0, 0, 0, 0});
  return m;
}

// Runs kmx2 in `cwd` with the descriptors in `closed` closed and, when
// standard input stays open, `input` on it. Returns the exit code.
int RunWithClosed(const std::vector<std::string>& args, const fs::path& cwd, const std::vector<int>& closed,
                  const std::string& input = "") {
  int in[2];
  if (pipe(in) != 0) return -1;
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (in[0] != 0) {  // the test's own standard input may be closed too
      dup2(in[0], 0);
      close(in[0]);
    }
    close(in[1]);
    const int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, 1);
    dup2(devNull, 2);
    if (devNull > 2) close(devNull);
    for (int fd : closed) close(fd);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    std::string binary = KMX2_BINARY;
    std::vector<char*> argv{binary.data()};
    std::vector<std::string> copies(args);
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  close(in[0]);
  if (!input.empty() && write(in[1], input.data(), input.size()) < 0) {
    // The child may be gone already; its exit code tells.
  }
  close(in[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ClosedDescriptors, ARenderWithAStandardDescriptorClosedWritesTheSameFile) {
  TempFolder folder;
  EscapeFilledSong().Save(folder.path() / "SONG.DMF");
  const Outcome reference = RunKmx2({"/BATCH", "SONG", "REF"}, folder.path());
  ASSERT_EQ(reference.exitCode, 0) << reference.err;
  const std::string expected = ReadFile(folder.path() / "REF.WAV");
  ASSERT_GT(expected.size(), 44u);

  struct Case {
    const char* name;
    std::vector<int> closed;
    std::string input;  // Esc and "3": the menu opens and its choices are written out
  };
  for (const Case& c : {Case{"standard input closed", {0}, ""},
                        Case{"standard output and error closed", {1, 2}, "\x1b"
                                                                         "3"},
                        Case{"all three closed", {0, 1, 2}, ""}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RunWithClosed({"/BATCH", "SONG", "OUT"}, folder.path(), c.closed, c.input), 0);
    EXPECT_TRUE(ReadFile(folder.path() / "OUT.WAV") == expected) << "the file equals the plain batch render";
    EXPECT_FALSE(fs::exists(folder.path() / "SONG.KMX")) << "no key was read from a file";
    fs::remove(folder.path() / "OUT.WAV");
    fs::remove(folder.path() / "SONG.KMX");
  }
}

}  // namespace
}  // namespace kmx2::e2e
