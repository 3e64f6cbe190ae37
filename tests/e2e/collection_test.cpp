// Calls of many modules with the real binary: every song rendered as it
// would be alone, names refused before anything is written, the summary and
// the exit codes, and a collection interrupted by a signal and continued
// with "*.kmx".
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "e2e/environment.h"
#include "e2e/process.h"
#include "e2e/signal_run.h"
#include "support/module_builder.h"
#include "support/pty_runner.h"

namespace kmx2::e2e {
namespace {

using kmx2::testing::ModuleBuilder;
using kmx2::testing::Sample;

// The texts these tests look for are the program's English ones: the binary
// runs under LC_ALL=C while a test runs.
class Kmx2Collection : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* before = std::getenv("LC_ALL");
    had_ = before != nullptr;
    if (had_) before_ = before;
    setenv("LC_ALL", "C", 1);
  }
  void TearDown() override {
    if (had_) {
      setenv("LC_ALL", before_.c_str(), 1);
    } else {
      unsetenv("LC_ALL");
    }
  }

 private:
  bool had_ = false;
  std::string before_;
};

// A short song; `note` makes two songs differ.
ModuleBuilder Song(uint8_t note, size_t orders = 3) {
  ModuleBuilder m;
  m.Tracks(3);
  m.AddSample(Sample::Sine16(2000, 40.0, 20000).Loop(100, 2000));
  m.AddSample(Sample::Square8(3000, 25.0, 100).Loop(0, 3000));
  auto& p = m.AddPattern(64);
  for (uint16_t row = 0; row < 64; row += 4) {
    p.Note(1 + (row / 4) % 3, row, 1 + (row / 8) % 2, static_cast<uint8_t>(note + row % 24), static_cast<uint8_t>(60 + row * 2));
    p.Put(1 + (row / 4 + 1) % 3, static_cast<uint16_t>(row + 2), {.volumeEffect = 1, .volumeParam = 9});
  }
  m.Orders(std::vector<uint16_t>(orders, 0));
  return m;
}

// Each song rendered alone, in a folder of its own: the bytes a collection
// must give.
std::vector<std::string> AloneRenders(const std::vector<std::pair<std::string, ModuleBuilder>>& songs,
                                      const std::vector<std::string>& options) {
  std::vector<std::string> files;
  for (const auto& [name, song] : songs) {
    TempFolder alone;
    song.Save(alone.path() / name);
    std::vector<std::string> args = options;
    args.insert(args.end(), {"/BATCH", name});
    const Outcome o = RunKmx2(args, alone.path());
    EXPECT_EQ(o.exitCode, 0) << o.err;
    files.push_back(ReadFile(alone.path() / (fs::path(name).stem().string() + ".wav")));
  }
  return files;
}

TEST_F(Kmx2Collection, EverySongAsAloneAndTheBadNamesInTheSummary) {
  const std::vector<std::pair<std::string, ModuleBuilder>> songs = {
      {"first song.dmf", Song(37)}, {"second.dmf", Song(45)}, {"third.dmf", Song(30)}};
  const std::vector<std::string> expected = AloneRenders(songs, {"/HZ=22050"});
  for (const char* jobs : {"/JOBS=1", "/JOBS=3"}) {
    SCOPED_TRACE(jobs);
    TempFolder folder;
    fs::create_directories(folder.path() / "mods");
    fs::create_directories(folder.path() / "out");
    for (const auto& [name, song] : songs) song.Save(folder.path() / "mods" / name);
    // A module that the loader refuses, among the good ones.
    std::string damaged = ReadFile(folder.path() / "mods/second.dmf").substr(0, 40);
    std::ofstream(folder.path() / "mods/damaged.dmf", std::ios::binary) << damaged;

    const Outcome o = RunKmx2({"/BATCH", jobs, "/HZ=22050", "/LOUDER", "mods/", "missing.dmf", "out/"}, folder.path());
    EXPECT_EQ(o.exitCode, 1) << o.out << o.err;
    // An unknown option is named once, by the call, not again by every song.
    const size_t unknown = o.err.find("Unknown option \"/LOUDER\" ignored.");
    EXPECT_NE(unknown, std::string::npos) << o.err;
    EXPECT_EQ(o.err.find("Unknown option", unknown + 1), std::string::npos) << o.err;
    EXPECT_EQ(o.out.find("Unknown option"), std::string::npos) << o.out;
    EXPECT_EQ(ReadFile(folder.path() / "out/first song.wav"), expected[0]);
    EXPECT_EQ(ReadFile(folder.path() / "out/second.wav"), expected[1]);
    EXPECT_EQ(ReadFile(folder.path() / "out/third.wav"), expected[2]);
    EXPECT_FALSE(fs::exists(folder.path() / "out/damaged.wav"));
    // The summary: one line per name in the order given, then the totals.
    // A damaged module is its song's failure (run-time error 100 here).
    const size_t damagedLine = o.out.rfind("Failed \"mods/damaged.dmf\" (exit code 100)");
    const size_t first = o.out.find("Finished \"out/first song.wav\"", damagedLine);
    const size_t missing = o.out.find("Not rendered: File \"missing.dmf\" not found!", first);
    const size_t totals = o.out.find("5 songs: 3 finished, 0 interrupted, 2 refused or failed, 0 not started", missing);
    EXPECT_NE(damagedLine, std::string::npos) << o.out;
    EXPECT_NE(first, std::string::npos) << o.out;
    EXPECT_NE(missing, std::string::npos) << o.out;
    EXPECT_NE(totals, std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("\x1b"), std::string::npos);
  }
}

