#pragma once
// Child processes of this program's own binary, for a call of many songs:
// each song renders in a process of its own, started here and watched
// through one pipe that carries its standard output and error.
#include <sys/types.h>

#include <string>
#include <vector>

namespace kmx2 {

struct ChildProcess {
  pid_t pid = -1;    // -1 when it could not be started (errno set)
  int output = -1;   // the read end of its output pipe, non-blocking
  int input = -1;    // the write end of its input pipe, when one was asked for
};

// The binary a song's process runs: main() names its own ("/proc/self/exe");
// a test binary names none, and then no song process starts (ENOEXEC).
void SetOwnBinary(const std::string& path);

// Runs this program's binary with `args` (without the program name):
// standard input /dev/null (or, with `inputPipe`, a pipe whose write end is
// `input`), standard output and error into the pipe, a
// process group of its own (a Ctrl+C at the terminal reaches only this
// process, which passes it on once), and SIGTERM when this process ends
// without waiting for it.
ChildProcess StartOwnBinary(const std::vector<std::string>& args, bool inputPipe = false);

// Reads what is waiting in the pipe into `text`; false once the pipe has
// ended (the child has gone) and nothing more can come.
bool ReadChildOutput(int fd, std::string& text);

// Sleeps until one of `fds` has input or has ended, a signal arrives or
// `timeoutMs` passes.
void WaitForChildOutput(const std::vector<int>& fds, int timeoutMs);

// Waits for the child's end and returns its exit code, 128 + S when a
// signal S ended it (then `bySignal` is set). Closes nothing.
int WaitForChildEnd(pid_t pid, bool& bySignal);

void SignalChild(pid_t pid, int signal);

}  // namespace kmx2
