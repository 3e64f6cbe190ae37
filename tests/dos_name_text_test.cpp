/*
 * Checks pure text handling of file names, without touching the disk. SplitName cuts a name into
 * directory, base and extension, and FullName joins the parts again, adding a default extension
 * where the name has none. UpperCase is checked on its own, with bytes outside ASCII as the
 * critical input.
 */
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
    const char* full;  // with ".dmf" as the default
  };
  const Case cases[] = {
      {"bare lower-case name gets the default in lower case", "song", "", "song", "", "song.dmf"},
      {"an upper-case name gets it in upper case", "SONG", "", "SONG", "", "SONG.DMF"},
      {"mixed case is not all upper case", "Song", "", "Song", "", "Song.dmf"},
      {"no letters: lower case", "2024-01", "", "2024-01", "", "2024-01.dmf"},
      {"letters beyond a..z do not count", "M\x81SIK 2", "", "M\x81SIK 2", "", "M\x81SIK 2.DMF"},
      {"full name unchanged", "C:\\MODS\\SONG.DMF", "C:\\MODS\\", "SONG", ".DMF", "C:\\MODS\\SONG.DMF"},
      {"long names with blanks kept whole", "mods/acidfunk live at the rex.dmf", "mods/", "acidfunk live at the rex",
       ".dmf", "mods/acidfunk live at the rex.dmf"},
      {"own extension kept as typed", "song.MOD", "", "song", ".MOD", "song.MOD"},
      {"the last dot starts the extension", "take 1.2", "", "take 1", ".2", "take 1.2"},
      {"a lone dot is an extension", "SONG.", "", "SONG", ".", "SONG."},
      {"drive only", "D:OUT", "D:", "OUT", "", "D:OUT.DMF"},
      {"a colon later in the name is part of it", "live: part 1", "", "live: part 1", "", "live: part 1.dmf"},
      {"slash separates on this host", "mods/sub\\x/SONG", "mods/sub\\x/", "SONG", "", "mods/sub\\x/SONG.DMF"},
      {"a dot in the directory is not an extension", "../old.dir/song", "../old.dir/", "song", "",
       "../old.dir/song.dmf"},
      {"empty base", "C:\\MODS\\.KMX", "C:\\MODS\\", "", ".KMX", "C:\\MODS\\.KMX"},
      {"directory only", "mods/", "mods/", "", "", "mods/.dmf"},
      {"empty", "", "", "", "", ".dmf"},
  };
  for (const Case& c : cases) {
    const NameParts p = SplitName(c.input);
    EXPECT_EQ(p.directory, c.directory) << c.name;
    EXPECT_EQ(p.base, c.base) << c.name;
    EXPECT_EQ(p.extension, c.extension) << c.name;
    // A lone "." already counts as an extension, so "SONG." comes back unchanged instead of
    // gaining the default.
    EXPECT_EQ(FullName(p, ".dmf"), c.full) << c.name;
  }
}

TEST(DosNameText, NothingIsCut) {
  // The directory is 200 characters long with its slash, and base and extension exceed the 8.3
  // form, so a fixed-size buffer would show here.
  const std::string directory = std::string(199, 'd') + "/";
  const NameParts p = SplitName(directory + "a very long song name.extension");
  EXPECT_EQ(p.directory, directory);
  EXPECT_EQ(p.base, "a very long song name");
  EXPECT_EQ(p.extension, ".extension");
  EXPECT_EQ(FullName(p, ".wav"), directory + "a very long song name.extension");
}

TEST(DosNameText, UpperCaseTouchesOnlyAsciiLetters) {
  EXPECT_EQ(UpperCase("c:\\mods\\song-1_x.dmf"), "C:\\MODS\\SONG-1_X.DMF");
  // "{" follows "z" in ASCII, while "@" and "[" enclose "A" to "Z", so an off-by-one in the range
  // check would alter one of them.
  EXPECT_EQ(UpperCase("\x84\x94\x81 az{}@["), "\x84\x94\x81 AZ{}@[");  // cp437 umlauts stay
}

}  // namespace
}  // namespace kmx2
