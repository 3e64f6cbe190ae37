// Names and files as a user on this host meets them, with the real binary:
// globs, long names with blanks, folders as targets, options from other
// tools, and state files continued from another folder or by the pasted hint.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/process.h"
#include "support/module_builder.h"

namespace kmx2::e2e {
namespace {

using kmx2::testing::ModuleBuilder;
using kmx2::testing::Sample;

// A short song with a sample of its own, so that two songs differ.
ModuleBuilder Song(uint8_t note) {
  ModuleBuilder m;
  m.Tracks(2);
  m.AddSample(Sample::Sine16(2000, 40.0, 20000).Loop(100, 2000));
  m.AddSample(Sample::Square8(3000, 25.0, 100));
  m.AddPattern(8).Note(1, 0, 1, note).Note(2, 2, 2, 40, 200).Note(1, 4, 0, 41);
  m.AddPattern(8).Note(2, 0, 2, 30).Put(1, 3, {.note = 255});
  m.Orders({0, 1, 0});
  return m;
}

bool IsWav(const fs::path& file) {
  const std::string bytes = ReadFile(file);
  return bytes.size() > 44 && bytes.compare(0, 4, "RIFF") == 0 && bytes.compare(8, 4, "WAVE") == 0;
}

TEST(Kmx2Names, AGlobOfModulesRendersEachAndTouchesNone) {
  TempFolder folder;
  std::vector<std::string> before;
  for (const char* name : {"a song.DMF", "b song.DMF", "c song.DMF"}) {
    Song(37).Save(folder.path() / name);
    before.push_back(ReadFile(folder.path() / name));
  }
  // What `kmx2 /BATCH *.DMF` hands over, and the same without /BATCH (where
  // one "j" used to replace the second module): every module is rendered,
  // none is written to.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"/BATCH", "a song.DMF", "b song.DMF", "c song.DMF"},
                                               std::vector<std::string>{"a song.DMF", "b song.DMF", "c song.DMF"},
                                               std::vector<std::string>{"a song.DMF", "b song.DMF"}}) {
    SCOPED_TRACE(args.size());
    const Outcome o = RunKmx2(args, folder.path(), "j");
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(ReadFile(folder.path() / "a song.DMF"), before[0]);
    EXPECT_EQ(ReadFile(folder.path() / "b song.DMF"), before[1]);
    EXPECT_EQ(ReadFile(folder.path() / "c song.DMF"), before[2]);
    const bool three = args.back() == "c song.DMF";
    EXPECT_TRUE(IsWav(folder.path() / "a song.wav"));
    EXPECT_TRUE(IsWav(folder.path() / "b song.wav"));
    EXPECT_EQ(IsWav(folder.path() / "c song.wav"), three);
    for (const char* wav : {"a song.wav", "b song.wav", "c song.wav"}) fs::remove(folder.path() / wav);
  }
}

TEST(Kmx2Names, DistinctModulesAndTargetsGiveDistinctWavFiles) {
  TempFolder folder;
  fs::create_directories(folder.path() / "disc1");
  fs::create_directories(folder.path() / "disc2");
  Song(37).Save(folder.path() / "acidfunk live.dmf");
  Song(49).Save(folder.path() / "acidfunk studio.dmf");
  Song(37).Save(folder.path() / "disc1/chiptune anthem.dmf");
  Song(49).Save(folder.path() / "disc2/chiptune ballad.dmf");
  const std::vector<std::vector<std::string>> calls = {
      {"/BATCH", "acidfunk live"},
      {"/BATCH", "acidfunk studio"},
      {"/BATCH", "disc1/chiptune anthem.dmf"},
      {"/BATCH", "disc2/chiptune ballad.dmf"},
      {"/BATCH", "acidfunk live", "out_22HYMNTO_44100"},
      {"/BATCH", "/HZ=22050", "acidfunk live", "out_22HYMNTO_22050"},
  };
  for (const auto& args : calls) {
    const Outcome o = RunKmx2(args, folder.path());
    EXPECT_EQ(o.exitCode, 0) << args.back() << ": " << o.err;
  }
  for (const char* wav : {"acidfunk live.wav", "acidfunk studio.wav", "chiptune anthem.wav", "chiptune ballad.wav",
                          "out_22HYMNTO_44100.wav", "out_22HYMNTO_22050.wav"}) {
    EXPECT_TRUE(IsWav(folder.path() / wav)) << wav << " in " << ::testing::PrintToString(folder.Entries());
  }
  EXPECT_NE(ReadFile(folder.path() / "acidfunk live.wav"), ReadFile(folder.path() / "acidfunk studio.wav"));
  EXPECT_NE(ReadFile(folder.path() / "chiptune anthem.wav"), ReadFile(folder.path() / "chiptune ballad.wav"));
  EXPECT_EQ(ReadFile(folder.path() / "acidfunk live.wav"), ReadFile(folder.path() / "out_22HYMNTO_44100.wav"));
}

