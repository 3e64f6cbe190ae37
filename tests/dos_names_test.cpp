/*
 * Checks how DOS-style names, in any letter case and with code page 437 bytes, are matched to
 * entries of a case-sensitive UTF-8 file system. Each test creates host files in its own temporary
 * folder, asks for them under a DOS spelling and compares the answer with the host path. The later
 * tests go on to delete, rename and measure through such names, where a failure arrives as a
 * ProgramExit. The folder must tell case apart, since some tests need two entries that differ in
 * nothing else.
 */
#include "platform/dos_names.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "common/program_exit.h"
#include "support/temp_folder.h"

namespace kmx2 {
namespace {

namespace fs = std::filesystem;

class DosNames : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so nothing is written under a folder
  // that was not made.
  void SetUp() override { ASSERT_TRUE(temp.made()); }

  // Takes the host spelling with forward slashes and returns the full host path, which the tests
  // use as the expected answer.
  std::string Make(const std::string& relative, const std::string& content = "x") {
    const fs::path p = fs::path(root) / relative;
    fs::create_directories(p.parent_path());
    // The temporary stream closes at the end of this statement, so the content is written before
    // the path is returned.
    std::ofstream(p) << content;
    return p.string();
  }
  // A DOS-style name under the test folder, with backslashes.
  std::string Dos(const std::string& tail) const { return root + "\\" + tail; }

