// The real binary with /STEMS: a signal mid-render and "kmx2 /C:" give the
// files of a render that never stopped; a stem file gone from beside the
// state file is a refusal that keeps the state file.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/process.h"
#include "e2e/signal_run.h"

namespace kmx2::e2e {
namespace {

const std::vector<std::string> kStemFiles = {"SONG.01.WAV", "SONG.02.WAV", "SONG.03.WAV", "SONG.04.WAV"};

TEST(Kmx2Stems, ASignalAndResumeGiveTheFilesOfARenderThatNeverStopped) {
  TempFolder whole, killed;
  LongSong(150).Save(whole.path() / "SONG.DMF");
  LongSong(150).Save(killed.path() / "SONG.DMF");
  const Outcome full = RunKmx2({"/BATCH", "/STEMS", "SONG.DMF"}, whole.path());
  ASSERT_EQ(full.exitCode, 0) << full.err;
  std::vector<std::string> all = {"SONG.DMF", "SONG.WAV"};
  all.insert(all.end(), kStemFiles.begin(), kStemFiles.end());
  std::sort(all.begin(), all.end());
  ASSERT_EQ(whole.Entries(), all);

  std::string err;
  ASSERT_EQ(RenderAndSignal(killed.path(), {"/BATCH", "/STEMS", "SONG.DMF"}, SIGTERM, err), 128 + SIGTERM) << err;
  ASSERT_TRUE(fs::exists(killed.path() / "SONG.KMX"));
  // The stems so far are playable files under their header.
  EXPECT_TRUE(WavMatchesItsSize(ReadFile(killed.path() / "SONG.01.WAV")));

  // A stem missing: the resume is refused, the state file stays as it was.
  const std::string state = ReadFile(killed.path() / "SONG.KMX");
  fs::rename(killed.path() / "SONG.03.WAV", killed.path() / "away.wav");
  const Outcome refused = RunKmx2({"/BATCH", "/C:SONG.KMX"}, killed.path());
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("SONG.03.WAV"), std::string::npos) << refused.err;
  EXPECT_TRUE(ReadFile(killed.path() / "SONG.KMX") == state);
  fs::rename(killed.path() / "away.wav", killed.path() / "SONG.03.WAV");

  const Outcome resumed = RunKmx2({"/BATCH", "/C:SONG.KMX"}, killed.path());
  ASSERT_EQ(resumed.exitCode, 0) << resumed.err;
  EXPECT_EQ(killed.Entries(), all);
  for (const std::string& name : all) {
    EXPECT_TRUE(ReadFile(killed.path() / name) == ReadFile(whole.path() / name)) << name << " differs";
  }
}

}  // namespace
}  // namespace kmx2::e2e
