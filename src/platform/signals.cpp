#include "platform/signals.h"

#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <algorithm>
#include <cstring>

#include "common/program_exit.h"
#include "platform/emergency_files.h"
#include "platform/terminal_guard.h"

namespace kmx2::signals {
namespace {

volatile sig_atomic_t signalsReceived = 0;
volatile sig_atomic_t pendingSignal = 0;
volatile sig_atomic_t redrawRequested = 0;

// The quit key (Ctrl+\\) is one more way to ask for an interruption: the
// work is kept as after Ctrl+C.
constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// Signals whose default action ends the program: it ends with them still,
// but with the terminal and the files in order first.
constexpr int kEndings[] = {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPWR,
                            SIGSYS,  SIGTRAP, SIGSTKFLT, SIGIO};
constexpr int kCrashes[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
struct sigaction previousCrashAction[sizeof kCrashes / sizeof kCrashes[0]];
// Never delivered to the mixing and writing threads (see StartThread).
constexpr int kTerminalSignals[] = {SIGTSTP, SIGCONT, SIGWINCH};

// The line of the third signal, in the language of the texts (set once at
// start-up; the handler writes it as it is).
const char* volatile forcedEnd = "KMX2 aborted: stopped before a state file was complete.\n";

// Set only while `halfWritten` holds a complete path.
volatile sig_atomic_t halfWrittenSet = 0;
char halfWritten[4096];

void OnInterrupt(int signal) {
  // The interrupt signals are blocked in each other's handlers: no race here.
  const int before = signalsReceived;
  signalsReceived = before + 1;
  // The first signal asks for a state file; a second one, sent while that
  // file is on its way (or by an impatient script), waits for it. Only the
  // third ends the program at once, with the exit code of an abort.
  if (before < 2) {
    if (before == 0) pendingSignal = signal;
    return;
  }
  if (halfWrittenSet) ::unlink(halfWritten);
  emergency::RescueNow();
  terminal_guard::Restore();
  const char* line = forcedEnd;
  (void)!::write(STDERR_FILENO, line, std::strlen(line));
  emergency::WriteRescueNote();
  ::_exit(kEndedBySignalExitCode);
}

// Ends the program with `signal`'s own status, as its default action would.
[[noreturn]] void EndWithDefaultAction(int signal) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  ::sigemptyset(&dfl.sa_mask);
  ::sigaction(signal, &dfl, nullptr);
  sigset_t only;
  ::sigemptyset(&only);
  ::sigaddset(&only, signal);
  ::raise(signal);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);  // it ends the program here
  ::_exit(128 + signal);
}

void OnEnding(int signal) {
  if (halfWrittenSet) ::unlink(halfWritten);
  emergency::RescueNow();
  terminal_guard::Restore();
  emergency::WriteRescueNote();
  EndWithDefaultAction(signal);
}

volatile sig_atomic_t stoppedAlong[kMostStoppedAlong] = {};

void SignalStoppedAlong(int signal) {
  for (const volatile sig_atomic_t& pid : stoppedAlong) {
    if (pid > 0) ::kill(static_cast<pid_t>(pid), signal);
  }
}

void OnStop(int) {
  SignalStoppedAlong(SIGSTOP);
  terminal_guard::Suspend();
  // Stop for real with the default action, then come back here.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  ::sigemptyset(&dfl.sa_mask);
  struct sigaction mine {};
  ::sigaction(SIGTSTP, &dfl, &mine);
  sigset_t unblock;
  ::sigemptyset(&unblock);
  ::sigaddset(&unblock, SIGTSTP);
  ::raise(SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);  // the stop happens here
  ::sigaction(SIGTSTP, &mine, nullptr);
  terminal_guard::Resume();
  SignalStoppedAlong(SIGCONT);
  redrawRequested = 1;
}

void OnContinue(int) {
  // Continued without our own stop (SIGSTOP from elsewhere): raw again.
  terminal_guard::Resume();
  SignalStoppedAlong(SIGCONT);
  redrawRequested = 1;
}

void OnWindowChange(int) { redrawRequested = 1; }

void OnCrash(int signal, siginfo_t* info, void*) {
  // A fault sent with kill (or sigqueue, tgkill) is no fault of this
  // program: it ends the run as any other fatal signal does.
  if (signal != SIGABRT && info != nullptr && info->si_code <= 0) OnEnding(signal);
  if (halfWrittenSet) ::unlink(halfWritten);
  emergency::RescueNow();
  terminal_guard::Restore();
  emergency::WriteRescueNote();
  for (size_t i = 0; i < sizeof kCrashes / sizeof kCrashes[0]; ++i) {
    if (kCrashes[i] == signal) ::sigaction(signal, &previousCrashAction[i], nullptr);
  }
  // A fault happens again when the handler returns, now under the previous
  // action (the default, or a sanitizer's report); an abort is raised again.
  if (signal == SIGABRT) ::raise(signal);
}

void FillHandledSet(sigset_t& set) {
  ::sigemptyset(&set);
  for (int s : kInterrupts) ::sigaddset(&set, s);
  for (int s : kEndings) ::sigaddset(&set, s);
  for (int s : kTerminalSignals) ::sigaddset(&set, s);
}

void Install(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  // Never nested in each other; an ending or a crash waits for an
  // interrupt's handler, and the other way round.
  FillHandledSet(action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(signal, &action, nullptr);
}

bool InheritedIgnored(int signal) {
  struct sigaction previous {};
  ::sigaction(signal, nullptr, &previous);
  return !(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN;
}

}  // namespace

void InstallInterruptHandlers() {
  for (int s : kInterrupts) Install(s, OnInterrupt);
  // A reader that went away (a pipe into `head`) or a file-size limit makes
  // the write fail with its error instead of ending the program unasked:
  // lost progress lines are dropped, a failed WAV write is a run-time error.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  // A signal ignored by whoever started the program stays ignored.
  for (int s : kEndings) {
    if (!InheritedIgnored(s)) Install(s, OnEnding);
  }
  for (size_t i = 0; i < sizeof kCrashes / sizeof kCrashes[0]; ++i) {
    struct sigaction previous {};
    ::sigaction(kCrashes[i], nullptr, &previous);
    if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN) continue;
    previousCrashAction[i] = previous;
    struct sigaction action {};
    action.sa_sigaction = OnCrash;
    FillHandledSet(action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    ::sigaction(kCrashes[i], &action, nullptr);
  }
}

void StopAlong(int pid) {
  for (volatile sig_atomic_t& slot : stoppedAlong) {
    if (slot == 0) {
      slot = pid;
      return;
    }
  }
}

void NoLongerStopAlong(int pid) {
  for (volatile sig_atomic_t& slot : stoppedAlong) {
    if (slot == pid) slot = 0;
  }
}

void InstallTerminalHandlers() {
  Install(SIGTSTP, OnStop);
  Install(SIGCONT, OnContinue);
  Install(SIGWINCH, OnWindowChange);
}

Held::Held() {
  sigset_t set;
  FillHandledSet(set);
  ::pthread_sigmask(SIG_BLOCK, &set, &before_);
}

Held::~Held() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

void HoldUntilExit() {
  sigset_t set;
  FillHandledSet(set);
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int TakePendingSignal() {
  const int s = pendingSignal;
  pendingSignal = 0;
  return s;
}

bool TakeRedrawRequest() {
  if (redrawRequested == 0) return false;
  redrawRequested = 0;
  return true;
}

void SetForcedEndLine(const char* line) {
  // A copy of its own: the text given may be gone while a signal can still
  // come (a static string is destroyed as the program exits, and a third
  // signal then read freed memory). The default line stands in while the
  // copy is made.
  static char copy[512];
  forcedEnd = "KMX2 aborted: stopped before a state file was complete.\n";
  const size_t length = std::min(std::strlen(line), sizeof copy - 1);
  std::memcpy(copy, line, length);
  copy[length] = '\0';
  forcedEnd = copy;
}

void SetHalfWrittenFile(const std::string& path) {
  halfWrittenSet = 0;
  if (path.empty() || path.size() >= sizeof halfWritten) return;
  std::memcpy(halfWritten, path.c_str(), path.size() + 1);
  halfWrittenSet = 1;
}

void ResetForTests() {
  signalsReceived = 0;
  pendingSignal = 0;
  redrawRequested = 0;
}

}  // namespace kmx2::signals
