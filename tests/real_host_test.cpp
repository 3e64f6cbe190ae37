// The real host in child processes: on a pseudo-terminal (what a person at a
// terminal sees, the terminal's modes before, during and after, signals) and
// with plain pipes (what a script sees).
#include "platform/real_host.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <thread>

#include "common/program_exit.h"
#include "console/console.h"
#include "platform/signals.h"
#include "support/pty_runner.h"

namespace kmx2 {
namespace {

using testing::PtySession;

// The child ends the way the entry point would: a ProgramExit is its code.
int AsProgram(const std::function<int()>& body) {
  try {
    return body();
  } catch (const ProgramExit& e) {
    return e.code;
  }
}

TEST(RealHostTerminal, AMessageBoxIsDrawnAnsweredAndTheTerminalGivenBack) {
  PtySession pty;
  ASSERT_TRUE(pty.Start([] {
    return AsProgram([] {
      RealHost host;
      Console console(host);
      console.InitConsole();
      console.ClearScreen();
      console.Beep();
      console.MessageBox("Error:", "File \"NOSUCH.DMF\" not found!");
      host.Message("Error:", "File \"NOSUCH.DMF\" not found!");  // a refusal's reason, for afterwards
      console.ClearScreen();
      console.PrintLine("KMX2 aborted.");
      host.Restore();
      return 1;
    });
  }));
  ASSERT_TRUE(pty.WaitForText("File \"NOSUCH.DMF\" not found!")) << pty.VisibleOutput();
  termios during{};
  ASSERT_TRUE(pty.CurrentModes(during));
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u);  // raw, no echo
  EXPECT_NE(during.c_lflag & ISIG, 0u);            // Ctrl+C still interrupts
  const std::string drawn = pty.output();
  EXPECT_NE(drawn.find("\a"), std::string::npos);
  EXPECT_NE(drawn.find("\xE2\x95\x94"), std::string::npos);  // the frame's corner in UTF-8
  EXPECT_NE(drawn.find("\x1b[0;97;41m"), std::string::npos);  // white on red
  EXPECT_NE(drawn.find("\x1b[?25l"), std::string::npos);      // cursor hidden while it waits
  EXPECT_EQ(drawn.find("\x1b[?1049h"), std::string::npos);    // the main screen, never the alternate one

  pty.Send("x");
  ASSERT_TRUE(pty.WaitForExit());
  EXPECT_EQ(pty.exitCode(), 1);
  termios after{};
  ASSERT_TRUE(pty.CurrentModes(after));
  EXPECT_TRUE(PtySession::SameModes(after, pty.initialModes()));

