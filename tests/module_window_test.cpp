#include "module/module_window.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/program_exit.h"
#include "support/temp_folder.h"

namespace kmx2 {
namespace {

namespace fs = std::filesystem;

// A second window of its own buffer, as for a file too large to copy.
constexpr int32_t kNoCopy = -1;

uint8_t ByteAt(int32_t pos) { return static_cast<uint8_t>((pos * 7 + pos / 251) % 253); }

class ModuleWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(temp.made()); }

  // A file whose byte i is ByteAt(i), opened in `window`.
  void OpenFileOf(int32_t size, ModuleWindow& w) {
    const std::string path = root + "/DATA.DMF";
    std::vector<char> bytes(static_cast<size_t>(size));
    for (int32_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(ByteAt(i));
    std::ofstream(path, std::ios::binary).write(bytes.data(), size);
    w.Open(path);
  }

  void ExpectWindow(const ModuleWindow& w, int32_t start, int32_t end, const char* step) {
    EXPECT_EQ(w.windowStart(), start) << step;
    EXPECT_EQ(w.windowEnd(), end) << step;
  }

  kmx2::testing::TempFolder temp{kmx2::testing::TempFolder::kStay};
  std::string root = temp.path().string();
  ModuleWindow window;
};

TEST_F(ModuleWindowTest, FirstReadRefillsEvenAtPositionZero) {
  ExpectWindow(window, 0, -1, "before opening");
  OpenFileOf(100000, window);
  ExpectWindow(window, 0, -1, "opened");
  EXPECT_EQ(window.fileSize(), 100000);
  EXPECT_EQ(window.ReadByte(0), ByteAt(0));
  ExpectWindow(window, 0, 32767, "read at 0");

  ModuleWindow small;
  OpenFileOf(300, small);
  EXPECT_EQ(small.ReadByte(0), ByteAt(0));
  ExpectWindow(small, 0, 299, "read at 0 of 300 bytes");
}

TEST_F(ModuleWindowTest, PlacesForwardAndBackwardByTheDirectionOfTheJump) {
  OpenFileOf(100000, window);
  struct Step {
    const char* name;
    int32_t pos;
    int32_t start, end;
  };
  const Step steps[] = {
      {"forward jump to 50000", 50000, 49984, 82751},
      {"small step back is a hit", 49990, 49984, 82751},
      {"backward jump to 40000", 40000, 23617, 56384},
      {"hit at windowEnd - 1", 56383, 23617, 56384},
      {"windowEnd itself is no hit", 56384, 56368, 89135},
      {"back to the start clips at 0", 10, 0, 16394},
      {"forward near the end clips at the file", 99000, 98984, 99999},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(window.ReadByte(s.pos), ByteAt(s.pos)) << s.name;
    ExpectWindow(window, s.start, s.end, s.name);
  }
}

TEST_F(ModuleWindowTest, ReadAtWindowEndMovesForward) {
  OpenFileOf(100000, window);
  window.ReadByte(50000);
  EXPECT_EQ(window.ReadByte(82751), ByteAt(82751));
  ExpectWindow(window, 82735, 99999, "read at windowEnd");
}

TEST_F(ModuleWindowTest, WordReadsAtTheWindowsEdge) {
  OpenFileOf(100000, window);
  window.ReadByte(50000);
  const uint16_t expected = static_cast<uint16_t>(ByteAt(82750) | (ByteAt(82751) << 8));
  EXPECT_EQ(window.ReadWord(82750), expected);
  ExpectWindow(window, 49984, 82751, "word at windowEnd - 1 is a hit");
  EXPECT_EQ(window.ReadWord(82751), static_cast<uint16_t>(ByteAt(82751) | (ByteAt(82752) << 8)));
  ExpectWindow(window, 82735, 99999, "word at windowEnd refills first");
}

TEST_F(ModuleWindowTest, TheLastByteRefillsEveryTime) {
  OpenFileOf(1000, window);
  for (int i = 0; i < 3; ++i) {
    window.ReadByte(500);  // somewhere else in between
    EXPECT_EQ(window.ReadByte(999), ByteAt(999));
    ExpectWindow(window, 983, 999, "read at the last byte");
  }
  // The high byte of a word at the last byte lies beyond the file.
  EXPECT_EQ(window.ReadWord(999), ByteAt(999));
}

TEST_F(ModuleWindowTest, ReadsOutsideTheFileGiveZero) {
  OpenFileOf(1000, window);
  EXPECT_EQ(window.ReadByte(1000), 0);
  ExpectWindow(window, 984, 999, "just past the end");
  EXPECT_EQ(window.ReadByte(5000), 0);
  ExpectWindow(window, 4984, 999, "far past the end: an empty window");
  EXPECT_EQ(window.ReadByte(5000), 0);  // refills again, still 0
  EXPECT_EQ(window.ReadWord(5000), 0);
  EXPECT_EQ(window.ReadByte(INT32_MAX), 0);
  EXPECT_EQ(window.ReadWord(INT32_MAX), 0);
  EXPECT_EQ(window.ReadByte(-1), 0);
  EXPECT_EQ(window.ReadWord(INT32_MIN), 0);
  // And the window still works afterwards.
  EXPECT_EQ(window.ReadWord(10), static_cast<uint16_t>(ByteAt(10) | (ByteAt(11) << 8)));
}

TEST_F(ModuleWindowTest, AOneByteFileIsRead) {
  OpenFileOf(1, window);
  EXPECT_EQ(window.ReadByte(0), ByteAt(0));
  EXPECT_EQ(window.ReadWord(0), ByteAt(0));
}

TEST_F(ModuleWindowTest, ASecondWindowMovesIndependently) {
  OpenFileOf(100000, window);
  ModuleWindow second;
  second.OpenSameFile(window, kNoCopy);
  EXPECT_EQ(second.fileSize(), 100000);
  EXPECT_EQ(window.ReadByte(70000), ByteAt(70000));
  EXPECT_EQ(second.ReadByte(100), ByteAt(100));
  EXPECT_EQ(window.ReadByte(70001), ByteAt(70001));
  ExpectWindow(window, 69984, 99999, "first");
  ExpectWindow(second, 84, 32851, "second");
  window.Close();
  EXPECT_EQ(second.ReadByte(90000), ByteAt(90000));  // its own handle
}

TEST_F(ModuleWindowTest, ASecondWindowKeepsTheFilesLastByte) {
  // The module's window refills at every read of the last byte; a second
  // window reads it from its buffer, with the same bytes.
  OpenFileOf(1000, window);
  ModuleWindow second;
  second.OpenSameFile(window, kNoCopy);
  for (ModuleWindow* w : {&window, &second}) {
    EXPECT_EQ(w->ReadByte(999), ByteAt(999));
    ExpectWindow(*w, 983, 999, "last byte");
    EXPECT_EQ(w->ReadByte(990), ByteAt(990));
  }
  EXPECT_EQ(window.ReadByte(999), ByteAt(999));
  EXPECT_EQ(window.ReadWord(999), ByteAt(999));  // the high byte lies beyond the file
  ExpectWindow(window, 983, 999, "refilled in place");
  EXPECT_EQ(second.ReadByte(999), ByteAt(999));
  EXPECT_EQ(second.ReadWord(999), ByteAt(999));
  EXPECT_EQ(second.ReadWord(998), static_cast<uint16_t>(ByteAt(998) | (ByteAt(999) << 8)));
  ExpectWindow(second, 983, 999, "kept");
  EXPECT_EQ(second.ReadByte(10), ByteAt(10));  // elsewhere it moves as before
  ExpectWindow(second, 0, 999, "moved back");
}

TEST_F(ModuleWindowTest, ACopiedSecondWindowReadsWhatTheModulesWindowReads) {
  // Sizes around the pieces the copy is loaded in (16 KB), read in an order
  // that loads them out of turn; the last one larger than the copy may load,
  // the rest read through the window's own buffer.
  constexpr int32_t kPastTheBudget = ModuleWindow::kSharedCopyBudget + 50000;
  for (const int32_t size : {0, 1, 2, 1000, 16384, 16385, 100000, kPastTheBudget}) {
    OpenFileOf(size, window);
    ModuleWindow second;
    second.OpenSameFile(window);
    ASSERT_TRUE(second.IsOpen());
    EXPECT_EQ(second.fileSize(), size);
    const int32_t positions[] = {INT32_MIN, -2, -1, size / 2, 0, 1, 16383, 16384, 16385, 49151, 32767, 32768, 32766,
                                 size - 2, size - 1, size, size + 1, size + 70000, INT32_MAX - 1, INT32_MAX};
    for (const int32_t pos : positions) {
      EXPECT_EQ(second.ReadByte(pos), window.ReadByte(pos)) << "byte at " << pos << " of " << size;
      EXPECT_EQ(second.ReadWord(pos), window.ReadWord(pos)) << "word at " << pos << " of " << size;
    }
    // Every piece read (forward, then back), the whole file lies in the
    // buffer, and nothing beyond it.
    for (int32_t pos = 0; pos < size; pos += 4096) EXPECT_EQ(second.ReadByte(pos), ByteAt(pos)) << pos;
    for (int32_t pos = size - 1; pos >= 0; pos -= 5000) {
      EXPECT_EQ(second.ReadWord(pos), window.ReadWord(pos)) << pos;
    }
    EXPECT_EQ(second.ReadWord(size - 1), window.ReadWord(size - 1));
    if (size > 0 && size <= ModuleWindow::kSharedCopyBudget) {
      const uint8_t* all = second.LoadedBytes(0, size);
      ASSERT_NE(all, nullptr) << size;
      EXPECT_EQ(all[size - 1], ByteAt(size - 1));
    }
    EXPECT_EQ(second.LoadedBytes(0, int64_t{size} + 1), nullptr) << size;
    EXPECT_EQ(second.LoadedBytes(-1, 2), nullptr) << size;
    window.Close();
  }
}

TEST_F(ModuleWindowTest, TheCopyIsReadOnceAndOutlivesTheModulesWindow) {
  OpenFileOf(1000, window);
  ModuleWindow first;
  first.OpenSameFile(window);
  EXPECT_EQ(first.ReadByte(5), ByteAt(5));
  // The file changed after the first window read it: a later second window
  // reads the same copy (each piece is read once), not the new bytes.
  {
    std::ofstream(root + "/DATA.DMF", std::ios::binary | std::ios::in) << "XX";
  }
  ModuleWindow later;
  later.OpenSameFile(window);
  EXPECT_EQ(later.ReadByte(0), ByteAt(0));
  window.Close();
  EXPECT_EQ(first.ReadByte(999), ByteAt(999));
  EXPECT_EQ(later.ReadWord(998), static_cast<uint16_t>(ByteAt(998) | (ByteAt(999) << 8)));
  // Closed, it is empty; opened again, it reads the file as it is now.
  first.Close();
  EXPECT_FALSE(first.IsOpen());
  window.Open(root + "/DATA.DMF");
  first.OpenSameFile(window);
  EXPECT_EQ(first.ReadByte(0), 'X');
}

// Every window reads the file the module's window opened, whatever its name
// names by then: another file renamed over it (as editors save), or nothing.
TEST_F(ModuleWindowTest, SecondWindowsReadTheOpenedFileNotItsName) {
  for (const bool replaced : {true, false}) {
    for (const int32_t largestFile : {kNoCopy, ModuleWindow::kLargestSharedFile}) {
      SCOPED_TRACE(std::string(replaced ? "renamed over" : "deleted") + (largestFile == kNoCopy ? ", own buffer" : ", copy"));
      OpenFileOf(100000, window);
      if (replaced) {
        std::ofstream(root + "/OTHER.DMF", std::ios::binary) << std::string(100000, 'Z');
        fs::rename(root + "/OTHER.DMF", root + "/DATA.DMF");
      } else {
        fs::remove(root + "/DATA.DMF");
      }
      ModuleWindow second;
      second.OpenSameFile(window, largestFile);
      for (const int32_t pos : {0, 50000, 99999}) EXPECT_EQ(second.ReadByte(pos), ByteAt(pos)) << pos;
      EXPECT_EQ(window.ReadByte(70000), ByteAt(70000));
      window.Close();
    }
  }
}

TEST_F(ModuleWindowTest, AMissingFileIsARuntimeError) {
  try {
    window.Open(root + "/NOTHERE.DMF");
    FAIL() << "opened a missing file";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.code, ENOENT);
    EXPECT_NE(e.report.find("OpenModuleWindow"), std::string::npos) << e.report;
  }
}

}  // namespace
}  // namespace kmx2
