/*
 * Starts the program's own binary as a child process and follows it through pipes until it ends.
 * The caller takes the descriptors and pid from StartOwnBinary, sleeps in WaitForChildOutput,
 * drains with ReadChildOutput and collects the exit code with WaitForChildEnd. SetOwnBinary has to
 * come first, since an empty path makes a start fail. The caller closes the returned descriptors.
 */
#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "common/messages.h"

namespace kmx2 {
namespace {

std::string ownBinary;

}  // namespace

void SetOwnBinary(const std::string& path) { ownBinary = path; }

ChildProcess StartOwnBinary(const std::vector<std::string>& args, bool inputPipe) {
  ChildProcess child;
  if (ownBinary.empty()) {
    errno = ENOEXEC;
    return child;
  }
  int pipeEnds[2];
  // Close-on-exec keeps these ends out of children started later, which would otherwise hold the
  // pipe open; the copies dup2 makes in the child lack the flag and survive exec.
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return child;
  int inputEnds[2] = {-1, -1};
  if (inputPipe && ::pipe2(inputEnds, O_CLOEXEC) != 0) {
    // close may change errno, which tells the caller why the start failed.
    const int error = errno;
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    errno = error;
    return child;
  }
  // Everything the child needs is made before the fork: after it only
  // async-signal-safe calls.
  std::vector<std::string> copies;
  copies.reserve(args.size() + 1);
  copies.push_back("kmx2");
  copies.insert(copies.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into `copies`, which must stay unchanged until execv.
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t parent = ::getpid();
  const std::string binary = ownBinary;
  // Plain ASCII in either language: the bytes go out as they are.
  const std::string failed = Tr("KMX2: the program's own binary could not be started for a song\n");

  const pid_t pid = ::fork();
  if (pid < 0) {
    const int error = errno;
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    if (inputPipe) {
      ::close(inputEnds[0]);
      ::close(inputEnds[1]);
    }
    errno = error;
    return child;
  }
  if (pid == 0) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(143);  // the parent went before the line above
    const int input = inputPipe ? inputEnds[0] : ::open("/dev/null", O_RDONLY);
    if (input < 0 || ::dup2(input, STDIN_FILENO) < 0 || ::dup2(pipeEnds[1], STDOUT_FILENO) < 0 ||
        ::dup2(pipeEnds[1], STDERR_FILENO) < 0) {
      ::_exit(127);
    }
    // The parent's interrupt handlers do not cross exec; its blocked set does.
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execv(binary.c_str(), argv.data());
    (void)!::write(STDERR_FILENO, failed.data(), failed.size());
    ::_exit(127);
  }
  ::close(pipeEnds[1]);
  ::fcntl(pipeEnds[0], F_SETFL, ::fcntl(pipeEnds[0], F_GETFL) | O_NONBLOCK);
  child.pid = pid;
  // The parent's write end is closed by now; otherwise read would never return 0 after the child's
  // exit.
  child.output = pipeEnds[0];
  if (inputPipe) {
    ::close(inputEnds[0]);
    child.input = inputEnds[1];
  }
  return child;
}

bool ReadChildOutput(int fd, std::string& text) {
  char buffer[4096];
  // Reads until the pipe is empty, so `fd` must be non-blocking or the loop would hang on a silent
  // child. Read errors other than EINTR and EAGAIN count as the end.
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

void WaitForChildOutput(const std::vector<int>& fds, int timeoutMs) {
  std::vector<pollfd> polled;
  for (int fd : fds) polled.push_back({fd, POLLIN, 0});
  ::poll(polled.data(), polled.size(), timeoutMs);  // EINTR: a signal to look at
}

int WaitForChildEnd(pid_t pid, bool& bySignal) {
  bySignal = false;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 127;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) {
    bySignal = true;
    // SIGTERM is 15, so it gives 143.
    return 128 + WTERMSIG(status);
  }
  return 127;
}

void SignalChild(pid_t pid, int signal) {
  // A pid of -1, as after a failed start, would make kill signal every process it may.
  if (pid > 0) ::kill(pid, signal);
}

}  // namespace kmx2
