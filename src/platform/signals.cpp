#include "platform/signals.h"

#include <unistd.h>

#include <csignal>
#include <cstring>

#include "common/program_exit.h"
#include "platform/terminal_guard.h"

namespace kmx2::signals {
namespace {

volatile sig_atomic_t signalsReceived = 0;
volatile sig_atomic_t pendingSignal = 0;
volatile sig_atomic_t redrawRequested = 0;

constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kCrashes[] = {SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
struct sigaction previousCrashAction[sizeof kCrashes / sizeof kCrashes[0]];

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
  terminal_guard::Restore();
  const char* line = forcedEnd;
  (void)!::write(STDERR_FILENO, line, std::strlen(line));
  ::_exit(kEndedBySignalExitCode);
}

void OnStop(int) {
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
  redrawRequested = 1;
}

void OnContinue(int) {
  // Continued without our own stop (SIGSTOP from elsewhere): raw again.
  terminal_guard::Resume();
  redrawRequested = 1;
}

void OnWindowChange(int) { redrawRequested = 1; }

void OnCrash(int signal) {
  terminal_guard::Restore();
  for (size_t i = 0; i < sizeof kCrashes / sizeof kCrashes[0]; ++i) {
    if (kCrashes[i] == signal) ::sigaction(signal, &previousCrashAction[i], nullptr);
  }
  // A fault happens again when the handler returns, now under the previous
  // action (the default, or a sanitizer's report); the others are raised again.
  if (signal == SIGQUIT || signal == SIGABRT) ::raise(signal);
}

void Install(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  ::sigemptyset(&action.sa_mask);
  for (int s : kInterrupts) ::sigaddset(&action.sa_mask, s);  // never nested in each other
  action.sa_flags = SA_RESTART;
  ::sigaction(signal, &action, nullptr);
}

}  // namespace

void InstallInterruptHandlers() {
  for (int s : kInterrupts) Install(s, OnInterrupt);
  // A reader that went away (a pipe into `head`) or a file-size limit makes
  // the write fail with its error instead of ending the program unasked:
  // lost progress lines are dropped, a failed WAV write is a run-time error.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

void InstallTerminalHandlers() {
  Install(SIGTSTP, OnStop);
  Install(SIGCONT, OnContinue);
  Install(SIGWINCH, OnWindowChange);
  for (size_t i = 0; i < sizeof kCrashes / sizeof kCrashes[0]; ++i) {
    struct sigaction previous {};
    ::sigaction(kCrashes[i], nullptr, &previous);
    if (previous.sa_handler == SIG_IGN) continue;
    previousCrashAction[i] = previous;
    Install(kCrashes[i], OnCrash);
  }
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

void SetForcedEndLine(const char* line) { forcedEnd = line; }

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
