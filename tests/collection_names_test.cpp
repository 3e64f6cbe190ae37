/*
 * Checks how a call with several names becomes a plan, and how the songs of a call become an exit
 * code and a summary. The planning tests lay out real files in a temporary folder, pass argument
 * lists to PlanCollection and compare its items in order; SharedOutputs, SharedName, SongsOf and
 * AsSingleResume then work on that plan. The summary tests need no files: they build SongJob
 * entries by hand, each pointing at a CollectionItem. The folder has to exist before the files are
 * made, since their names are relative.
 */
#include "collection/collection_names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "collection/collection_summary.h"
#include "support/language.h"
#include "support/temp_folder.h"

namespace kmx2 {
namespace {

namespace fs = std::filesystem;
using Kind = CollectionItem::Kind;

// A file that begins as a module does ("DDMF"): the names are judged by
// their first four bytes only.
void Module(const fs::path& path) { testing::TempFolder::Write(path, {'D', 'D', 'M', 'F', 10, 0, 0, 0}); }

// A state file as the program tells one: "KMXD", and "KMXDATA" where bytes
// 4 to 7 point.
void StateFile(const fs::path& path) {
  // Bytes 4 to 7 hold 8 in little-endian order, the offset right behind them, where KMXDATA
  // starts.
  testing::TempFolder::Write(path, {'K', 'M', 'X', 'D', 8, 0, 0, 0, 'K', 'M', 'X', 'D', 'A', 'T', 'A', 0});
}

// Starts with neither signature, so it is refused when named directly and left out without a word
// when a folder is searched.
void Text(const fs::path& path) { testing::TempFolder::Write(path, {'h', 'i', '\n'}); }

// The folder every case sees.
void MakeFiles() {
  // The mixture of cases serves the name rules: LOUD.DMF is upper case throughout and gets
  // LOUD.WAV, while Upper.DMF has a mixed base name and gets Upper.wav.
  Module("a.dmf");
  Module("b.dmf");
  Module("Upper.DMF");
  Module("LOUD.DMF");
  Module("renamed.mod");  // a module under another extension
  StateFile("half.kmx");
  Text("notes.txt");
  fs::create_directories("mods");
  Module("mods/two.dmf");
  Module("mods/One.DMF");
  StateFile("mods/three.kmx");  // a state file in a folder is no module
  Text("mods/readme.txt");
  fs::create_directories("lower");
  Module("lower/x.dmf");
  Module("lower/y.dmf");
  fs::create_directories("out");
  fs::create_directories("empty");
}

struct Expected {
  Kind kind;
  std::string name;
  std::string output;  // modules only; for a refusal a piece of its reason
};

// One call and the plan it should lead to. With collection false there is no plan, so items and
// outputFolder stay empty and are not looked at. The folder is compared as typed, with the slash
// of "new/" kept.
struct Case {
  const char* title;
  std::vector<std::string> args;
  bool collection;
  std::vector<Expected> items;
  std::string outputFolder = "";
};

// Some results hang on details of the arguments. The names a and b mean a module and its target
// although b.dmf exists, while a.dmf and b.dmf mean two modules. A folder given last after other
// names is the output folder and is not searched: in the row ending in mods, mods/One.DMF is
// missing from the items, and mods/two.dmf is there only because it was named itself. Folder and
// pattern matches are sorted without regard to case, so *.dmf gives a, b, LOUD, Upper. Refused
// names keep their place among the modules.
const Case kCases[] = {
    {"one module", {"a.dmf"}, false, {}},
    {"one module and its target", {"/BATCH", "a.dmf", "x.wav"}, false, {}},
    {"one module and an output folder", {"a.dmf", "out/"}, false, {}},
    {"a module and a name without extension is module and target", {"a", "b"}, false, {}},
    {"a module named again as its own target", {"a", "a.dmf"}, false, {}},
    {"a mode option keeps the old meaning", {"/C:half", "a.dmf", "b.dmf", "Upper.DMF"}, false, {}},
    {"help wins", {"a.dmf", "b.dmf", "Upper.DMF", "--help"}, false, {}},
    {"two modules are both rendered",
     {"/BATCH", "a.dmf", "b.dmf"},
     true,
     {{Kind::kModule, "a.dmf", "a.wav"}, {Kind::kModule, "b.dmf", "b.wav"}}},
    {"a module by its bytes whatever its extension; upper-case base, upper-case extension",
     {"renamed.mod", "Upper.DMF", "LOUD"},
     true,
     {{Kind::kModule, "renamed.mod", "renamed.wav"},
      {Kind::kModule, "Upper.DMF", "Upper.wav"},
      {Kind::kModule, "LOUD.DMF", "LOUD.WAV"}}},
    {"a folder: its modules in name order, state file and text left out",
     {"mods"},
     true,
     {{Kind::kModule, "mods/One.DMF", "One.wav"}, {Kind::kModule, "mods/two.dmf", "two.wav"}}},
    {"a folder and an output folder",
     {"mods/", "out"},
     true,
     {{Kind::kModule, "mods/One.DMF", "out/One.wav"}, {Kind::kModule, "mods/two.dmf", "out/two.wav"}},
     "out"},
    {"an output folder still to be made ends in a slash",
     {"a.dmf", "b.dmf", "new/"},
     true,
     {{Kind::kModule, "a.dmf", "new/a.wav"}, {Kind::kModule, "b.dmf", "new/b.wav"}},
     "new/"},
    {"an upper-case pattern finds lower-case names",
     {"lower/*.DMF"},
     true,
     {{Kind::kModule, "lower/x.dmf", "x.wav"}, {Kind::kModule, "lower/y.dmf", "y.wav"}}},
    {"a lower-case pattern finds upper-case names", {"*.dmf"}, true,
     {{Kind::kModule, "a.dmf", "a.wav"},
      {Kind::kModule, "b.dmf", "b.wav"},
      {Kind::kModule, "LOUD.DMF", "LOUD.WAV"},
      {Kind::kModule, "Upper.DMF", "Upper.wav"}}},
    {"a state file alone is resumed", {"half.kmx"}, true, {{Kind::kStateFile, "half.kmx", ""}}},
    {"a module and a state file", {"a.dmf", "half.kmx"}, true,
     {{Kind::kModule, "a.dmf", "a.wav"}, {Kind::kStateFile, "half.kmx", ""}}},
    {"a missing name among modules is reported, the rest rendered",
     {"a.dmf", "gone.dmf", "b.dmf"},
     true,
     {{Kind::kModule, "a.dmf", "a.wav"}, {Kind::kRefused, "gone.dmf", "not found"}, {Kind::kModule, "b.dmf", "b.wav"}}},
    {"another kind of file is reported",
     {"a.dmf", "notes.txt", "b.dmf"},
     true,
     {{Kind::kModule, "a.dmf", "a.wav"}, {Kind::kRefused, "notes.txt", "not a DMF module"}, {Kind::kModule, "b.dmf", "b.wav"}}},
    {"a file named twice is one song, where it came first", {"b.dmf", "*.DMF", "mods/two.dmf", "mods"}, true,
     {{Kind::kModule, "b.dmf", "mods/b.wav"},
      {Kind::kModule, "a.dmf", "mods/a.wav"},
      {Kind::kModule, "LOUD.DMF", "mods/LOUD.WAV"},
      {Kind::kModule, "Upper.DMF", "mods/Upper.wav"},
      {Kind::kModule, "mods/two.dmf", "mods/two.wav"}},
     "mods"},
    {"a pattern that matches nothing and a folder without modules",
     {"*.xm", "empty", "a.dmf"},
     true,
     {{Kind::kRefused, "*.xm", "No file matches"}, {Kind::kRefused, "empty", "no DMF module"}, {Kind::kModule, "a.dmf", "a.wav"}}},
};

TEST(CollectionNames, ArgumentForms) {
  const kmx2::testing::ScopedLanguage english("en");  // the refusals are looked for in English
  testing::TempFolder folder;
  ASSERT_TRUE(folder.made());
  MakeFiles();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.title);
    const auto plan = PlanCollection(c.args);
    ASSERT_EQ(plan.has_value(), c.collection);
    if (!plan) continue;
    EXPECT_EQ(plan->outputFolder, c.outputFolder);
    ASSERT_EQ(plan->items.size(), c.items.size());
    for (size_t i = 0; i < c.items.size(); ++i) {
      const CollectionItem& got = plan->items[i];
      const Expected& want = c.items[i];
      EXPECT_EQ(got.kind, want.kind) << i;
      EXPECT_EQ(got.name, want.name) << i;
      if (want.kind == Kind::kModule) {
        EXPECT_EQ(got.outputName, want.output) << i;
      } else if (want.kind == Kind::kRefused) {
        EXPECT_NE(got.reason.find(want.output), std::string::npos) << got.reason;
      }
    }
    EXPECT_TRUE(SharedOutputs(*plan).empty());
  }
}

