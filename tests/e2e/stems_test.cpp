// The real binary with /STEMS: a signal mid-render and "kmx2 /C:" give the
// files of a render that never stopped; a stem file gone from beside the
// state file is a refusal that keeps the state file; a signal that ends the
// program at once leaves playable stems; a collection writes every song's
// stems.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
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
  LongSong(40).Save(whole.path() / "SONG.DMF");
  LongSong(40).Save(killed.path() / "SONG.DMF");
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

// A signal that ends the program at once leaves every stem a WAV file that
// matches its size, as it leaves the mix.
TEST(Kmx2Stems, AFatalSignalLeavesStemsThatMatchTheirSize) {
  TempFolder folder;
  LongSong(40).Save(folder.path() / "SONG.DMF");
  const SignalledRun run = RunWithSignals(folder.path(), {"/BATCH", "/STEMS", "SONG.DMF"}, {SIGUSR1});
  ASSERT_TRUE(run.sent) << run.err;
  ASSERT_TRUE(WIFSIGNALED(run.status)) << run.err;
  for (const std::string& name : kStemFiles) {
    const std::string stem = ReadFile(folder.path() / name);
    EXPECT_GT(stem.size(), 44u) << name;
    EXPECT_TRUE(WavMatchesItsSize(stem)) << name << " size " << stem.size();
  }
}

// A collection call with /STEMS: every song's stems beside its mix, each
// the bytes of the song's single render.
TEST(Kmx2Stems, ACollectionWritesEachSongsStems) {
  TempFolder single, many;
  fs::create_directories(many.path() / "out");
  for (const char* name : {"ONE.DMF", "TWO.DMF"}) {
    LongSong(3).Save(single.path() / name);
    LongSong(3).Save(many.path() / name);
    const Outcome alone = RunKmx2({"/BATCH", "/STEMS=1,2", name}, single.path());
    ASSERT_EQ(alone.exitCode, 0) << alone.err;
  }
  const Outcome call = RunKmx2({"/BATCH", "/STEMS=1,2", "ONE.DMF", "TWO.DMF", "out/"}, many.path());
  ASSERT_EQ(call.exitCode, 0) << call.err;
  const std::vector<std::string> names = {"ONE.01.WAV", "ONE.02.WAV", "ONE.WAV", "TWO.01.WAV", "TWO.02.WAV", "TWO.WAV"};
  std::vector<std::string> entries;
  for (const auto& entry : fs::directory_iterator(many.path() / "out")) entries.push_back(entry.path().filename().string());
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, names);
  for (const std::string& name : names) {
    EXPECT_TRUE(ReadFile(many.path() / "out" / name) == ReadFile(single.path() / name)) << name << " differs";
  }
}

}  // namespace
}  // namespace kmx2::e2e
