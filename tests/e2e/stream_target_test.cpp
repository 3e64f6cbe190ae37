// A target that standard output writes into (kmx2 /BATCH song out.wav >
// out.wav, or a name linked to /dev/stdout) is refused at the start, as the
// module itself is: the samples and the program's lines would overwrite
// each other.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "e2e/process.h"
#include "e2e/signal_run.h"

namespace kmx2::e2e {
namespace {

struct StreamTarget {
  const char* name;
  const char* target;
  const char* link;  // the target is a symbolic link to this ("" for none)
};

TEST(Kmx2StreamTarget, IsRefusedAtTheStart) {
  const StreamTarget cases[] = {
      {"standard output redirected into the target", "out.wav", ""},
      {"a link to /dev/stdout", "link.wav", "/dev/stdout"},
  };
  for (const StreamTarget& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    LongSong(4).Save(folder.path() / "SONG.DMF");
    if (*c.link != '\0') fs::create_symlink(c.link, folder.path() / c.target);
    const std::string command = "cd '" + folder.path().string() + "' && LC_ALL=C '" KMX2_BINARY "' /BATCH SONG.DMF " +
                                c.target + " > out.wav 2> err.txt";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(ReadFile(folder.path() / "err.txt").find("Error: File \"" + std::string(c.target) +
                                                       "\" is the program's standard output!"),
              std::string::npos)
        << ReadFile(folder.path() / "err.txt");
    EXPECT_EQ(ReadFile(folder.path() / "out.wav").find("RIFF"), std::string::npos) << "samples in the output";
  }
}

}  // namespace
}  // namespace kmx2::e2e