  // The end: "KMX2 aborted." stays, the prompt's line below it, the cursor
  // shown, and the box's text on standard error once the terminal is back.
  const std::string& out = pty.output();
  const size_t leave = out.rfind("\x1b[2;1H\x1b[?25h");
  ASSERT_NE(leave, std::string::npos) << out;
  EXPECT_NE(out.find("Error: File \"NOSUCH.DMF\" not found!", leave), std::string::npos);
  EXPECT_NE(pty.VisibleOutput().find("KMX2 aborted."), std::string::npos);
}

TEST(RealHostTerminal, ArrowKeysAndUmlautsReachTheDialogs) {
  PtySession pty;
  ASSERT_TRUE(pty.Start([] {
    return AsProgram([] {
      RealHost host;
      Console console(host);
      console.ClearScreen();
      const bool yes = console.AskYesNo("Frage", "Weiter?", false);  // Left, Enter
      const std::string name = console.InputLine("Please enter new name", "Filename (.WAV):", 40);
      host.Restore();
      return yes && name == "\x84Z" ? 0 : 1;
    });
  }));
  ASSERT_TRUE(pty.WaitForText("Weiter?"));
  pty.Send("\x1b[D");
  pty.Send("\r");
  ASSERT_TRUE(pty.WaitForText("Filename (.WAV):"));
  pty.Send("a\x1b[D\x7f");      // typed, then removed again: Left, Backspace do nothing, Del would
  pty.Send("\x1b[3~\xc3\xa4Z");  // Del removes "a"; "ä" and "Z" remain
  pty.Send("\r");
  ASSERT_TRUE(pty.WaitForExit());
  EXPECT_EQ(pty.exitCode(), 0) << pty.VisibleOutput();
}

TEST(RealHostTerminal, TwoSignalsWaitTheThirdEndsAtOnceWithTheTerminalRestored) {
  // A state file half copied to another file system when the third signal
  // comes is removed: no half copy is left under a state file's name.
  const std::string halfCopy = "/tmp/kmx2-half-copy-" + std::to_string(::getpid()) + ".kmx";
  PtySession pty;
  ASSERT_TRUE(pty.Start([halfCopy]() -> int {
    signals::ResetForTests();
    const int fd = ::open(halfCopy.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    if (fd < 0) return 3;
    ::close(fd);
    signals::SetHalfWrittenFile(halfCopy);
    RealHost host;
    Console console(host);
    console.ClearScreen();
    console.GotoXY(1, 1);
    console.Write("rendering");
    console.Changed(true);
    for (;;) {
      host.WaitForKey(50);
      host.ReadKeyCode();
      if (const int s = host.PendingSignal()) {
        const std::string note = "pending " + std::to_string(s) + "\n";
        (void)!::write(STDERR_FILENO, note.data(), note.size());
      }
    }
  }));
  ASSERT_TRUE(pty.WaitForText("rendering"));
  pty.Send("\x03");  // Ctrl+C
  ASSERT_TRUE(pty.WaitForText("pending 2")) << pty.VisibleOutput();
  // The second waits with the first (a state file may be on its way).
  ::kill(pty.pid(), SIGTERM);
  ASSERT_FALSE(pty.WaitForText("KMX2 aborted", 0.3)) << pty.VisibleOutput();
  ::kill(pty.pid(), SIGTERM);
  ASSERT_TRUE(pty.WaitForExit());
  EXPECT_NE(pty.VisibleOutput().find("KMX2 aborted: stopped before a state file was complete."), std::string::npos);
  EXPECT_EQ(pty.exitCode(), 1) << "no state file: the exit code of an abort, not 128 + the signal";
  EXPECT_NE(::access(halfCopy.c_str(), F_OK), 0) << "the half copy is gone";
  ::unlink(halfCopy.c_str());
  termios after{};
  ASSERT_TRUE(pty.CurrentModes(after));
  EXPECT_TRUE(PtySession::SameModes(after, pty.initialModes()));
  EXPECT_NE(pty.output().rfind("\x1b[?25h"), std::string::npos);
}

// The third signal's line is the program's own copy: the text it was given
// may be gone by then (a static string, destroyed while the program exits).
TEST(RealHostTerminal, TheThirdSignalsLineOutlivesTheTextItWasGiven) {
  PtySession pty;
  ASSERT_TRUE(pty.Start([]() -> int {
    signals::ResetForTests();
    RealHost host;
    std::string line = "the third signal's own line\n";
    signals::SetForcedEndLine(line.c_str());
    line.assign(line.size(), 'x');
    (void)!::write(STDERR_FILENO, "ready\n", 6);
    for (;;) {
      host.WaitForKey(50);
      host.ReadKeyCode();
    }
  }));
  ASSERT_TRUE(pty.WaitForText("ready"));
  for (int i = 0; i < 3; ++i) {
    ::kill(pty.pid(), SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(pty.WaitForExit());
  EXPECT_NE(pty.VisibleOutput().find("the third signal's own line"), std::string::npos) << pty.VisibleOutput();
  EXPECT_EQ(pty.VisibleOutput().find("xxxxxxxx"), std::string::npos) << pty.VisibleOutput();
}

TEST(RealHostTerminal, InputThatHasEndedRefusesTheDialog) {
  PtySession pty;
  ASSERT_TRUE(pty.Start([] {
    const int devNull = ::open("/dev/null", O_RDONLY);
    ::dup2(devNull, STDIN_FILENO);
    return AsProgram([] {
      RealHost host;
      Console console(host);
      console.ClearScreen();
      struct Restorer {
        Host& h;
        ~Restorer() { h.Restore(); }
      } restorer{host};
      console.AskYesNo("Datei \"SONG.WAV\" existiert bereits!", "\x9A" "berschreiben?", false);
      return 0;
    });
  }));
  ASSERT_TRUE(pty.WaitForExit(5.0));
  EXPECT_EQ(pty.exitCode(), 1);
  const std::string& out = pty.output();
  const size_t leave = out.rfind("\x1b[?25h");
  ASSERT_NE(leave, std::string::npos);
  EXPECT_NE(out.find("Datei \"SONG.WAV\" existiert bereits! - no answer can come, input has ended (/BATCH answers "
                     "most questions by itself)\r\n",
                     leave),
            std::string::npos)
      << out;
}

// Runs `body` the way a shell runs a job: in a process group of its own in
// the terminal's foreground, so that Ctrl+Z really stops it (a stop in an
// orphaned group would be ignored). When it stops, the "shell" takes the
// terminal, says "[stopped]", waits for a line and continues the job.
int RunAsJob(const std::function<int()>& body) {
  ::signal(SIGTTOU, SIG_IGN);
  const pid_t job = ::fork();
  if (job == 0) {
    ::setpgid(0, 0);
    ::signal(SIGTTOU, SIG_DFL);
    while (::tcgetpgrp(STDIN_FILENO) != ::getpgrp()) ::usleep(1000);
    ::_exit(body());
  }
  ::setpgid(job, job);
  ::tcsetpgrp(STDIN_FILENO, job);
  for (;;) {
    int status = 0;
    if (::waitpid(job, &status, WUNTRACED) != job) return 125;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (!WIFSTOPPED(status)) return 124;
    ::tcsetpgrp(STDIN_FILENO, ::getpgrp());
    (void)!::write(STDOUT_FILENO, "[stopped]\n", 10);
    char c = 0;
    while (::read(STDIN_FILENO, &c, 1) == 1 && c != '\n') {
    }
    ::tcsetpgrp(STDIN_FILENO, job);
    ::kill(-job, SIGCONT);
  }
}

TEST(RealHostTerminal, CtrlZGivesTheTerminalBackAndTheContinueTakesItAgain) {
  PtySession pty;
  ASSERT_TRUE(pty.Start([] {
    return RunAsJob([] {
      RealHost host;
      Console console(host);
      console.ClearScreen();
      console.Write("ready");
      console.Changed(true);
      for (int i = 0; i < 200 && host.ReadKeyCode() != 'q'; ++i) host.WaitForKey(50);
      host.Restore();
      return 0;
    });
  }));
  ASSERT_TRUE(pty.WaitForText("ready"));
  pty.Send("\x1a");  // Ctrl+Z
  ASSERT_TRUE(pty.WaitForText("[stopped]")) << pty.VisibleOutput();
  termios stopped{};
  ASSERT_TRUE(pty.CurrentModes(stopped));
  EXPECT_TRUE(PtySession::SameModes(stopped, pty.initialModes()));

  pty.Send("fg\n");
  termios again{};
  for (int i = 0; i < 200; ++i) {  // the job takes the terminal again as it runs on
    ASSERT_TRUE(pty.CurrentModes(again));
    if ((again.c_lflag & ICANON) == 0) break;
    ::usleep(10000);
  }
  EXPECT_EQ(again.c_lflag & (ICANON | ECHO), 0u);
  pty.Send("q");
  ASSERT_TRUE(pty.WaitForExit()) << pty.VisibleOutput();
  EXPECT_EQ(pty.exitCode(), 0);
  termios after{};
  ASSERT_TRUE(pty.CurrentModes(after));
  EXPECT_TRUE(PtySession::SameModes(after, pty.initialModes()));
}

TEST(RealHostTerminal, NothingIsDrawnWhenTheScreenNeverShowedAnything) {
  PtySession pty;
  ASSERT_TRUE(pty.Start([] {
    RealHost host;
    Console console(host);
    console.ClearScreen();
    host.Restore();
    host.TextLine("Usage: kmx2 ...");  // after the restore: plain output there too
    return 0;
  }));
  ASSERT_TRUE(pty.WaitForExit());
  EXPECT_EQ(pty.output(), "Usage: kmx2 ...\r\n");
}

// --- plain streams ------------------------------------------------------------

struct PlainRun {
  int code = -1;
  std::string out, err;
};

std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  return text;
}

// Runs `body` in a child whose standard input gives `input` and whose
// standard output and error are pipes.
PlainRun RunPlain(const std::string& input, const std::function<int()>& body) {
  int in[2], out[2], err[2];
  if (::pipe(in) || ::pipe(out) || ::pipe(err)) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
      if (fd > 2) ::close(fd);  // a pipe end on a standard number is in place already
    }
    ::_exit(AsProgram(body));
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  (void)!::write(in[1], input.data(), input.size());
  ::close(in[1]);
  PlainRun run;
  run.out = ReadAll(out[0]);  // small outputs: the pipes never fill up
  run.err = ReadAll(err[0]);
  ::close(out[0]);
  ::close(err[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(RealHostPlain, LinesWithoutAnyEscapeSequence) {
  const PlainRun run = RunPlain("n", [] {
    RealHost host;
    Console console(host);
    if (host.IsTerminal() || host.CanShowColour() || console.VideoKind() != "Mono") return 2;
    console.ClearScreen();
    console.Beep();
    console.MessageBox("Error:", "File \"A.DMF\" not found!");  // no key is waited for
    // One line is due, then none until the interval has passed.
    if (!console.ProgressDue()) return 4;
    for (int i = 0; i < 1000; ++i) console.ReportProgress("Sequenzer: " + std::to_string(i));
    if (console.ProgressDue()) return 5;
    const bool yes = console.AskYesNo("Datei \"A.WAV\" existiert bereits!", "\x9A" "berschreiben?", true);
    console.ClearScreen();
    console.PrintLine("KMX2 aborted.");
    host.Restore();
    return yes ? 3 : 1;
  });
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.out, "KMX2 aborted.\n");
  EXPECT_EQ(run.err,
            "Error: File \"A.DMF\" not found!\n"
            "Sequenzer: 0\n"
            "Datei \"A.WAV\" existiert bereits! \xC3\x9C" "berschreiben?\n"
            "[j/y = Ja, n = Nein, Enter = Ja]\n");
  EXPECT_EQ(run.err.find('\x1b'), std::string::npos);
  EXPECT_EQ(run.err.find('\a'), std::string::npos);
}

TEST(RealHostPlain, AQuestionWhoseInputHasEndedIsARefusal) {
  const PlainRun run = RunPlain("", [] {
    RealHost host;
    Console console(host);
    console.InputLine("Please enter new name", "Filename (.KMX):", 40);
    return 0;
  });
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "Please enter new name Filename (.KMX):\nPlease enter new name\n");
}

}  // namespace
}  // namespace kmx2
