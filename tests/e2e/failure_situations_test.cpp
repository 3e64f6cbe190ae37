// What the real binary leaves behind when things go wrong around it: a reader
// that goes away, a file-size limit, no room for the state record, a resume
// of a state file whose module was replaced or whose values were damaged, a
// resume that fails later, signals close together, two renders of one file,
// a damaged module's text, a state file on another file system. Each situation is
// checked by its exit code and by the files left in the folder: which exist,
// which play, which resume to the file an undisturbed render writes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <sndfile.h>

#include "e2e/environment.h"
#include "e2e/process.h"
#include "e2e/steady_song.h"
#include "support/module_builder.h"

namespace kmx2::e2e {
namespace {

using kmx2::testing::ModuleBuilder;
using kmx2::testing::Sample;
using Clock = std::chrono::steady_clock;

// Some two minutes of four looped tracks: long enough that signals and a
// second render meet a render that is still running.
ModuleBuilder Song(size_t orders = 60) { return SteadySong("FAILURES", 4, orders); }

// How the child is started: its standard input (then ended), where its
// output goes, and the limits it runs under. Signals start at their defaults,
// as from a shell.
struct Launch {
  std::vector<std::string> args;
  fs::path cwd;
  std::string input;
  bool outputReaderGone = false;  // stdout and stderr: a pipe nobody reads any more
  rlim_t fileSizeLimit = RLIM_INFINITY;
  fs::path errorLog;  // stderr goes here unless the reader is gone
};

pid_t Start(const Launch& l) {
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return -1;
  // The keys are in the pipe before the child starts: it reads them at its
  // first poll however the two processes are scheduled (they fit the pipe).
  if (!l.input.empty() && write(in[1], l.input.data(), l.input.size()) != static_cast<ssize_t>(l.input.size())) {
    return -1;
  }
  const pid_t pid = fork();
  if (pid != 0) {
    close(in[0]);
    close(out[1]);
    close(in[1]);
    close(out[0]);  // the reader goes at once: every write of the child meets a closed pipe
    return pid;
  }
  for (int s : {SIGPIPE, SIGXFSZ, SIGINT, SIGTERM, SIGHUP}) signal(s, SIG_DFL);
  const rlimit limit{l.fileSizeLimit, l.fileSizeLimit};
  setrlimit(RLIMIT_FSIZE, &limit);
  close(in[1]);
  dup2(in[0], 0);
  if (l.outputReaderGone) {
    dup2(out[1], 1);
    dup2(out[1], 2);
  } else {
    const int log = open(l.errorLog.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    const int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, 1);
    dup2(log, 2);
  }
  if (chdir(l.cwd.c_str()) != 0) _exit(126);
  std::vector<std::string> copies(l.args);
  std::vector<char*> argv{const_cast<char*>(KMX2_BINARY)};
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  execv(KMX2_BINARY, argv.data());
  _exit(127);
}

// The exit code; -1 when a signal ended the child, -2 when it had to be killed.
int Wait(pid_t pid, std::chrono::seconds timeout = std::chrono::seconds(120)) {
  const auto deadline = Clock::now() + timeout;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) != pid) {
    if (Clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -2;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

uint32_t U32At(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
  return v;
}

// A WAV file whose header tells of every sample in it, and of some.
::testing::AssertionResult Plays(const fs::path& path) {
  const std::string wav = ReadFile(path);
  if (wav.size() <= 44) return ::testing::AssertionFailure() << path << " holds no samples";
  if (wav.substr(0, 4) != "RIFF" || wav.substr(36, 4) != "data") {
    return ::testing::AssertionFailure() << path << " has no WAV header";
  }
  if (U32At(wav, 40) + 44 != wav.size() || U32At(wav, 4) + 8 != wav.size()) {
    return ::testing::AssertionFailure() << path << ": the header tells of " << U32At(wav, 40) << " bytes, the file holds "
                                         << wav.size() - 44;
  }
  return ::testing::AssertionSuccess();
}

// The samples of a sound file, as libsndfile reads them.
std::vector<int16_t> SamplesOf(const fs::path& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return {};
  std::vector<int16_t> samples(static_cast<size_t>(info.frames * info.channels));
  samples.resize(static_cast<size_t>(sf_read_short(file, samples.data(), static_cast<sf_count_t>(samples.size()))));
  sf_close(file);
  return samples;
}

class FailureSituations : public ::testing::Test {
 protected:
  // What an undisturbed render of Song() writes.
  static const std::string& Reference() {
    static const std::string reference = [] {
      TempFolder f;
      Song().Save(f.path() / "SONG.DMF");
      const Outcome o = RunKmx2({"/BATCH", "SONG.DMF"}, f.path());
      return o.exitCode == 0 ? ReadFile(f.path() / "SONG.WAV") : std::string();
    }();
    return reference;
  }

  void SetUp() override {
    ASSERT_GT(Reference().size(), 1000000u);
    Song().Save(folder.path() / "SONG.DMF");
  }

  Launch In(const fs::path& cwd, std::vector<std::string> args) {
    Launch l;
    l.args = std::move(args);
    l.cwd = cwd;
    l.errorLog = logs.path() / "err.txt";
    return l;
  }
  int Run(const Launch& l) { return Wait(Start(l)); }
  std::string Errors() const { return ReadFile(logs.path() / "err.txt"); }

  // Esc at the first row and "1": a state file of the first rows.
  int Interrupt(const fs::path& cwd, std::vector<std::string> args, rlim_t limit = RLIM_INFINITY) {
    Launch l = In(cwd, std::move(args));
    l.input = "\x1b" "1";
    l.fileSizeLimit = limit;
    return Run(l);
  }
  // Starts a render and waits until its first rows are in `wav`.
  pid_t StartRendering(const Launch& l, const fs::path& wav) {
    const pid_t pid = Start(l);
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    std::error_code ec;
    while (!(fs::file_size(wav, ec) > 44 && !ec) && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return pid;
  }
  // "kmx2 /C:" on the state file finishes the file an undisturbed render writes.
  ::testing::AssertionResult ResumesToReference(const fs::path& cwd, const std::string& state, const fs::path& wav) {
    const int code = Run(In(cwd, {"/BATCH", "/C:" + state}));
    if (code != 0) return ::testing::AssertionFailure() << "resuming ended with " << code << ": " << Errors();
    if (ReadFile(wav) != Reference()) return ::testing::AssertionFailure() << "the resumed file differs";
    return ::testing::AssertionSuccess();
  }

  // Starts a render into another format and waits until its working file
  // (a hidden one beside the target) holds its first rows.
  pid_t StartEncodedRendering(const Launch& l) {
    const pid_t pid = Start(l);
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    for (;;) {
      for (const std::string& name : folder.Entries()) {
        std::error_code ec;
        if (name[0] == '.' && fs::file_size(dir / name, ec) > 44 && !ec) return pid;
      }
      if (Clock::now() > deadline) return pid;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }

  TempFolder folder, logs;
  const fs::path dir = folder.path();
};

using Entries = std::vector<std::string>;

TEST_F(FailureSituations, EachLeavesFilesThatPlayOrResume) {
  struct Situation {
    const char* name;
    std::function<void()> act;
  };
  const Situation situations[] = {
      {"output into a pipe whose reader has gone: the render goes on",
       [&] {
         Launch l = In(dir, {"/BATCH", "SONG.DMF"});
         l.outputReaderGone = true;
         EXPECT_EQ(Run(l), 0);
         EXPECT_EQ(folder.Entries(), (Entries{"SONG.DMF", "SONG.WAV"}));
         EXPECT_TRUE(ReadFile(dir / "SONG.WAV") == Reference());
       }},
      {"a file-size limit: run-time error 27, the samples so far play",
       [&] {
         Launch l = In(dir, {"/BATCH", "SONG.DMF"});
         l.fileSizeLimit = 1000000;
         EXPECT_EQ(Run(l), 27);
         EXPECT_EQ(folder.Entries(), (Entries{"SONG.DMF", "SONG.WAV"}));
         EXPECT_TRUE(Plays(dir / "SONG.WAV"));
         EXPECT_NE(Errors().find("Runtime error 27 at WriteBlock"), std::string::npos) << Errors();
       }},
      {"no room for the state record: the samples so far stay a WAV file",
       [&] {
         ASSERT_EQ(Interrupt(dir, {"/BATCH", "SONG.DMF"}), 0);
         const uint32_t recordOffset = U32At(ReadFile(dir / "SONG.KMX"), 4);
         fs::remove(dir / "SONG.KMX");
         EXPECT_EQ(Interrupt(dir, {"/BATCH", "SONG.DMF"}, recordOffset + 100), 27);
         EXPECT_EQ(folder.Entries(), (Entries{"SONG.DMF", "SONG.WAV"}));
         EXPECT_TRUE(Plays(dir / "SONG.WAV"));
         EXPECT_EQ(fs::file_size(dir / "SONG.WAV"), recordOffset);
         EXPECT_NE(Errors().find("kept, not normalised, in the WAV file SONG.WAV"), std::string::npos) << Errors();
       }},
      {"a resume whose module was replaced by another song: the state file stays as it was",
       [&] {
         ASSERT_EQ(Interrupt(dir, {"/BATCH", "SONG.DMF"}), 0);
         const std::string state = ReadFile(dir / "SONG.KMX");
         Song(80).Save(dir / "SONG.DMF");
         ASSERT_EQ(Run(In(dir, {"/BATCH", "/C:SONG.KMX"})), 1);
         EXPECT_EQ(folder.Entries(), (Entries{"SONG.DMF", "SONG.KMX"}));
         EXPECT_TRUE(ReadFile(dir / "SONG.KMX") == state) << "the state file changed";
         EXPECT_NE(Errors().find("\"SONG.DMF\" is not the module \"SONG.KMX\" was made from!"), std::string::npos)
             << Errors();
         Song().Save(dir / "SONG.DMF");
         EXPECT_TRUE(ResumesToReference(dir, "SONG.KMX", dir / "SONG.WAV"));
       }},
      {"a resume that fails later (a file-size limit): the state file is put back as it was",
       [&] {
         ASSERT_EQ(Interrupt(dir, {"/BATCH", "SONG.DMF"}), 0);
         const std::string state = ReadFile(dir / "SONG.KMX");
         Launch l = In(dir, {"/BATCH", "/C:SONG.KMX"});
         l.fileSizeLimit = 2000000;
         EXPECT_EQ(Run(l), 27);
         EXPECT_EQ(folder.Entries(), (Entries{"SONG.DMF", "SONG.KMX"}));
         EXPECT_TRUE(ReadFile(dir / "SONG.KMX") == state) << "the state file changed";
         EXPECT_NE(Errors().find("The state file SONG.KMX is kept as it was"), std::string::npos) << Errors();
         EXPECT_TRUE(ResumesToReference(dir, "SONG.KMX", dir / "SONG.WAV"));
       }},
      {"a state file with an earlier row, or a bpm of 0: refused before anything changes",
       [&] {
         ASSERT_EQ(Interrupt(dir, {"/BATCH", "SONG.DMF"}), 0);
         const std::string state = ReadFile(dir / "SONG.KMX");
         const size_t record = U32At(state, 4);
         // Behind the tag, version, phase, the two names of 8 and 18 bytes of values.
         const size_t currentRow = record + 10 + 9 + 9 + 18;
         ASSERT_NE(state[currentRow], 0);
         for (const size_t at : {currentRow, state.size() - 1}) {
           std::string damaged = state;
           damaged[at] = 0;
           damaged[at + 1 == state.size() ? at : at + 1] = 0;
           { std::ofstream(dir / "SONG.KMX", std::ios::binary) << damaged; }
           EXPECT_EQ(Run(In(dir, {"/BATCH", "/C:SONG.KMX"})), 1);
           EXPECT_EQ(folder.Entries(), (Entries{"SONG.DMF", "SONG.KMX"}));
           EXPECT_TRUE(ReadFile(dir / "SONG.KMX") == damaged) << "the state file changed";
         }
         EXPECT_NE(Errors().find("Error in KMX - file!"), std::string::npos) << Errors();
       }},
      {"two interrupt signals close together: one complete state file, 128 + the signal",
       [&] {
         for (const int gapMs : {0, 5, 20, 50}) {
           SCOPED_TRACE("a gap of " + std::to_string(gapMs) + " ms");
           fs::remove(logs.path() / "err.txt");
           const pid_t pid = StartRendering(In(dir, {"/BATCH", "SONG.DMF"}), dir / "SONG.WAV");
           kill(pid, SIGTERM);
           std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
           kill(pid, SIGTERM);
           EXPECT_EQ(Wait(pid), 128 + SIGTERM) << Errors();
           EXPECT_EQ(folder.Entries(), (Entries{"SONG.DMF", "SONG.KMX"}));
           if (gapMs == 50) {
             EXPECT_TRUE(ResumesToReference(dir, "SONG.KMX", dir / "SONG.WAV"));
           } else {
             EXPECT_EQ(ReadFile(dir / "SONG.KMX").substr(0, 4), "KMXD");
             fs::remove(dir / "SONG.KMX");
           }
         }
       }},
      {"a second render into the file a render is writing: refused at once, naming it",
       [&] {
         Song().Save(dir / "OTHER.DMF");
         const pid_t first = StartRendering(In(dir, {"/BATCH", "SONG.DMF", "MIX.WAV"}), dir / "MIX.WAV");
         kill(first, SIGSTOP);  // however fast it renders, it is still at it
         EXPECT_EQ(Run(In(dir, {"/BATCH", "OTHER.DMF", "MIX.WAV"})), 1);
         kill(first, SIGCONT);
         EXPECT_NE(Errors().find("File \"MIX.WAV\" is being written by another KMX2 run!"), std::string::npos)
             << Errors();
         EXPECT_EQ(Wait(first), 0);
         EXPECT_EQ(folder.Entries(), (Entries{"MIX.WAV", "OTHER.DMF", "SONG.DMF"}));
         EXPECT_TRUE(ReadFile(dir / "MIX.WAV") == Reference()) << "the first render's file was changed";
       }},
      {"a chunk tag of ESC [2J in place of PATT: refused, the tag shown escaped",
       [&] {
         ModuleBuilder m = Song();
         m.Patch(m.Layout().chunk.at("PATT"), {0x1B, '[', '2', 'J'});
         m.Save(dir / "SONG.DMF");
         EXPECT_EQ(Run(In(dir, {"/BATCH", "SONG.DMF"})), 1);
         EXPECT_EQ(folder.Entries(), (Entries{"SONG.DMF"}));
         EXPECT_NE(Errors().find("Fehler in DDMF: PATT --> \\x1B[2J"), std::string::npos) << Errors();
         EXPECT_EQ(Errors().find('\x1b'), std::string::npos) << "a raw control byte reached the terminal";
       }},
      {"a state file on another file system than the WAV file: copied there",
       [&] {
         // The module's folder (and so the state name) in memory, the target here.
         if (!fs::exists("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
         const kmx2::testing::TempFolder inMemory(kmx2::testing::TempFolder::kStay, "/dev/shm");
         if (!inMemory.made()) GTEST_SKIP() << "no /dev/shm";
         const fs::path shm = inMemory.path();
         Song().Save(shm / "SONG.DMF");
         const fs::path wav = dir / "OUT.WAV";
         EXPECT_EQ(Interrupt(shm, {"/BATCH", "SONG.DMF", wav.string()}), 0) << Errors();
         EXPECT_EQ(folder.Entries(), (Entries{"SONG.DMF"}));
         EXPECT_TRUE(fs::exists(shm / "SONG.KMX"));
         EXPECT_TRUE(ResumesToReference(shm, "SONG.KMX", wav));
         EXPECT_FALSE(fs::exists(shm / "SONG.KMX"));
       }},
  };
  for (const Situation& s : situations) {
    SCOPED_TRACE(s.name);
    for (const std::string& name : folder.Entries()) fs::remove_all(dir / name);
    fs::remove(logs.path() / "err.txt");
    Song().Save(dir / "SONG.DMF");
    s.act();
  }
}

// The same situations for a FLAC target: the work happens in a hidden WAV
// file beside it, which no situation leaves behind; a state file resumes
// to the FLAC file of the samples an undisturbed render writes.
TEST_F(FailureSituations, AFlacRenderLeavesNoWorkingFileInAny) {
  const ScopedEnvironment english{{"LC_ALL", "C"}};  // the working file's line is looked for in English
  const fs::path referenceWav = logs.path() / "reference.wav";
  { std::ofstream(referenceWav, std::ios::binary) << Reference(); }
  const std::vector<int16_t> reference = SamplesOf(referenceWav);
  const std::vector<std::string> render = {"/BATCH", "/FORMAT=flac", "SONG.DMF"};
  const auto resumesToReference = [&]() -> ::testing::AssertionResult {
    const int code = Run(In(dir, {"/BATCH", "/C:SONG.KMX"}));
    if (code != 0) return ::testing::AssertionFailure() << "resuming ended with " << code << ": " << Errors();
    if (folder.Entries() != Entries{"SONG.DMF", "SONG.FLAC"}) return ::testing::AssertionFailure() << "files left";
    if (SamplesOf(dir / "SONG.FLAC") != reference) return ::testing::AssertionFailure() << "the samples differ";
    return ::testing::AssertionSuccess();
  };
  struct Situation {
    const char* name;
    std::function<void()> act;
  };
  const Situation situations[] = {
      {"output into a pipe whose reader has gone: the render goes on",
       [&] {
         Launch l = In(dir, render);
         l.outputReaderGone = true;
         EXPECT_EQ(Run(l), 0);
         EXPECT_EQ(folder.Entries(), (Entries{"SONG.DMF", "SONG.FLAC"}));
         EXPECT_TRUE(SamplesOf(dir / "SONG.FLAC") == reference);
       }},
      {"a file-size limit: run-time error 27, the working file removed",
       [&] {
         Launch l = In(dir, render);
         l.fileSizeLimit = 1000000;
         EXPECT_EQ(Run(l), 27);
         EXPECT_EQ(folder.Entries(), (Entries{"SONG.DMF"}));
         EXPECT_NE(Errors().find("Runtime error 27 at WriteBlock"), std::string::npos) << Errors();
         EXPECT_NE(Errors().find("Nothing was written to SONG.FLAC; the render's working file is removed."),
                   std::string::npos)
             << Errors();
       }},
      {"no room for the state record: nothing left",
       [&] {
         ASSERT_EQ(Interrupt(dir, render), 0);
         const uint32_t recordOffset = U32At(ReadFile(dir / "SONG.KMX"), 4);
         fs::remove(dir / "SONG.KMX");
         EXPECT_EQ(Interrupt(dir, render, recordOffset + 100), 27);
         EXPECT_EQ(folder.Entries(), (Entries{"SONG.DMF"}));
       }},
      {"an interruption, then a resume that fails later: the state file put back, then resumed",
       [&] {
         ASSERT_EQ(Interrupt(dir, render), 0);
         EXPECT_EQ(folder.Entries(), (Entries{"SONG.DMF", "SONG.KMX"}));
         const std::string state = ReadFile(dir / "SONG.KMX");
         Launch l = In(dir, {"/BATCH", "/C:SONG.KMX"});
         l.fileSizeLimit = 2000000;
         EXPECT_EQ(Run(l), 27);
         EXPECT_EQ(folder.Entries(), (Entries{"SONG.DMF", "SONG.KMX"}));
         EXPECT_TRUE(ReadFile(dir / "SONG.KMX") == state) << "the state file changed";
         EXPECT_TRUE(resumesToReference());
       }},
      {"a signal while rendering: a state file, resumed to the same samples",
       [&] {
         const pid_t pid = StartEncodedRendering(In(dir, render));
         kill(pid, SIGTERM);
         EXPECT_EQ(Wait(pid), 128 + SIGTERM) << Errors();
         EXPECT_EQ(folder.Entries(), (Entries{"SONG.DMF", "SONG.KMX"}));
         EXPECT_TRUE(resumesToReference());
       }},
      {"another program's file under the target's name: refused, left alone",
       [&] {
         { std::ofstream(dir / "SONG.FLAC") << "notes"; }
         EXPECT_EQ(Run(In(dir, render)), 1);
         EXPECT_EQ(folder.Entries(), (Entries{"SONG.DMF", "SONG.FLAC"}));
         EXPECT_EQ(ReadFile(dir / "SONG.FLAC"), "notes");
       }},
      {"the program's own FLAC file under the target's name: replaced",
       [&] {
         ASSERT_EQ(Run(In(dir, {"/BATCH", "/FORMAT=flac", "/MONO", "SONG.DMF"})), 0);
         EXPECT_EQ(Run(In(dir, render)), 0);
         EXPECT_EQ(folder.Entries(), (Entries{"SONG.DMF", "SONG.FLAC"}));
         EXPECT_TRUE(SamplesOf(dir / "SONG.FLAC") == reference);
       }},
  };
  for (const Situation& s : situations) {
    SCOPED_TRACE(s.name);
    for (const std::string& name : folder.Entries()) fs::remove_all(dir / name);
    fs::remove(logs.path() / "err.txt");
    Song().Save(dir / "SONG.DMF");
    s.act();
  }
}

}  // namespace
}  // namespace kmx2::e2e
