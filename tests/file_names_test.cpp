// The name rules from the command line to the files on disk: one table of
// argument vectors and file-system situations, each run as the program runs
// it (on a fake host, in a fresh folder that is the current directory).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "control/program.h"
#include "control/run.h"
#include "resume/own_output.h"
#include "support/fake_host.h"
#include "support/module_builder.h"
#include "support/temp_folder.h"

namespace kmx2 {
namespace {

namespace fs = std::filesystem;
using testing::FakeHost;
using testing::ModuleBuilder;
using testing::Sample;
using testing::TempFolder;
using Bytes = std::vector<uint8_t>;

// The smallest song these cases need: one track, one sample and a pattern of two rows with a note
// in the first.
ModuleBuilder Song() {
  ModuleBuilder m;
  m.Tracks(1);
  m.AddSample(Sample::Sine16(3000, 40.0, 10000));
  m.AddPattern(2).Note(1, 0, 1, 37);
  return m;
}

// What a file of the situation holds before the run.
enum class Kind { kModule, kWav, kText, kEmpty, kFolder, kNotAModule };

struct Entry {
  std::string path;
  Kind kind;
};

// The WAV content is a bare 12-byte head, which the scan after the run relies on to tell an old
// file from a rendered one. kNotAModule lacks the DDMF mark, so loading fails. Empty files have no
// bytes, and for folders this is not called.
Bytes ContentOf(Kind kind) {
  switch (kind) {
    case Kind::kModule: return Song().Bytes();
    case Kind::kWav: return {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'};
    case Kind::kText: return {'m', 'y', ' ', 'n', 'o', 't', 'e', 's'};
    case Kind::kNotAModule: return {'n', 'o', ' ', 'D', 'D', 'M', 'F'};
    default: return {};
  }
}

// 112 characters, well over the 67 that its case is about.
const std::string kLongFolder = std::string(100, 'd') + " with blanks";
// With the 4 characters of .wav this makes 256 bytes, one more than a file name may have. The case
// that is still accepted uses 251 + 4 = 255.
const std::string kLongBase = std::string(252, 'x');

// The last two members have defaults, so a row may end after the target when no WAV file and no
// message are expected.
struct Case {
  const char* name;
  std::vector<Entry> situation;
  std::vector<std::string> args;
  int exitCode;
  std::string target;          // settings.targetName afterwards ("" to skip)
  std::string written = "";    // the WAV file made (relative path), "" for none
  std::string message = "";    // the refusal's text on standard error, "" for none
};

// `target` is the name as the program settles it, `written` the path found on disk. They can
// differ in case: a folder typed as "out dir" stays so in the target, while the file lands in "Out
// Dir". The rows for /tmp and for the 255-byte name use a file that is no module, so the run ends
// with 1 after the target is settled and no WAV file is made. The long names above must stay
// defined before this table, which copies them when it is initialised.
const Case kCases[] = {
    {"a long name with blanks kept whole", {{"Hymn To Aurora.dmf", Kind::kModule}}, {"/BATCH", "Hymn To Aurora"}, 0,
     "Hymn To Aurora.wav", "Hymn To Aurora.wav"},
    {"an upper-case name keeps upper-case extensions", {{"SONG.DMF", Kind::kModule}}, {"/BATCH", "SONG"}, 0,
     "SONG.WAV", "SONG.WAV"},
    {"a name is found ignoring case", {{"song.dmf", Kind::kModule}}, {"/BATCH", "SONG"}, 0, "SONG.WAV", "SONG.WAV"},
    {"folder by folder", {{"Mods/Song.dmf", Kind::kModule}}, {"/BATCH", "mods/song"}, 0, "song.wav", "song.wav"},
    {"candidates that differ only in case are named",
     {{"Song.dmf", Kind::kModule}, {"SONG.dmf", Kind::kModule}},
     {"/BATCH", "song"}, 1, "", "",
     "Error: File \"song.dmf\" is ambiguous: \"SONG.dmf\" and \"Song.dmf\" differ only in case!"},
    {"names that share their first 8 characters",
     {{"acidfunk live.dmf", Kind::kModule}, {"acidfunk studio.dmf", Kind::kModule}},
     {"/BATCH", "acidfunk studio"}, 0, "acidfunk studio.wav", "acidfunk studio.wav"},
    {"the 8.3 form finds nothing any more", {{"acidfunk live.dmf", Kind::kModule}}, {"/BATCH", "ACIDFUNK"}, 1, "", "",
     "Error: File \"ACIDFUNK.DMF\" not found!"},
    {"a folder part longer than 67 characters", {{kLongFolder + "/song.dmf", Kind::kModule}},
     {"/BATCH", kLongFolder + "/song"}, 0, "song.wav", "song.wav"},
    {"a folder as the target", {{"song.dmf", Kind::kModule}, {"outdir", Kind::kFolder}},
     {"/BATCH", "song", "outdir"}, 0, "outdir/song.wav", "outdir/song.wav"},
    {"a folder with a trailing slash", {{"song.dmf", Kind::kModule}, {"outdir", Kind::kFolder}},
     {"/BATCH", "song", "outdir/"}, 0, "outdir/song.wav", "outdir/song.wav"},
    {"a folder found ignoring case", {{"Song.DMF", Kind::kModule}, {"Out Dir", Kind::kFolder}},
     {"/BATCH", "Song", "out dir"}, 0, "out dir/Song.wav", "Out Dir/Song.wav"},
    {"a top-level folder is a name, not an option", {{"song.dmf", Kind::kNotAModule}}, {"/BATCH", "song", "/tmp"}, 1,
     "/tmp/song.wav"},
    {"a name of 255 bytes", {{"song.dmf", Kind::kNotAModule}}, {"/BATCH", "song", std::string(251, 'x')}, 1,
     std::string(251, 'x') + ".wav"},
    {"a name of more than 255 bytes is refused first", {{"song.dmf", Kind::kModule}}, {"/BATCH", "song", kLongBase},
     1, "", "", "Error: Name longer than 255 bytes: \"" + kLongBase + ".wav\""},
    {"an old WAV file is replaced in batch mode", {{"song.dmf", Kind::kModule}, {"out.wav", Kind::kWav}},
     {"/BATCH", "song", "out"}, 0, "out.wav", "out.wav"},
    {"an old WAV file found ignoring case is named as it is on disk",
     {{"song.dmf", Kind::kModule}, {"Out/MIX.WAV", Kind::kWav}},
     {"/BATCH", "song", "out/mix"}, 0, "out/MIX.WAV", "Out/MIX.WAV"},
    {"an empty file is replaced", {{"song.dmf", Kind::kModule}, {"tmp.wav", Kind::kEmpty}},
     {"/BATCH", "song", "tmp.wav"}, 0, "tmp.wav", "tmp.wav"},
    {"another kind of file is left alone in batch mode", {{"song.dmf", Kind::kModule}, {"notes.txt", Kind::kText}},
     {"/BATCH", "song", "notes.txt"}, 1, "notes.txt", "", "Error: " + LeftAloneText("notes.txt")},
    {"and without a question interactively", {{"song.dmf", Kind::kModule}, {"notes.txt", Kind::kText}},
     {"song", "notes.txt"}, 1, "notes.txt", "", "Error: " + LeftAloneText("notes.txt")},
    // A second module is no target either: both are rendered, as a call of
    // many modules (tests/e2e/collection_test.cpp).
};

TEST(FileNames, TableOfArgumentsAndFileSystemSituations) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A fresh folder for each row, so files left by one cannot be found by the next.
    TempFolder folder;
    std::vector<std::pair<fs::path, Bytes>> before;
    for (const Entry& e : c.situation) {
      const fs::path path = folder.path() / e.path;
      if (e.kind == Kind::kFolder) {
        fs::create_directories(path);
        continue;
      }
      // An entry such as Mods/Song.dmf needs its folder first.
      fs::create_directories(path.parent_path());
      TempFolder::Write(path, ContentOf(e.kind));
      // Kept for the comparison after the run. The content is built a second time here, which
      // works because ContentOf gives the same bytes for the same kind.
      before.emplace_back(path, ContentOf(e.kind));
    }
    FakeHost host;
    host.terminal = false;
    auto run = std::make_unique<kmx2::Run>(host);
    EXPECT_EQ(RunProgram(*run, c.args), c.exitCode);
    // Rows that are refused before a target is settled leave this empty and are checked by exit
    // code and message.
    if (!c.target.empty()) {
      EXPECT_EQ(run->settings.targetName, c.target);
    }

    std::vector<std::string> wavs;  // every WAV file made, relative to the folder
    for (const auto& e : fs::recursive_directory_iterator(folder.path())) {
      if (!e.is_regular_file()) continue;
      const Bytes content = TempFolder::Read(e.path());
      // A rendered file has samples behind its 44-byte header and begins with the R of RIFF. The
      // old WAV of a situation has only 12 bytes, so it counts only once it has been replaced.
      if (content.size() > 44 && content[0] == 'R') {  // the old files of the situation are shorter
        wavs.push_back(fs::relative(e.path(), folder.path()).string());
      }
    }
    // The whole list is compared, so a second WAV file, or one under a differently cased name,
    // fails the row too.
    EXPECT_EQ(wavs, c.written.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.written});
    for (const auto& [path, content] : before) {
      // The file that the run is meant to replace is left out. The others, the module itself
      // included, must keep their bytes.
      if (fs::relative(path, folder.path()).string() != c.written) {
        EXPECT_EQ(TempFolder::Read(path), content) << path << " must stay as it was";
      }
    }
    if (!c.message.empty()) {
      // The text may stand anywhere among the messages but must match in full; on failure the
      // messages are printed.
      EXPECT_NE(std::find(host.messages.begin(), host.messages.end(), c.message), host.messages.end())
          << ::testing::PrintToString(host.messages);
    }
  }
}

}  // namespace
}  // namespace kmx2
