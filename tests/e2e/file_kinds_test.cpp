// Files that are no DMF module, named on the command line: each is refused
// with what it is and why (exit code 1), and no file is made or changed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/process.h"

namespace kmx2::e2e {
namespace {

// The stream is a temporary, closed at the end of the statement, so the bytes are on disk before a
// run starts. An existing file is replaced, and NUL bytes are kept because the string carries its
// length.
void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(Kmx2FileKinds, EachIsRefusedByWhatItIs) {
  struct Case {
    const char* what;
    const char* name;     // made in the folder
    std::string content;  // "/" makes a folder
    const char* typed;
    std::vector<const char*> said;  // on standard error, under a German locale
  };
  // 404 bytes with no ID3 tag in front, so the refusal has to come from the frame bytes
  // themselves, not from the tag as in the first case.
  const std::string mp3Frame = std::string("\xFF\xFB\x90\x64", 4) + std::string(400, '\x55');
  // Contents with NUL bytes give their length: without the 10, the ID3 header would end at its
  // first NUL, after 4 bytes.
  const Case cases[] = {
      {"MP3 with a tag", "take.mp3", std::string("ID3\x03\0\0\0\0\0\0", 10) + std::string(400, 'x'), "take.mp3",
       {"Fehler: Fehler in DDMF: DDMF --> ID3\\x03", "\"take.mp3\" appears to be an MP3 file (ID3 tag)"}},
      {"MP3 frames", "raw.mp3", mp3Frame, "raw.mp3", {"appears to be an MP3 file (MPEG audio frame)"}},
      {"Ogg", "song.ogg", std::string("OggS\0\x02", 6) + std::string(100, '\0'), "song.ogg", {"appears to be an Ogg file"}},
      {"FLAC", "song.flac", std::string("fLaC\0\0\0\x22", 8) + std::string(100, '\0'), "song.flac",
       {"appears to be a FLAC file"}},
      {"text", "notes.txt", "# KMX2 notes\nrender all of them\n", "notes.txt",
       {"Fehler in DDMF: DDMF --> # KM", "\"notes.txt\" appears to be a text file"}},
      {"empty", "empty.dmf", "", "empty.dmf", {"Error: Datei \"empty.dmf\" ist leer: kein DMF-Modul!"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each case keeps one case's file out of the next one's listing.
    TempFolder folder;
    if (c.content == "/") {
      fs::create_directory(folder.path() / c.name);
    } else {
      WriteBytes(folder.path() / c.name, c.content);
    }
    // Taken after the input is made, so any name the run adds or removes shows up as a difference.
    const std::vector<std::string> before = folder.Entries();
    const Outcome o = RunKmx2({"/BATCH", c.typed}, folder.path());
    EXPECT_EQ(o.exitCode, 1) << o.err;
    for (const char* text : c.said) EXPECT_NE(o.err.find(text), std::string::npos) << text << "\n" << o.err;
    // A refusal must not come out as a runtime error, the form a failing file call takes.
    EXPECT_EQ(o.err.find("Runtime error"), std::string::npos) << o.err;
    EXPECT_EQ(folder.Entries(), before) << "nothing made";
  }
}

TEST(Kmx2FileKinds, AFileWithoutPermissionToReadIsNamedSo) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  TempFolder folder;
  WriteBytes(folder.path() / "locked.dmf", "DDMF");
  ::chmod((folder.path() / "locked.dmf").c_str(), 0);
  // Typed without its extension: the message must still name "locked.dmf", so the file counts as
  // found but unreadable, not as missing.
  const Outcome o = RunKmx2({"/BATCH", "locked"}, folder.path());
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_NE(o.err.find("Datei \"locked.dmf\" kann nicht gelesen werden: keine Berechtigung!"), std::string::npos)
      << o.err;
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{"locked.dmf"});
}

TEST(Kmx2FileKinds, ANameIsTriedAsTypedFirstThenWithTheExtension) {
  // Empty files serve as probes: the refusal quotes the file that was picked, so the order of the
  // lookup can be read from the message without a render.
  TempFolder folder;
  WriteBytes(folder.path() / "noext", "");  // found as typed: refused as empty, not "not found"
  const Outcome asTyped = RunKmx2({"/BATCH", "noext"}, folder.path());
  EXPECT_NE(asTyped.err.find("\"noext\" ist leer"), std::string::npos) << asTyped.err;
  WriteBytes(folder.path() / "both", "");
  // One byte, so picking this file instead of "both" could not give the "ist leer" message
  // expected for "both".
  WriteBytes(folder.path() / "both.dmf", "x");
  const Outcome typedWins = RunKmx2({"/BATCH", "both"}, folder.path());
  EXPECT_NE(typedWins.err.find("\"both\" ist leer"), std::string::npos) << typedWins.err;
  // A folder of the typed name must not end the search: "song" is passed over and "song.dmf" is
  // tried.
  fs::create_directory(folder.path() / "song");
  WriteBytes(folder.path() / "song.dmf", "");
  const Outcome moduleBeforeFolder = RunKmx2({"/BATCH", "song"}, folder.path());
  EXPECT_NE(moduleBeforeFolder.err.find("\"song.dmf\" ist leer"), std::string::npos) << moduleBeforeFolder.err;
}

TEST(Kmx2FileKinds, CaseIsIgnoredForEveryAlphabet) {
  TempFolder folder;
  WriteBytes(folder.path() / "\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87.dmf", "");  // żółć.dmf
  WriteBytes(folder.path() / "\xCF\x83\xCE\xBF\xCF\x86\xCE\xAF\xCE\xB1.dmf", "");  // σοφία.dmf
  struct Case {
    const char* typed;
    const char* found;
  };
  // Changing ASCII letters alone would not match these: Σ is CE A3 but σ is CF 83, so even the
  // lead byte differs. The first name also leaves the extension to be added, the second has it in
  // capitals.
  const Case cases[] = {
      {"\xC5\xBB\xC3\x93\xC5\x81\xC4\x86", "\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87.dmf"},  // ŻÓŁĆ
      {"\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x8A\xCE\x91.DMF", "\xCF\x83\xCE\xBF\xCF\x86\xCE\xAF\xCE\xB1.dmf"},  // ΣΟΦΊΑ.DMF
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const Outcome o = RunKmx2({"/BATCH", c.typed}, folder.path());
    // The message must quote the name as it is on disk, not as typed, which shows that the
    // existing file was matched.
    EXPECT_NE(o.err.find(std::string("\"") + c.found + "\" ist leer"), std::string::npos) << o.err;
  }
}

}  // namespace
}  // namespace kmx2::e2e