TEST(Kmx2Names, AFolderAsTheTargetTakesTheDefaultName) {
  TempFolder folder;
  fs::create_directories(folder.path() / "outdir");
  // A name of its own, so that a file in a top-level folder meets nothing.
  const std::string base = "kmx2 names test " + std::to_string(getpid());
  Song(37).Save(folder.path() / (base + ".dmf"));
  EXPECT_EQ(RunKmx2({"/BATCH", base, "outdir"}, folder.path()).exitCode, 0);
  EXPECT_TRUE(IsWav(folder.path() / "outdir" / (base + ".wav")));
  fs::remove(folder.path() / "outdir" / (base + ".wav"));
  EXPECT_EQ(RunKmx2({"/BATCH", base, "outdir/"}, folder.path()).exitCode, 0);
  EXPECT_TRUE(IsWav(folder.path() / "outdir" / (base + ".wav")));
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{base + ".dmf", "outdir"})) << "nothing in the current folder";

  // An existing top-level folder, as "/music" would be.
  const fs::path top = "/tmp";
  const Outcome o = RunKmx2({"/BATCH", base, top.string()}, folder.path());
  EXPECT_EQ(o.exitCode, 0) << o.err;
  EXPECT_TRUE(IsWav(top / (base + ".wav")));
  fs::remove(top / (base + ".wav"));
}

TEST(Kmx2Names, UnknownOptionsAreNamedAndAValueMustFollowItsOption) {
  TempFolder folder;
  Song(37).Save(folder.path() / "song.dmf");
  const Outcome named = RunKmx2({"--batch", "--mono", "/MONO=1", "/BATCHMODE", "song"}, folder.path());
  ASSERT_EQ(named.exitCode, 0) << named.err;
  EXPECT_EQ(named.err.find("Unknown option \"--batch\""), std::string::npos) << "-- is taken like -";
  EXPECT_NE(named.err.find("Unknown option \"/MONO=1\" ignored.\nUnknown option \"/BATCHMODE\" ignored.\n"),
            std::string::npos)
      << named.err;
  EXPECT_EQ(ReadFile(folder.path() / "song.wav")[22], 1) << "--mono: one channel";

  const Outcome missing = RunKmx2({"/BATCH", "song", "/HZ", "22050"}, folder.path());
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("Option \"/HZ\" needs a value"), std::string::npos) << missing.err;
  EXPECT_FALSE(fs::exists(folder.path() / "22050.wav"));
}

// Esc and "1" through standard input: the render stops at its second row and
// leaves a state file; the last line of its output is the hint.
std::string InterruptAndTakeTheHint(const std::vector<std::string>& args, const fs::path& folder) {
  const Outcome o = RunKmx2(args, folder, "\x1b" "1");
  EXPECT_EQ(o.exitCode, 0) << o.err;
  const std::string prefix = "To continue calculation type: ";
  const size_t at = o.out.find(prefix);
  if (at == std::string::npos) return "";
  const size_t end = o.out.find('\n', at);
  return o.out.substr(at + prefix.size(), end - at - prefix.size());
}

TEST(Kmx2Names, AStateFileContinuesFromTheParentFolderAndByThePastedHint) {
  TempFolder whole, work;
  Song(37).Save(whole.path() / "my interrupted song.dmf");
  ASSERT_EQ(RunKmx2({"/BATCH", "my interrupted song"}, whole.path()).exitCode, 0);
  const std::string expected = ReadFile(whole.path() / "my interrupted song.wav");
  const fs::path mods = work.path() / "mods";
  fs::create_directories(mods);
  Song(37).Save(mods / "my interrupted song.dmf");

  // Interrupted in mods/, continued from the parent folder.
  InterruptAndTakeTheHint({"my interrupted song"}, mods);
  ASSERT_TRUE(fs::exists(mods / "my interrupted song.kmx"));
  const Outcome fromParent = RunKmx2({"/BATCH", "/C:mods/my interrupted song"}, work.path());
  ASSERT_EQ(fromParent.exitCode, 0) << fromParent.err;
  EXPECT_TRUE(ReadFile(mods / "my interrupted song.wav") == expected) << "the resumed file differs";
  EXPECT_EQ(work.Entries(), std::vector<std::string>{"mods"}) << "the WAV file comes back in mods/";
  fs::remove(mods / "my interrupted song.wav");

  // Interrupted again; the hint pasted into a POSIX shell finishes it.
  const std::string hint = InterruptAndTakeTheHint({"my interrupted song"}, mods);
  EXPECT_EQ(hint, "kmx2 /C:'my interrupted song.kmx'");
  const std::string bin = fs::path(KMX2_BINARY).parent_path().string();
  const std::string shell =
      "cd '" + mods.string() + "' && PATH='" + bin + "':\"$PATH\" " + hint + " </dev/null >/dev/null 2>&1";
  const int status = std::system(shell.c_str());  // sh -c
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shell;
  EXPECT_FALSE(fs::exists(mods / "my interrupted song.kmx"));
  EXPECT_TRUE(ReadFile(mods / "my interrupted song.wav") == expected) << "the resumed file differs";
}

}  // namespace
}  // namespace kmx2::e2e
