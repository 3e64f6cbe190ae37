// The module is read, to the last sample point, from the file the run opened
// at its start: replacing it by a rename (as editors save) or deleting it
// while the render runs changes no byte of the WAV file.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <functional>
#include <string>

#include "e2e/process.h"
#include "e2e/signal_run.h"
#include "support/module_builder.h"

namespace kmx2::e2e {
namespace {

using kmx2::testing::ModuleBuilder;
using kmx2::testing::Sample;

// Four tracks on two long samples, about five megabytes, started once and
// played on for half a minute: far more than the windows' shared copy of the
// file holds, so that most points come through the windows' own reads.
ModuleBuilder LongSamples(bool square) {
  ModuleBuilder m;
  m.SongName("LONG SAMPLES").Tracks(4);
  m.AddSample(square ? Sample::Square16(1200000, 70.0) : Sample::Sine16(1200000, 50.0));
  m.AddSample(square ? Sample::Sine16(1200000, 30.0) : Sample::Square16(1200000, 90.0, 12000));
  auto& start = m.AddPattern(64);
  for (int track = 1; track <= 4; ++track) {
    start.Note(track, static_cast<uint16_t>(track - 1), static_cast<uint8_t>(1 + track % 2),
               static_cast<uint8_t>(44 + 7 * track), 150);
  }
  m.AddPattern(64);
  m.Orders({0, 1, 1, 1});
  return m;
}

struct Replacement {
  const char* name;
  std::function<void(const fs::path& folder)> act;
};

TEST(Kmx2ModuleReplaced, TheRenderReadsOnFromTheFileItOpened) {
  TempFolder reference;
  LongSamples(false).Save(reference.path() / "SONG.DMF");
  const Outcome whole = RunKmx2({"/BATCH", "SONG.DMF"}, reference.path());
  ASSERT_EQ(whole.exitCode, 0) << whole.err;
  const std::string expected = ReadFile(reference.path() / "SONG.WAV");

  const Replacement replacements[] = {
      {"renamed over", [](const fs::path& folder) { fs::rename(folder / "OTHER.DMF", folder / "SONG.DMF"); }},
      {"deleted", [](const fs::path& folder) { fs::remove(folder / "SONG.DMF"); }},
  };
  for (const Replacement& r : replacements) {
    SCOPED_TRACE(r.name);
    TempFolder folder;
    LongSamples(false).Save(folder.path() / "SONG.DMF");
    LongSamples(true).Save(folder.path() / "OTHER.DMF");
    const SignalledRun run = RunAndAct(folder.path(), {"/BATCH", "SONG.DMF"}, [&](pid_t) { r.act(folder.path()); });
    ASSERT_TRUE(run.sent) << "the render ended before its progress showed";
    ASSERT_TRUE(WIFEXITED(run.status)) << run.err;
    ASSERT_EQ(WEXITSTATUS(run.status), 0) << run.err;
    EXPECT_TRUE(ReadFile(folder.path() / "SONG.WAV") == expected) << "mixed from another file";
  }
}

}  // namespace
}  // namespace kmx2::e2e
