/*
 * Drives DosFile through real files in a temporary folder and checks both the bytes and the
 * errors. The fixture joins names with a backslash, so an open also depends on DOS-style names
 * being turned into host paths. A handle is opened, used and closed in that order, while ErrorOf
 * turns a thrown ProgramExit into a value whose code and report the tests compare.
 */
#include "platform/dos_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "common/program_exit.h"
#include "support/temp_folder.h"

namespace kmx2 {
namespace {

namespace fs = std::filesystem;

class DosFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(temp.made()); }
  std::string Dos(const std::string& tail) const { return root + "\\" + tail; }

  // root is initialised from temp.path(), and members are built in declaration order, so temp has
  // to stay above root.
  kmx2::testing::TempFolder temp{kmx2::testing::TempFolder::kStay};
  std::string root = temp.path().string();
};

// Yields code 0 with an empty report when nothing is thrown, so an operation that wrongly succeeds
// shows up as a mismatch with the expected code.
ProgramExit ErrorOf(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const ProgramExit& e) {
    return e;
  }
  return ProgramExit{0, ""};
}

TEST_F(DosFileTest, CreateWriteSeekReadBack) {
  DosFile f;
  f.Open(Dos("OUT.WAV"), DosFile::Mode::kCreate, "Create");
  ASSERT_TRUE(f.IsOpen());
  f.Write("RIFFdata", 8, "Write");
  EXPECT_EQ(f.Position("Pos"), 8);
  EXPECT_EQ(f.Size("Size"), 8);
  // Offset 4 skips "RIFF", so the four bytes read next are "data".
  f.Seek(4, "Seek");
  char buf[4];
  f.Read(buf, 4, "Read");
  EXPECT_EQ(std::string(buf, 4), "data");
  f.Truncate(4, "Truncate");
  EXPECT_EQ(f.Size("Size"), 4);
  f.Close("Close");
  EXPECT_FALSE(f.IsOpen());
  EXPECT_TRUE(fs::exists(root + "/OUT.WAV"));

  // Reopening an existing file for reading and writing keeps its bytes.
  f.Open(Dos("out.wav"), DosFile::Mode::kReadWrite, "Open");
  EXPECT_EQ(f.Size("Size"), 4);
  // Creating over it cuts it to length 0.
  f.Open(Dos("OUT.WAV"), DosFile::Mode::kCreate, "Create");
  EXPECT_EQ(f.Size("Size"), 0);
}

TEST_F(DosFileTest, FailuresAreRuntimeErrorsWithErrnoAndTheOperation) {
  DosFile f;
  ProgramExit e = ErrorOf([&] { f.Open(Dos("MISSING.DMF"), DosFile::Mode::kRead, "OpenModule"); });
  EXPECT_EQ(e.code, ENOENT);
  EXPECT_EQ(e.report, "Runtime error 2 at OpenModule: \"" + Dos("MISSING.DMF") + "\": No such file or directory.");

  e = ErrorOf([&] { f.Open("D:\\OUT.WAV", DosFile::Mode::kCreate, "CreateWav"); });
  EXPECT_EQ(e.code, ENOENT);
  e = ErrorOf([&] { f.Open(Dos("NODIR\\OUT.WAV"), DosFile::Mode::kCreate, "CreateWav"); });
  EXPECT_EQ(e.code, ENOENT);

  // Four bytes on disk against eight asked for: a short read sets no errno, so it carries code 100
  // and its own text.
  std::ofstream(root + "/short.dmf") << "DDMF";
  f.Open(Dos("SHORT.DMF"), DosFile::Mode::kRead, "Open");
  char buf[8];
  e = ErrorOf([&] { f.Read(buf, 8, "ReadModuleByte"); });
  EXPECT_EQ(e.code, 100);
  EXPECT_EQ(e.report, "Runtime error 100 at ReadModuleByte: \"" + Dos("SHORT.DMF") + "\": the file ended early.");
  e = ErrorOf([&] { f.Write("x", 1, "WriteBlock"); });  // opened for reading only
  EXPECT_EQ(e.code, EBADF);
  e = ErrorOf([&] { f.Seek(-1, "Seek"); });
  EXPECT_EQ(e.code, EINVAL);
  f.Close("Close");
  e = ErrorOf([&] { f.Close("CloseTwice"); });
  EXPECT_EQ(e.code, EBADF);
}

TEST_F(DosFileTest, MovedFromFileIsClosedAndTheHandleTravels) {
  DosFile a;
  a.Open(Dos("A.BIN"), DosFile::Mode::kCreate, "Create");
  DosFile b(std::move(a));
  EXPECT_FALSE(a.IsOpen());
  EXPECT_TRUE(b.IsOpen());
  b.Write("ab", 2, "Write");
  EXPECT_EQ(b.Size("Size"), 2);
}

TEST(DosFileFull, AFullDiskIsTheHostsError) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  DosFile f;
  // Opening /dev/full works and writing to it fails with ENOSPC, so the error has to surface in
  // Write itself, under the name WriteBlock.
  f.Open("/dev/full", DosFile::Mode::kReadWrite, "Open");
  const ProgramExit e = ErrorOf([&] { f.Write("x", 1, "WriteBlock"); });
  EXPECT_EQ(e.code, ENOSPC);
  EXPECT_EQ(e.report, "Runtime error 28 at WriteBlock: \"/dev/full\": No space left on device.");
}

}  // namespace
}  // namespace kmx2