// /PEAK, /MUTE and /SOLO go to every song: each file is its single render
// with them; the summary names the peak level. A value out of range is
// refused by the call before any song starts.
TEST_F(Kmx2Collection, LevelOptionsGoToEverySong) {
  const std::vector<std::pair<std::string, ModuleBuilder>> songs = {{"one.dmf", Song(37)}, {"two.dmf", Song(45)}};
  const std::vector<std::string> options = {"/HZ=22050", "/PEAK=-1", "/MUTE=2"};
  const std::vector<std::string> expected = AloneRenders(songs, options);
  ASSERT_NE(expected[0], AloneRenders(songs, {"/HZ=22050"})[0]);
  TempFolder folder;
  for (const auto& [name, song] : songs) song.Save(folder.path() / name);
  std::vector<std::string> args = options;
  args.insert(args.end(), {"/BATCH", "one.dmf", "two.dmf"});
  const Outcome o = RunKmx2(args, folder.path());
  EXPECT_EQ(o.exitCode, 0) << o.out << o.err;
  EXPECT_EQ(ReadFile(folder.path() / "one.wav"), expected[0]);
  EXPECT_EQ(ReadFile(folder.path() / "two.wav"), expected[1]);
  EXPECT_NE(o.out.find("Finished \"one.wav\": "), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("16-bit stereo, peak -1.0 dBFS, took"), std::string::npos) << o.out;

  TempFolder refused;
  for (const auto& [name, song] : songs) song.Save(refused.path() / name);
  const Outcome r = RunKmx2({"/BATCH", "/SOLO=0", "one.dmf", "two.dmf"}, refused.path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("Invalid track \"0\" in \"/SOLO=0\""), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(refused.path() / "one.wav"));
  EXPECT_FALSE(fs::exists(refused.path() / "two.wav"));
}

// Standard output takes one song: two are refused before anything is
// written, and nothing goes to standard output.
TEST_F(Kmx2Collection, ManySongsToStandardOutputAreRefused) {
  TempFolder folder;
  Song(37).Save(folder.path() / "one.dmf");
  Song(45).Save(folder.path() / "two.dmf");
  const Outcome o = RunKmx2({"/BATCH", "one.dmf", "two.dmf", "-"}, folder.path());
  EXPECT_EQ(o.exitCode, 1) << o.err;
  EXPECT_NE(o.err.find("Standard output (\"-\") takes the file of one module"), std::string::npos) << o.err;
  EXPECT_EQ(o.out, "");
  EXPECT_FALSE(fs::exists(folder.path() / "one.wav"));
  EXPECT_FALSE(fs::exists(folder.path() / "two.wav"));
}

// A format that cannot take the rate is refused once, before any song starts,
// as for one module.
TEST_F(Kmx2Collection, ARateTheFormatCannotTakeIsRefusedOnceAtTheStart) {
  TempFolder folder;
  Song(37).Save(folder.path() / "one.dmf");
  Song(45).Save(folder.path() / "two.dmf");
  const Outcome o = RunKmx2({"/BATCH", "/FORMAT=opus", "one.dmf", "two.dmf"}, folder.path());
  EXPECT_EQ(o.exitCode, 1) << o.err;
  const size_t said = o.err.find("Opus takes only 8000, 12000, 16000, 24000 or 48000 Hz");
  EXPECT_NE(said, std::string::npos) << o.err;
  EXPECT_EQ(o.err.find("Opus takes only", said + 1), std::string::npos) << o.err;
  EXPECT_EQ((o.out + o.err).find("Started"), std::string::npos) << o.out << o.err;
}

