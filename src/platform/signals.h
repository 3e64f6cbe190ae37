#pragma once
// SIGINT, SIGTERM, SIGHUP and SIGQUIT: the first one is only recorded, so the
// run can stop at its next safe point (a row boundary) and keep its work; a
// second one waits for that too (the state file is being written); a third
// ends the program at once with the terminal and the files restored (see
// emergency_files.h) and kEndedBySignalExitCode (an abort). SIGPIPE and
// SIGXFSZ are ignored: the write fails with its error instead. Every other
// signal that ends a program (SIGUSR1, SIGALRM, SIGXCPU, ...; a SIGSEGV sent
// with kill) still ends it, with its own status, once the terminal and the
// files are restored; a crash does the same before it goes on to the report.
// On a terminal, Ctrl+Z stops with the terminal as it was found and resumes
// raw, and a change of the window's size is noted for the next redraw.
// The handlers run on the main thread only: every other thread is started
// with these signals blocked (threads/thread_start.h).
#include <signal.h>

#include <string>

namespace kmx2::signals {

void InstallInterruptHandlers();
// The terminal-only handlers: stop and continue, window size.
void InstallTerminalHandlers();

// While it lives, the signals handled here wait in the calling thread (a
// thread created meanwhile inherits that).
class Held {
 public:
  Held();
  ~Held();
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

 private:
  sigset_t before_;
};

// From here to the end of the process the signals handled here wait: the
// run's work is done and its files are whole, and a late signal (a third
// interrupt) must not turn the exit into an abort.
void HoldUntilExit();

// The first signal received and not yet taken, else 0. Taking it does not
// make the next one "first" again: the third signal ends the program.
int TakePendingSignal();
// True once after the window changed its size or the program was continued
// after a stop (the terminal's contents are then unknown).
bool TakeRedrawRequest();

// A file that is only half there while it is being written (a state file
// copied to another file system): the third signal removes it as it ends the
// program, so that no half copy is left under a state file's name. "" when
// the file is complete.
void SetHalfWrittenFile(const std::string& path);

// The line the third signal writes, with its line end (copied: at most 511
// bytes are kept).
void SetForcedEndLine(const char* line);

// The processes that stop and continue with this one (the songs of a call
// of many modules, each in a process group of its own, which Ctrl+Z at the
// terminal does not reach): a stop of this process stops them first, and
// they continue with it. At most kMostStoppedAlong at a time; a pid is
// dropped before it is waited for.
inline constexpr int kMostStoppedAlong = 256;
void StopAlong(int pid);
void NoLongerStopAlong(int pid);

// For tests: forget what was received.
void ResetForTests();

}  // namespace kmx2::signals