TEST(CollectionNames, OneStateFileAloneIsTheCallOfSlashC) {
  testing::TempFolder folder;
  ASSERT_TRUE(folder.made());
  MakeFiles();
  const auto alone = PlanCollection({"-batch", "half.kmx", "/HZ=8000"});
  ASSERT_TRUE(alone.has_value());
  // The state file's name leaves its place and returns at the end as /C:, while the other
  // arguments keep their order and spelling.
  EXPECT_EQ(AsSingleResume(*alone), (std::vector<std::string>{"-batch", "/HZ=8000", "/C:half.kmx"}));
  for (const std::vector<std::string>& many : {std::vector<std::string>{"half.kmx", "a.dmf"},
                                               std::vector<std::string>{"half.kmx", "mods/three.kmx"}}) {
    const auto plan = PlanCollection(many);
    ASSERT_TRUE(plan.has_value());
    EXPECT_FALSE(AsSingleResume(*plan).has_value());
  }
}

TEST(CollectionNames, OutputsThatLeadToOneFileAreFound) {
  testing::TempFolder folder;
  ASSERT_TRUE(folder.made());
  fs::create_directories("disc1");
  fs::create_directories("disc2");
  Module("disc1/intro.dmf");
  Module("disc2/intro.dmf");
  Module("disc2/Outro.dmf");
  Module("outro.DMF");
  Module("other.dmf");
  // The link gives one module file two names. Naming other.dmf again as ./other.dmf adds no song,
  // but the link counts separately and has an output name of its own: with disc1/intro.dmf that
  // makes three songs.
  fs::create_hard_link("other.dmf", "other take 2.dmf");
  Module("song.dmf");
  Module("song.01.dmf");
  struct {
    std::vector<std::string> args;
    // Pairs of positions in the plan's items, the lower one first. In the disc2/ row the folder
    // yields intro at 0 and Outro at 1, outro.DMF follows at 2, and so the clash is {1, 2}.
    std::vector<std::pair<size_t, size_t>> shared;
    size_t songs;
  } cases[] = {
      {{"disc1/intro.dmf", "disc2/intro.dmf"}, {{0, 1}}, 2},
      // A file made as "outro.wav" is found again as "Outro.wav".
      {{"disc2/", "outro.DMF", "other.dmf"}, {{1, 2}}, 4},
      // The same module twice is one song; a link under another name is one more.
      {{"other.dmf", "disc1/intro.dmf", "./other.dmf", "other take 2.dmf"}, {}, 3},
      {{"disc1/intro.dmf", "disc2/Outro.dmf", "other.dmf"}, {}, 3},
      // The stem of track 1 of "song" is the mix of "song.01".
      {{"/STEMS", "song.dmf", "song.01.dmf"}, {{0, 1}}, 2},
      {{"song.01.dmf", "-stems=1,3", "song.dmf"}, {{0, 1}}, 2},
      {{"/STEMS=2", "song.dmf", "song.01.dmf"}, {}, 2},
      {{"/STEMS", "/NOMIX", "song.dmf", "song.01.dmf"}, {}, 2},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const auto plan = PlanCollection(c.args);
    ASSERT_TRUE(plan.has_value());
    // The rows with stems turn on the two digits of the track number: track 1 of song would be
    // written to song.01.wav, which is also the mix of song.01.dmf. Asking for track 2 alone, or
    // leaving out the mix, takes the clash away.
    EXPECT_EQ(SharedOutputs(*plan), c.shared);
    if (c.args.front() == "/STEMS") {
      EXPECT_EQ(SharedName(*plan, 0, 1), "song.01.wav");
    }
    EXPECT_EQ(SongsOf(*plan), c.songs);
  }
}