TEST_F(Kmx2Collection, TwoSongsThatWouldWriteOneFileAreRefusedBeforeAnything) {
  TempFolder folder;
  fs::create_directories(folder.path() / "disc1");
  fs::create_directories(folder.path() / "disc2");
  Song(37).Save(folder.path() / "disc1/intro.dmf");
  Song(45).Save(folder.path() / "disc2/intro.dmf");
  Song(30).Save(folder.path() / "disc1/outro.dmf");
  const Outcome o = RunKmx2({"/BATCH", "disc1/outro.dmf", "disc1/intro.dmf", "disc2/intro.dmf"}, folder.path());
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_NE(o.err.find("\"disc1/intro.dmf\" and \"disc2/intro.dmf\" would both write \"intro.wav\"."),
            std::string::npos)
      << o.err;
  EXPECT_NE(o.err.find("an output folder of its own"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("KMX2 aborted."), std::string::npos) << o.err;
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"disc1", "disc2"}));
  EXPECT_FALSE(fs::exists(folder.path() / "outro.wav"));
}

// Starts the binary with its output into a file, sends `signal` once every
// song's WAV file has grown to `bytes`, and returns the exit code.
int RenderAndSignal(const fs::path& folder, const std::vector<std::string>& args, const std::vector<std::string>& wavs,
                    int signal, std::string& out) {
  const fs::path log = folder / "../collection-log";
  const pid_t pid = fork();
  if (pid < 0) return -2;
  if (pid == 0) {
    const int devNull = open("/dev/null", O_RDONLY);
    const int file = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(devNull, 0);
    dup2(file, 1);
    dup2(file, 2);
    if (chdir(folder.c_str()) != 0) _exit(126);
    std::vector<std::string> copies(args);
    std::vector<char*> argv{const_cast<char*>(KMX2_BINARY)};
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(KMX2_BINARY, argv.data());
    _exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  bool sent = false;
  int status = 0;
  for (;;) {
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    if (!sent) {
      bool allGoing = true;
      for (const std::string& wav : wavs) {
        std::error_code e;
        allGoing = allGoing && fs::file_size(folder / wav, e) >= (1u << 18) && !e;
      }
      if (allGoing) {
        kill(pid, signal);
        sent = true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  out = ReadFile(log);
  fs::remove(log);
  if (!sent) return -3;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(Kmx2Collection, ASignalLeavesEveryStateFileAndStarKmxContinuesToTheSameBytes) {
  // Long enough to be going when the signal comes, at a small rate to keep
  // the files small.
  const std::vector<std::pair<std::string, ModuleBuilder>> songs = {
      {"one.dmf", Song(37, 300)}, {"two.dmf", Song(45, 300)}, {"three.dmf", Song(30, 300)}};
  const std::vector<std::string> options = {"/HZ=11025", "/MONO"};
  const std::vector<std::string> expected = AloneRenders(songs, options);

  TempFolder folder;
  for (const auto& [name, song] : songs) song.Save(folder.path() / name);
  std::string out;
  std::vector<std::string> args = options;
  args.insert(args.end(), {"/BATCH", "/JOBS=3", "one.dmf", "two.dmf", "three.dmf"});
  const int code = RenderAndSignal(folder.path(), args, {"one.wav", "two.wav", "three.wav"}, SIGTERM, out);
  ASSERT_EQ(code, 128 + SIGTERM) << out;
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"one.dmf", "one.kmx", "three.dmf", "three.kmx", "two.dmf",
                                                        "two.kmx"}))
      << out;
  EXPECT_NE(out.find("Interrupted \"two.dmf\": KMX - file \"two.kmx\", continue with: kmx2 /C:two.kmx"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("3 songs: 0 finished, 3 interrupted"), std::string::npos) << out;

  // The pattern as typed: the program finds the state files itself.
  const Outcome resumed = RunKmx2({"/BATCH", "*.kmx"}, folder.path());
  ASSERT_EQ(resumed.exitCode, 0) << resumed.out << resumed.err;
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"one.dmf", "one.wav", "three.dmf", "three.wav", "two.dmf",
                                                        "two.wav"}));
  EXPECT_TRUE(ReadFile(folder.path() / "one.wav") == expected[0]);
  EXPECT_TRUE(ReadFile(folder.path() / "two.wav") == expected[1]);
  EXPECT_TRUE(ReadFile(folder.path() / "three.wav") == expected[2]);
}

