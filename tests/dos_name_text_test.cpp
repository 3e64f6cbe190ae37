#include "common/dos_name_text.h"

#include <gtest/gtest.h>

#include <string>

namespace kmx2 {
namespace {

TEST(DosNameText, SplitAndComplete) {
  struct Case {
    const char* name;
    const char* input;
    const char* directory;
    const char* base;
    const char* extension;
    const char* full;  // with ".DMF" as the default
  };
  const Case cases[] = {
      {"bare name gets the default", "SONG", "", "SONG", "", "SONG.DMF"},
      {"full name unchanged", "C:\\MODS\\SONG.DMF", "C:\\MODS\\", "SONG", ".DMF", "C:\\MODS\\SONG.DMF"},
      {"long base cut to 8", "C:\\MODS\\LONGSONGNAME.DMF", "C:\\MODS\\", "LONGSONG", ".DMF",
       "C:\\MODS\\LONGSONG.DMF"},
      {"own extension kept", "SONG.MOD", "", "SONG", ".MOD", "SONG.MOD"},
      {"extension cut to 4 with the dot", "SONG.WAVE", "", "SONG", ".WAV", "SONG.WAV"},
      {"the first dot starts the extension", "A.B.C", "", "A", ".B.C", "A.B.C"},
      {"a lone dot is an extension", "SONG.", "", "SONG", ".", "SONG."},
      {"drive only", "D:OUT", "D:", "OUT", "", "D:OUT.DMF"},
      {"slash separates on this host", "mods/sub\\x/SONG", "mods/sub\\x/", "SONG", "", "mods/sub\\x/SONG.DMF"},
      {"a dot in the directory is not an extension", "..\\OLD.DIR\\SONG", "..\\OLD.DIR\\", "SONG", "",
       "..\\OLD.DIR\\SONG.DMF"},
      {"empty base", "C:\\MODS\\.KMX", "C:\\MODS\\", "", ".KMX", "C:\\MODS\\.KMX"},
      {"directory only", "C:\\MODS\\", "C:\\MODS\\", "", "", "C:\\MODS\\.DMF"},
      {"empty", "", "", "", "", ".DMF"},
  };
  for (const Case& c : cases) {
    const NameParts p = SplitName(c.input);
    EXPECT_EQ(p.directory, c.directory) << c.name;
    EXPECT_EQ(p.base, c.base) << c.name;
    EXPECT_EQ(p.extension, c.extension) << c.name;
    EXPECT_EQ(FullName(p, ".DMF"), c.full) << c.name;
  }
}

TEST(DosNameText, OverLongPartsAreCut) {
  // A directory part of 100 characters keeps its first 67; the whole name then
  // has at most 67 + 8 + 4 = 79.
  const std::string directory = std::string(99, 'D') + "\\";
  const NameParts p = SplitName(directory + "VERYLONGNAME.EXTENSION");
  EXPECT_EQ(p.directory, std::string(67, 'D'));
  EXPECT_EQ(p.base, "VERYLONG");
  EXPECT_EQ(p.extension, ".EXT");
  const std::string full = FullName(p, ".WAV");
  EXPECT_EQ(full.size(), kMaxNameLength);
  EXPECT_EQ(full, std::string(67, 'D') + "VERYLONG.EXT");
}

TEST(DosNameText, UpperCaseTouchesOnlyAsciiLetters) {
  EXPECT_EQ(UpperCase("c:\\mods\\song-1_x.dmf"), "C:\\MODS\\SONG-1_X.DMF");
  EXPECT_EQ(UpperCase("\x84\x94\x81 az{}@["), "\x84\x94\x81 AZ{}@[");  // cp437 umlauts stay
}

}  // namespace
}  // namespace kmx2