  // Must stay declared before root, which is initialised from it.
  kmx2::testing::TempFolder temp{kmx2::testing::TempFolder::kStay};
  std::string root = temp.path().string();
};

TEST_F(DosNames, ComponentsMatchExactlyThenByCase) {
  const std::string exact = Make("Mods/SONG.DMF");
  const std::string byCase = Make("Mods/other.dmf");
  const std::string longName = Make("Mods/acidfunk live.dmf");
  Make("Mods/acidfunk studio.dmf");
  EXPECT_EQ(ResolveExisting(Dos("Mods\\SONG.DMF")), exact);
  EXPECT_EQ(ResolveExisting(Dos("MODS\\OTHER.DMF")), byCase);
  EXPECT_EQ(ResolveExisting(Dos("mods/ACIDFUNK LIVE.DMF")), longName);  // "/" separates too
  EXPECT_EQ(ResolveExisting(Dos("MODS\\ACIDFUNK.DMF")), "") << "no short forms any more";
  EXPECT_EQ(ResolveExisting(Dos("MODS\\MISSING.DMF")), "");
  // An empty answer from ResolveExisting means either no match or several; an empty list here
  // shows it was no match.
  EXPECT_TRUE(AmbiguousMatches(Dos("MODS\\MISSING.DMF")).empty());
}

TEST_F(DosNames, CandidatesThatDifferOnlyInCaseAreNamed) {
  Make("Song.dmf");
  Make("SONG.dmf");
  EXPECT_EQ(ResolveExisting(Dos("song.DMF")), "");
  // Bare entry names in byte order: 'O' (0x4F) sorts before 'o' (0x6F).
  EXPECT_EQ(AmbiguousMatches(Dos("song.DMF")), (std::vector<std::string>{"SONG.dmf", "Song.dmf"}));
  // An exact hit wins over any number of other candidates.
  EXPECT_EQ(ResolveExisting(Dos("Song.dmf")), root + "/Song.dmf");
  EXPECT_TRUE(AmbiguousMatches(Dos("Song.dmf")).empty());
  // A new file among them is none of them: it gets the name as typed.
  EXPECT_EQ(ResolveForCreate(Dos("song.DMF")), root + "/song.DMF");
  // Folders too.
  Make("Mods/a.dmf");
  Make("MODS/a.dmf");
  // The list names the folders, not a.dmf: the first part of the path with several matches is the
  // one reported.
  EXPECT_EQ(AmbiguousMatches(Dos("mods/a.dmf")), (std::vector<std::string>{"MODS", "Mods"}));
}

TEST_F(DosNames, AccentedLettersMatchInBothCases) {
  const std::string umlauts = Make("m\xC3\xBCsik \xC3\xA4rger.dmf");  // müsik ärger.dmf
  // 0x9A and 0x8E are capital Ü and Ä in code page 437, so the match needs both a conversion and
  // case folding beyond ASCII.
  EXPECT_EQ(ResolveExisting(Dos("M\x9ASIK \x8ERGER.DMF")), umlauts);
}

TEST_F(DosNames, DrivePrefixesNeverResolve) {
  Make("C:SONG.DMF");  // even a host entry of that very name
  EXPECT_EQ(ResolveExisting("C:SONG.DMF"), "");
  EXPECT_EQ(ResolveForCreate("D:\\OUT.WAV"), "");
  EXPECT_FALSE(HostFileExists("c:\\song.dmf"));
  // Drive 3 gives -1 even though the folder in the name exists.
  EXPECT_EQ(FreeSpaceOfDrive(3, root + "/X.WAV"), -1);
}

TEST_F(DosNames, CreateTakesAnExistingMatchElseTheNameAsTyped) {
  const std::string existing = Make("out/very long target.wav");
  EXPECT_EQ(ResolveForCreate(Dos("OUT\\Very Long Target.WAV")), existing);
  // The existing folder takes its spelling on disk, "out", while the new last part stays as typed.
  EXPECT_EQ(ResolveForCreate(Dos("OUT\\NEW.WAV")), root + "/out/NEW.WAV");
  // Only the last part may be missing; an unknown folder gives an empty name.
  EXPECT_EQ(ResolveForCreate(Dos("NODIR\\NEW.WAV")), "");
}

TEST_F(DosNames, NameOnDiskKeepsTheTypedFolderPart) {
  Make("Mods/MIX.WAV");
  Make("Mods/m\xC3\xBCsik.wav");
  EXPECT_EQ(NameOnDisk(Dos("mods\\mix.wav")), Dos("mods\\MIX.WAV"));
  // The typed capital 0x9A comes back as 0x81, the small ü on disk converted from UTF-8 to code
  // page 437.
  EXPECT_EQ(NameOnDisk(Dos("mods/M\x9ASIK.WAV")), Dos("mods/m\x81sik.wav")) << "as the program's text";
  EXPECT_EQ(NameOnDisk(Dos("Mods\\MIX.WAV")), Dos("Mods\\MIX.WAV"));
  EXPECT_EQ(NameOnDisk(Dos("mods\\new.wav")), Dos("mods\\new.wav")) << "nothing there: as typed";
  EXPECT_EQ(NameOnDisk(Dos("mods\\")), Dos("mods\\"));
}

TEST_F(DosNames, CodePage437NamesMeetUtf8HostNames) {
  const std::string umlauts = Make("m\xC3\xBCsik.dmf");                     // müsik.dmf
  // The literal is split because a hex escape takes in every hex digit after it, and "c" is one.
  const std::string longName = Make("M\xC3\xBCsikst\xC3\xBC" "ck.dmf");  // Müsikstück.dmf
  EXPECT_EQ(ResolveExisting(Dos("M\x81SIK.DMF")), umlauts);
  EXPECT_EQ(ResolveExisting(Dos("M\x81SIKST\x81" "CK.DMF")), longName);
  EXPECT_EQ(ResolveForCreate(Dos("GR\x81\xE1" "E.WAV")), root + "/GR\xC3\xBC\xC3\x9F" "E.WAV");
  // A host name that code page 437 cannot spell came through as it is.
  EXPECT_EQ(ResolveForCreate(Dos("\xE6\x97\xA5.WAV")), root + "/\xE6\x97\xA5.WAV");
}

TEST_F(DosNames, FoldersAndEntriesAsTyped) {
  Make("Out Dir/x");
  EXPECT_TRUE(IsHostFolder(Dos("out dir")));
  EXPECT_TRUE(IsHostFolder(Dos("OUT DIR/")));
  // The name does match an entry, but a regular file is no folder.
  EXPECT_FALSE(IsHostFolder(Dos("out dir/x")));
  EXPECT_FALSE(IsHostFolder(Dos("none")));
  EXPECT_TRUE(HostEntryExists(root + "/Out Dir"));
  EXPECT_FALSE(HostEntryExists(root + "/OUT DIR")) << "exactly as typed";
}

TEST_F(DosNames, FileExistsOnlyForReadableVisibleRegularFiles) {
  Make("dir/inner");
  // Mode 0444 shows that read permission is enough.
  const std::string readOnly = Make("readonly.dmf");
  ::chmod(readOnly.c_str(), 0444);
  Make(".hidden.dmf");
  EXPECT_FALSE(HostFileExists(Dos("DIR")));
  EXPECT_FALSE(HostFileExists(Dos(".HIDDEN.DMF")));
  EXPECT_TRUE(HostFileExists(Dos("READONLY.DMF")));
  EXPECT_FALSE(HostFileExists(Dos("NOTHERE.DMF")));
  if (::geteuid() != 0) {  // root may read anything
    const std::string unreadable = Make("secret.dmf");
    ::chmod(unreadable.c_str(), 0000);
    EXPECT_FALSE(HostFileExists(Dos("SECRET.DMF")));
  }
}

// Returns the code of a ProgramExit, or 0 when the operation returns normally, in which case
// report is left untouched. Other exceptions pass through.
int RuntimeErrorOf(const std::function<void()>& operation, std::string* report = nullptr) {
  try {
    operation();
  } catch (const ProgramExit& e) {
    if (report) *report = e.report;
    return e.code;
  }
  return 0;
}

TEST_F(DosNames, DeleteAndRenameFollowTheNames) {
  Make("longstatename.kmx", "state");
  // The source is found by case; the target matches nothing, so it is created with the name as
  // typed.
  EXPECT_TRUE(RenameDosFileWithinFileSystem(Dos("LONGSTATENAME.KMX"), Dos("SONG.WAV"), "RenameState"));
  EXPECT_FALSE(fs::exists(root + "/longstatename.kmx"));
  EXPECT_TRUE(fs::exists(root + "/SONG.WAV"));
  DeleteDosFile(Dos("song.wav"), "DeleteTarget");
  EXPECT_FALSE(fs::exists(root + "/SONG.WAV"));

  std::string report;
  // The file went with the delete above, so a second one fails with ENOENT, the 2 in the report
  // below.
  EXPECT_EQ(RuntimeErrorOf([&] { DeleteDosFile(Dos("SONG.WAV"), "DeleteTarget"); }, &report), ENOENT);
  EXPECT_EQ(report, "Runtime error 2 at DeleteTarget: \"" + Dos("SONG.WAV") + "\": No such file or directory.");
  EXPECT_EQ(RuntimeErrorOf([&] { RenameDosFileWithinFileSystem(Dos("GONE.KMX"), Dos("A.WAV"), "R"); }), ENOENT);
}

TEST_F(DosNames, RenameNeverReplacesAnotherFile) {
  Make("a.kmx", "state");
  Make("b.wav", "keep me");
  // B.WAV matches b.wav by case, so the target counts as taken. A plain POSIX rename would replace
  // it silently.
  EXPECT_EQ(RuntimeErrorOf([&] { RenameDosFileWithinFileSystem(Dos("A.KMX"), Dos("B.WAV"), "R"); }), EEXIST);
  std::ifstream in(root + "/b.wav");
  std::string content;
  std::getline(in, content);
  EXPECT_EQ(content, "keep me");
  // A rename onto its own entry under another spelling is fine.
  EXPECT_TRUE(RenameDosFileWithinFileSystem(Dos("A.KMX"), Dos("a.KMX"), "R"));
  // The entry keeps its old spelling, since a.KMX resolves to a.kmx itself.
  EXPECT_TRUE(fs::exists(root + "/a.kmx"));
}

TEST_F(DosNames, FreeSpaceIsMeasuredInTheTargetsDirectory) {
  Make("Out/x");
  // OUT is matched to Out by case, and SONG.WAV need not exist.
  const int64_t count = FreeSpaceOfDrive(0, Dos("OUT\\SONG.WAV"));
  EXPECT_NE(count, -1);
  EXPECT_NE(count, 0);
  // The true figure, not one cut at 4 GiB (others write on this disk too).
  struct statvfs vfs {};
  ASSERT_EQ(statvfs((root + "/Out").c_str(), &vfs), 0);
  // f_bavail counts blocks in units of f_frsize, so the product is in bytes.
  const int64_t measured = static_cast<int64_t>(vfs.f_bavail) * static_cast<int64_t>(vfs.f_frsize);
  // Allows a difference of up to 256 MiB between the two measurements.
  EXPECT_LT(std::llabs(count - measured), int64_t{1} << 28);
  EXPECT_EQ(FreeSpaceOfDrive(0, Dos("NOWHERE\\SONG.WAV")), -1);
  EXPECT_NE(FreeSpaceOfDrive(0, "SONG.WAV"), -1);  // the current directory
}

}  // namespace
}  // namespace kmx2