TEST_F(Kmx2Collection, AtATerminalTheScreenShowsTheSongsAndEscOneKeepsEveryRunningOne) {
  const std::vector<std::pair<std::string, ModuleBuilder>> songs = {
      {"one.dmf", Song(37, 300)}, {"two.dmf", Song(45, 300)}, {"three.dmf", Song(30, 300)}};
  const std::vector<std::string> expected = AloneRenders(songs, {"/HZ=11025", "/MONO"});
  TempFolder folder;
  for (const auto& [name, song] : songs) song.Save(folder.path() / name);
  kmx2::testing::PtySession terminal;
  ASSERT_TRUE(terminal.StartProgram({KMX2_BINARY, "/HZ=11025", "/MONO", "/JOBS=2", "one.dmf", "two.dmf", "three.dmf"},
                                    folder.path().string()));
  ASSERT_TRUE(terminal.WaitForText("Songs of this call", 20)) << terminal.VisibleOutput();
  ASSERT_TRUE(terminal.WaitForText("running", 20)) << terminal.VisibleOutput();
  // The key line in the call's language, as the single render's screen has it.
  EXPECT_TRUE(terminal.WaitForText(" Menu", 5)) << terminal.VisibleOutput();
  EXPECT_EQ(terminal.VisibleOutput().find("Men\xC3\xBC"), std::string::npos) << terminal.VisibleOutput();
  terminal.Send("");
  ASSERT_TRUE(terminal.WaitForText("1) Interrupt every running song", 20)) << terminal.VisibleOutput();
  terminal.Send("1");
  ASSERT_TRUE(terminal.WaitForExit(60));
  EXPECT_EQ(terminal.exitCode(), 0) << terminal.VisibleOutput();
  const std::string seen = terminal.VisibleOutput();
  EXPECT_NE(seen.find("Not started: \"three.dmf\""), std::string::npos) << seen;
  EXPECT_NE(seen.find("3 songs: 0 finished, 2 interrupted, 0 refused or failed, 1 not started"), std::string::npos)
      << seen;
  EXPECT_TRUE(fs::exists(folder.path() / "one.kmx"));
  EXPECT_TRUE(fs::exists(folder.path() / "two.kmx"));

  // The rest of the call: the state files and the song not started.
  const Outcome rest = RunKmx2({"/BATCH", "/HZ=11025", "/MONO", "one.kmx", "two.kmx", "three.dmf"}, folder.path());
  ASSERT_EQ(rest.exitCode, 0) << rest.out << rest.err;
  EXPECT_TRUE(ReadFile(folder.path() / "one.wav") == expected[0]);
  EXPECT_TRUE(ReadFile(folder.path() / "two.wav") == expected[1]);
  EXPECT_TRUE(ReadFile(folder.path() / "three.wav") == expected[2]);
}

// The screen, its menu and the summary in the locale's language, at 80x24 and
// 80x25; "2" goes on to the end.
TEST_F(Kmx2Collection, TheScreenAndItsMenuSpeakTheLocalesLanguage) {
  struct Case {
    const char* lcAll;
    int rows;
    std::vector<std::string> seen;  // in this order
  };
  const Case cases[] = {
      {"C", 24, {"Songs of this call", "running", "Esc Menu", "Please choose:", "2) Continue calculation",
                 "2 songs: 2 finished, 0 interrupted"}},
      {"de_DE.UTF-8", 24, {"Songs dieses Aufrufs", "l\xC3\xA4uft", "Esc Men\xC3\xBC", "Bitte w\xC3\xA4hlen:",
                           "2) Berechnung fortsetzen", "2 Songs: 2 fertig, 0 unterbrochen"}},
      {"de_DE.UTF-8", 25, {"Songs dieses Aufrufs", "l\xC3\xA4uft", "Bitte w\xC3\xA4hlen:", "2 Songs: 2 fertig"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lcAll) + " 80x" + std::to_string(c.rows));
    const ScopedEnvironment env{{"LC_ALL", c.lcAll}};
    TempFolder folder;
    Song(37, 300).Save(folder.path() / "one.dmf");
    Song(45, 300).Save(folder.path() / "two.dmf");
    kmx2::testing::PtySession terminal;
    kmx2::testing::PtySession::Options size;
    size.rows = c.rows;
    ASSERT_TRUE(terminal.StartProgram({KMX2_BINARY, "/HZ=11025", "/MONO", "one.dmf", "two.dmf"},
                                      folder.path().string(), size));
    ASSERT_TRUE(terminal.WaitForText(c.seen[1], 20)) << terminal.VisibleOutput();
    terminal.Send("\x1b");
    ASSERT_TRUE(terminal.WaitForText(c.seen[c.seen.size() - 2], 20)) << terminal.VisibleOutput();
    terminal.Send("2");
    ASSERT_TRUE(terminal.WaitForExit(60));
    EXPECT_EQ(terminal.exitCode(), 0) << terminal.VisibleOutput();
    const std::string shown = terminal.VisibleOutput();
    size_t at = 0;
    for (const std::string& text : c.seen) {
      at = shown.find(text, at);
      ASSERT_NE(at, std::string::npos) << text << "\n" << shown;
    }
  }
}

