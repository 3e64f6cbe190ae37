#pragma once
// Runs the real kmx2 binary as a child process for the end-to-end tests, and
// a fresh folder per test.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_folder.h"

namespace kmx2::e2e {

namespace fs = std::filesystem;

struct Outcome {
  int exitCode = -1;  // -1 when it did not end by itself (killed after the timeout)
  std::string out, err;
};

// A fresh folder, removed afterwards; the child runs in it, this process
// keeps its current directory.
class TempFolder : public testing::TempFolder {
 public:
  TempFolder() : testing::TempFolder(kStay) {
    if (!made()) throw std::runtime_error("mkdtemp");
  }
};

using Environment = std::vector<std::pair<std::string, std::string>>;

// Standard input is `input` and then ends; standard output and error are pipes;
// `environment` is added to the child's.
inline Outcome RunKmx2(const std::vector<std::string>& args, const fs::path& cwd, const std::string& input = "",
                       std::chrono::seconds timeout = std::chrono::seconds(300), const Environment& environment = {}) {
  signal(SIGPIPE, SIG_IGN);  // a child that ends early must not end the test with it
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // A pipe end may have got a standard number (the test run's own standard
    // input closed): it is in place now and must stay open.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
      if (fd > 2) close(fd);
    }
    if (chdir(cwd.c_str()) != 0) _exit(126);
    for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> argv;
    std::string binary = KMX2_BINARY;
    argv.push_back(binary.data());
    std::vector<std::string> copies(args);
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // Small inputs fit the pipe; write them and end the input.
  if (!input.empty() && write(in[1], input.data(), input.size()) < 0) {
    // The child may already be gone; its outcome tells.
  }
  close(in[1]);

  Outcome o;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open = 2;
  while (open > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      break;
    }
    if (poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 1000))) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      } else {
        (i == 0 ? o.out : o.err).append(buffer, static_cast<size_t>(n));
      }
    }
  }
  for (const pollfd& p : fds) {
    if (p.fd >= 0) close(p.fd);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return o;
}

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace kmx2::e2e