// The job keeps only the address of the item, so the item has to outlive it; a temporary passed
// here would leave the pointer dangling.
SongJob Song(const CollectionItem& item, SongJob::State state) {
  SongJob s;
  s.item = &item;
  s.state = state;
  return s;
}

TEST(CollectionSummary, ExitCodes) {
  const CollectionItem item{Kind::kModule, "a.dmf", "", "a.wav"};
  using S = SongJob::State;
  // A signal gives 128 plus its number: 15 gives 143 and 2 gives 130. A started song that failed
  // overrides that with 1, whereas a song refused before its start leads to 1 only when no signal
  // came. Interrupted and not started songs leave the code at 0 without a signal.
  struct {
    const char* title;
    std::vector<S> states;
    int signal;
    int code;
  } cases[] = {
      {"every song finished", {S::kFinished, S::kFinished}, 0, 0},
      {"one refused", {S::kFinished, S::kRefused}, 0, 1},
      {"one failed", {S::kFailed, S::kFinished}, 0, 1},
      {"the menu's state files", {S::kInterrupted, S::kFinished, S::kNotStarted}, 0, 0},
      {"a signal, every started song kept", {S::kInterrupted, S::kFinished, S::kNotStarted}, 15, 143},
      {"a signal, a name refused before the start", {S::kRefused, S::kInterrupted}, 2, 130},
      {"a signal, a started song lost", {S::kInterrupted, S::kFailed}, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    std::vector<SongJob> songs;
    for (S state : c.states) songs.push_back(Song(item, state));
    EXPECT_EQ(CollectionExitCode(songs, c.signal), c.code);
  }
}

TEST(CollectionSummary, OneLinePerSongThenTheTotals) {
  const kmx2::testing::ScopedLanguage english("en");
  const CollectionItem a{Kind::kModule, "a.dmf", "", "a.wav"};
  const CollectionItem b{Kind::kModule, "b song.dmf", "", "b song.wav"};
  const CollectionItem c{Kind::kRefused, "c.dmf", "File \"c.dmf\" not found!", ""};
  const CollectionItem d{Kind::kModule, "d.dmf", "", "d.wav"};
  const CollectionItem e{Kind::kModule, "e.dmf", "", "e.wav"};
  const CollectionItem f{Kind::kModule, "f.dmf", "", "f.wav"};
  std::vector<SongJob> songs = {Song(a, SongJob::State::kFinished), Song(b, SongJob::State::kInterrupted),
                                Song(c, SongJob::State::kRefused),  Song(d, SongJob::State::kNotStarted),
                                Song(e, SongJob::State::kFailed),   Song(f, SongJob::State::kFailed)};
  // Exit code 1 is worded as Refused, without the number; 28 below is worded as Failed and shows
  // it. Both are counted in the same total, together with the name refused before the start, which
  // makes 3.
  songs[4].exitCode = 1;  // the song's own refusal
  songs[4].errors = {"Error: DMF too long!", "KMX2 aborted."};  // the song's end, not the call's
  songs[5].exitCode = 28;
  songs[5].errors = {"Runtime error 28 at WriteBlock: \"f.wav\": No space left on device."};
  songs[0].texts = {"Finished \"a.wav\": 0:01.00, 44100 Hz 16-bit stereo, took 0:00.1."};
  // The blank would split the name in a shell, so the command expected below has it in quotes.
  songs[1].stateFile = "b song.kmx";
  songs[2].refusal = c.reason;
  // The whole text is compared, order and line ends included. The elapsed 1.25 seconds come out as
  // 0:01.2, with one decimal.
  EXPECT_EQ(SummaryText(songs, 1.25),
            "Finished \"a.wav\": 0:01.00, 44100 Hz 16-bit stereo, took 0:00.1.\n"
            "Interrupted \"b song.dmf\": KMX - file \"b song.kmx\", continue with: kmx2 /C:'b song.kmx'\n"
            "Not rendered: File \"c.dmf\" not found!\n"
            "Not started: \"d.dmf\"\n"
            "Refused \"e.dmf\": Error: DMF too long!\n"
            "Failed \"f.dmf\" (exit code 28): Runtime error 28 at WriteBlock: \"f.wav\": No space left on device.\n"
            "6 songs: 1 finished, 1 interrupted, 3 refused or failed, 1 not started; took 0:01.2.\n"
            "The interrupted songs continue with: kmx2 /BATCH *.kmx\n");
}

// The hint names the state files as a shell's pattern matches them.
TEST(CollectionSummary, TheContinueHintMatchesTheCaseOfTheStateFiles) {
  const kmx2::testing::ScopedLanguage english("en");
  const CollectionItem upper{Kind::kModule, "SONG.DMF", "", "SONG.WAV"};
  const CollectionItem lower{Kind::kModule, "tune.dmf", "", "tune.wav"};
  std::vector<SongJob> songs = {Song(upper, SongJob::State::kInterrupted)};
  songs[0].stateFile = "SONG.KMX";
  EXPECT_NE(SummaryText(songs, 1).find("continue with: kmx2 /BATCH *.KMX\n"), std::string::npos);
  // One state file with a lower-case extension is enough to turn the pattern to lower case, even
  // behind an upper-case one.
  songs.push_back(Song(lower, SongJob::State::kInterrupted));
  songs[1].stateFile = "tune.kmx";
  EXPECT_NE(SummaryText(songs, 1).find("continue with: kmx2 /BATCH *.kmx\n"), std::string::npos);
}

}  // namespace
}  // namespace kmx2