// The question before a song's existing WAV file is replaced speaks the
// call's language, as the single render's does; "n" leaves that file alone.
TEST_F(Kmx2Collection, TheQuestionBeforeReplacingSpeaksTheLanguageOfTheCall) {
  TempFolder folder;
  Song(37).Save(folder.path() / "one.dmf");
  Song(45).Save(folder.path() / "two.dmf");
  std::string older(44, '\0');  // an older render's head
  older.replace(0, 4, "RIFF");
  older.replace(8, 4, "WAVE");
  std::ofstream(folder.path() / "one.wav", std::ios::binary) << older;
  kmx2::testing::PtySession terminal;
  ASSERT_TRUE(terminal.StartProgram({KMX2_BINARY, "/HZ=11025", "one.dmf", "two.dmf"}, folder.path().string()));
  ASSERT_TRUE(terminal.WaitForText("File \"one.wav\" already exists!", 20)) << terminal.VisibleOutput();
  EXPECT_TRUE(terminal.WaitForText("Overwrite?", 5)) << terminal.VisibleOutput();
  EXPECT_EQ(terminal.VisibleOutput().find("existiert"), std::string::npos) << terminal.VisibleOutput();
  terminal.Send("n");
  ASSERT_TRUE(terminal.WaitForExit(60)) << terminal.VisibleOutput();
  EXPECT_EQ(terminal.exitCode(), 1) << terminal.VisibleOutput();
  EXPECT_EQ(ReadFile(folder.path() / "one.wav"), older);
  EXPECT_TRUE(fs::exists(folder.path() / "two.wav"));
}

// The songs' processes, each in a process group of its own, stop with the
// call (Ctrl+Z reaches only the call) and go on with it.
TEST_F(Kmx2Collection, TheSongsStopAndContinueWithTheCall) {
  TempFolder folder;
  LongSong(400).Save(folder.path() / "a.dmf");
  LongSong(399).Save(folder.path() / "b.dmf");
  // The states of the processes `pid` started ("T": stopped).
  const auto statesOfChildren = [](pid_t pid) {
    std::string states;
    for (const auto& entry : fs::directory_iterator("/proc")) {
      std::ifstream in(entry.path() / "stat");
      std::string stat;
      if (!std::getline(in, stat) || stat.rfind(')') == std::string::npos) continue;
      char state = 0;
      int parent = 0;
      if (std::sscanf(stat.c_str() + stat.rfind(')') + 1, " %c %d", &state, &parent) == 2 && parent == pid) {
        states += state;
      }
    }
    return states;
  };
  std::string states;
  const SignalledRun run = RunAndAct(folder.path(), {"/BATCH", "/JOBS=2", "a.dmf", "b.dmf"}, [&](pid_t pid) {
    kill(pid, SIGTSTP);
    // A loaded machine may take a while to deliver the stop.
    for (int wait = 0; wait < 100; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      states = statesOfChildren(pid);
      if (!states.empty() && states.find_first_not_of('T') == std::string::npos) break;
    }
    kill(pid, SIGCONT);
  }, {}, /*ownGroup=*/true);
  ASSERT_TRUE(WIFEXITED(run.status)) << run.err;
  EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.err;
  EXPECT_FALSE(states.empty()) << "no song was running";
  EXPECT_EQ(states.find_first_not_of('T'), std::string::npos) << "states of the songs: " << states;
}

}  // namespace
}  // namespace kmx2::e2e
