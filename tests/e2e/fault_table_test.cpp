// One file call fails (the preloaded tests/fault_shim): a render, an
// interruption, an early finish, a resume of either phase and a resume
// finished early, each with the N-th write, pwrite, ftruncate, rename, unlink
// or fsync failing, on one file system or across two. Whatever fails, the
// work is never lost: exit 0 means the very files of a run without the
// fault; any other end leaves a state file that resumes to the right bytes,
// or a WAV file whose header matches its size, and nothing else.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "e2e/process.h"
#include "e2e/signal_run.h"
#include "support/module_builder.h"

namespace kmx2::e2e {
namespace {

using kmx2::testing::ModuleBuilder;
using kmx2::testing::Sample;

// Louder row by row, to its end: every block but the last needs the
// compensation pass, which then writes back more than one piece.
ModuleBuilder RisingSong() {
  ModuleBuilder m;
  m.SongName("RISING").Tracks(2);
  m.AddSample(Sample::Sine8(2000, 40.0).Loop(0, 2000));
  auto& p = m.AddPattern(64);
  for (uint16_t row = 0; row < 64; ++row) {
    p.Note(1 + row % 2, row, 1, static_cast<uint8_t>(40 + row % 24), static_cast<uint8_t>(8 + row * 3));
  }
  m.Orders({0});
  return m;
}

// Esc and "3" n times: the menu comes at rows 1, 3, 5, ...
std::string GoOnTimes(int n) {
  std::string keys;
  for (int i = 0; i < n; ++i) keys += "\x1b" "3";
  return keys;
}

struct Scenario {
  const char* name;
  std::string prepareInput;  // a state file made first with these keys ("" none)
  std::vector<std::string> args;
  std::string input;
};

// A state file 40 rows in, so that a resume finished early rescales
// several pieces.
const std::string kLateInterrupt = GoOnTimes(20) + "\x1b" "1";

const Scenario kScenarios[] = {
    {"Render", "", {"/BATCH", "SONG.DMF"}, ""},
    {"EscThenInterrupt", "", {"SONG.DMF"}, "\x1b" "1"},
    {"EscThenFinish", "", {"SONG.DMF"}, GoOnTimes(20) + "\x1b" "2"},
    {"ResumeRendering", kLateInterrupt, {"/BATCH", "/C:SONG.KMX"}, ""},
    // Finished early 40 rows in, then interrupted in the pass before its
    // third block (two keys that mean nothing go first).
    {"ResumeCompensation", GoOnTimes(20) + "\x1b" "2" "xx" "\x1b" "1", {"/BATCH", "/C:SONG.KMX"}, ""},
    {"ResumeThenFinish", kLateInterrupt, {"/C:SONG.KMX"}, "\x1b" "2"},
};

struct Fault {
  const char* call;
  bool otherFileSystem;  // every rename fails with EXDEV: the program copies
};

const Fault kFaults[] = {
    {"write", false}, {"pwrite", false}, {"ftruncate", false}, {"rename", false},
    {"write", true},  {"pwrite", true},  {"unlink", true},  {"fsync", true},
};

using Files = std::map<std::string, std::string>;  // every file but the module

Files FilesIn(const TempFolder& folder) {
  Files files;
  for (const std::string& name : folder.Entries()) {
    if (name != "SONG.DMF") files[name] = ReadFile(folder.path() / name);
  }
  return files;
}

Environment FaultEnvironment(const Fault& fault, long nth, const std::string& countFile = "") {
  Environment env{{"LD_PRELOAD", KMX2_FAULT_SHIM}, {"KMX2_FAULT_CALL", fault.call},
                  {"KMX2_FAULT_NTH", std::to_string(nth)},
                  // The sanitizer runtime wants to come first; the shim has none.
                  {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
  if (fault.otherFileSystem) env.emplace_back("KMX2_FAULT_OTHER_FILE_SYSTEM", "1");
  if (!countFile.empty()) env.emplace_back("KMX2_FAULT_COUNT", countFile);
  return env;
}

// The calls to fail: the first few, the middle and the last few of the run.
std::vector<long> SampledCalls(long count) {
  std::set<long> picked;
  for (long n : {1L, 2L, 3L, count / 2, count - 1, count}) {
    if (n >= 1 && n <= count) picked.insert(n);
  }
  return {picked.begin(), picked.end()};
}

void PrintTo(const Scenario& s, std::ostream* out) { *out << s.name; }

class Kmx2FaultTable : public ::testing::TestWithParam<Scenario> {
 protected:
  // A folder with the module and, for a resume, the prepared state file.
  void Prepare(const TempFolder& folder) {
    RisingSong().Save(folder.path() / "SONG.DMF");
    if (!prepared_.empty()) TempFolder::Write(folder.path() / "SONG.KMX", {prepared_.begin(), prepared_.end()});
  }

  // What a state file left behind must resume to: the prepared one's end.
  void SetUp() override {
    const Scenario& s = GetParam();
    TempFolder folder;
    RisingSong().Save(folder.path() / "SONG.DMF");
    if (!s.prepareInput.empty()) {
      ASSERT_EQ(RunKmx2({"SONG.DMF"}, folder.path(), s.prepareInput).exitCode, 0);
      prepared_ = ReadFile(folder.path() / "SONG.KMX");
      ASSERT_TRUE(LooksLikeStateFile(prepared_));
      const Outcome resumed = RunKmx2({"/BATCH", "/C:SONG.KMX"}, folder.path());
      ASSERT_EQ(resumed.exitCode, 0) << resumed.err;
      preparedEnd_ = ReadFile(folder.path() / "SONG.WAV");
    }
    TempFolder clean;
    Prepare(clean);
    const Outcome o = RunKmx2(s.args, clean.path(), s.input);
    ASSERT_EQ(o.exitCode, 0) << o.err;
    expected_ = FilesIn(clean);
    ASSERT_FALSE(expected_.empty());
  }

  std::string prepared_, preparedEnd_;
  Files expected_;
};

TEST_P(Kmx2FaultTable, NoFailingCallLosesTheWork) {
  const Scenario& s = GetParam();
  for (const Fault& fault : kFaults) {
    // How many calls of that kind the run makes.
    TempFolder counting;
    Prepare(counting);
    const std::string countFile = (counting.path() / "calls").string();
    ASSERT_EQ(RunKmx2(s.args, counting.path(), s.input, std::chrono::seconds(60), FaultEnvironment(fault, 0, countFile))
                  .exitCode,
              0);
    const long count = std::stol("0" + ReadFile(countFile));
    // Every run writes: no count means the library was not loaded at all.
    if (std::string(fault.call) == "write") {
      ASSERT_GT(count, 0) << "the fault library did not count";
    }
    for (const long nth : SampledCalls(count)) {
      SCOPED_TRACE(std::string(fault.call) + (fault.otherFileSystem ? " across file systems" : "") + " call " +
                   std::to_string(nth) + " of " + std::to_string(count));
      TempFolder folder;
      Prepare(folder);
      const Outcome o = RunKmx2(s.args, folder.path(), s.input, std::chrono::seconds(60), FaultEnvironment(fault, nth));
      const Files files = FilesIn(folder);
      if (o.exitCode == 0) {
        EXPECT_TRUE(files == expected_) << "exit 0 with other files\n" << o.err;
        continue;
      }
      EXPECT_NE(o.exitCode, -1) << "did not end";
      // Nothing is lost that was there: a prepared state file, or rows rendered.
      const bool nothingYet = prepared_.empty() && std::string(fault.call) == "write" && nth == 1;
      if (!nothingYet) {
        EXPECT_FALSE(files.empty()) << "nothing kept\n" << o.err;
      }
      for (const auto& [name, bytes] : files) {
        if (LooksLikeStateFile(bytes)) {
          ASSERT_FALSE(prepared_.empty()) << name << ": a state file the run did not finish\n" << o.err;
          EXPECT_EQ(name, "SONG.KMX") << o.err;
          const Outcome resumed = RunKmx2({"/BATCH", "/C:" + name}, folder.path());
          ASSERT_EQ(resumed.exitCode, 0) << name << " does not resume: " << resumed.err << "\nafter: " << o.err;
          EXPECT_TRUE(ReadFile(folder.path() / "SONG.WAV") == preparedEnd_) << name << " resumes to other bytes";
        } else {
          EXPECT_TRUE(WavMatchesItsSize(bytes)) << name << " is neither a state file nor a whole WAV file\n" << o.err;
          EXPECT_EQ(name, "SONG.WAV") << "a WAV file under another name\n" << o.err;
        }
      }
    }
  }
}

// No room even for the header (a file-size limit of 0): the run leaves no
// empty file of its own behind.
TEST(Kmx2NoRoom, ANewWavWithNothingInItIsRemovedAgain) {
  TempFolder folder;
  RisingSong().Save(folder.path() / "SONG.DMF");
  const std::string command = "cd '" + folder.path().string() + "' && ulimit -f 0 && exec '" KMX2_BINARY
                              "' /BATCH SONG.DMF >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 0);
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{"SONG.DMF"});
}

INSTANTIATE_TEST_SUITE_P(EveryRun, Kmx2FaultTable, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kmx2::e2e
