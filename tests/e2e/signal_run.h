#pragma once
// A batch render that is sent signals once its progress shows, and what the
// files it leaves must look like: the end-to-end tests of interruptions,
// endings and injected faults share these.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "e2e/process.h"
#include "support/module_builder.h"

namespace kmx2::e2e {

using Clock = std::chrono::steady_clock;

// A song long enough that the render is still going when the keys arrive:
// 400 order entries of 64 rows, four tracks of looped samples with fades and
// a volume slide.
inline testing::ModuleBuilder LongSong(size_t orders = 400) {
  using testing::Sample;
  testing::ModuleBuilder m;
  m.SongName("LONG SONG").Tracks(4);
  m.AddSample(Sample::Sine8(4000, 40.0).Loop(200, 3900));
  m.AddSample(Sample::Square16(3000, 30.0, 20000).Loop(0, 3000).Volume(200));
  auto& p = m.AddPattern(64);
  for (uint16_t row = 0; row < 64; row += 4) {
    p.Note(1 + (row / 4) % 4, row, 1 + (row / 8) % 2, static_cast<uint8_t>(37 + row % 24), static_cast<uint8_t>(60 + row * 2));
    p.Put(1 + (row / 4 + 1) % 4, static_cast<uint16_t>(row + 2), {.volumeEffect = 1, .volumeParam = 9});
  }
  // Long enough that a render is still running when the first progress line
  // comes (half a second in) on a busy machine: the mixer renders these
  // steady notes at well over a thousand times real time.
  m.Orders(std::vector<uint16_t>(orders, 0));
  return m;
}

// The raw wait status of `pid` (-1 when it had to be killed after `timeout`).
inline int WaitForStatus(pid_t pid, std::chrono::seconds timeout, const std::function<void()>& whileWaiting = {}) {
  const auto deadline = Clock::now() + timeout;
  int status = 0;
  for (;;) {
    const pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == pid) return status;
    if (Clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    if (whileWaiting) {
      whileWaiting();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
}

inline int WaitForExit(pid_t pid, std::chrono::seconds timeout, const std::function<void()>& whileWaiting = {}) {
  const int status = WaitForStatus(pid, timeout, whileWaiting);
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The size of the largest WAV file in `folder` (0 when there is none).
inline uintmax_t LargestWav(const fs::path& folder) {
  uintmax_t largest = 0;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    std::string extension = entry.path().extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension != ".wav") continue;
    const uintmax_t size = entry.file_size(error);
    if (!error && size > largest) largest = size;
  }
  return largest;
}

struct SignalledRun {
  bool sent = false;
  int status = -1;  // the raw wait status, -1 when killed after the time out
  std::string err;
};

// Runs kmx2 with `args` in `folder`, standard input and output /dev/null,
// `environment` added to its own, and calls `act` with its process once its
// progress shows. `ownGroup` puts it in a process group of its own, as a
// shell's job is: a stop (SIGTSTP) then stops it even when the test's own
// group is orphaned (where the kernel drops such a stop).
inline SignalledRun RunAndAct(const fs::path& folder, const std::vector<std::string>& args,
                              const std::function<void(pid_t)>& act, const Environment& environment = {},
                              bool ownGroup = false) {
  SignalledRun run;
  int errPipe[2];
  if (pipe(errPipe) != 0) return run;
  const pid_t pid = fork();
  if (pid < 0) return run;
  if (pid == 0) {
    if (ownGroup) setpgid(0, 0);
    const rlimit noCore{0, 0};  // the signals that dump a core dump none here
    setrlimit(RLIMIT_CORE, &noCore);
    const int devNull = open("/dev/null", O_RDWR);
    dup2(devNull, 0);
    dup2(devNull, 1);
    dup2(errPipe[1], 2);
    close(errPipe[0]);
    close(errPipe[1]);
    if (chdir(folder.c_str()) != 0) _exit(126);
    for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
    std::vector<std::string> copies(args);
    std::vector<char*> argv{const_cast<char*>(KMX2_BINARY)};
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(KMX2_BINARY, argv.data());
    _exit(127);
  }
  close(errPipe[1]);
  auto pump = [&] {
    pollfd p{errPipe[0], POLLIN, 0};
    if (poll(&p, 1, 1) > 0) {
      char buffer[4096];
      const ssize_t n = read(errPipe[0], buffer, sizeof buffer);
      if (n > 0) run.err.append(buffer, static_cast<size_t>(n));
    }
    // Progress lines come once the rows are being rendered, but only half a
    // second after the estimate's line: a quicker render shows none. A WAV
    // file of a quarter megabyte says as much (many rows are written).
    if (!run.sent && (run.err.find("Sekunden von") != std::string::npos || LargestWav(folder) >= (1 << 18))) {
      act(pid);
      run.sent = true;
    }
  };
  run.status = WaitForStatus(pid, std::chrono::seconds(120), pump);
  close(errPipe[0]);
  return run;
}

// The same, sending `signals`, `gap` apart.
inline SignalledRun RunWithSignals(const fs::path& folder, const std::vector<std::string>& args,
                                   const std::vector<int>& signals,
                                   std::chrono::microseconds gap = std::chrono::microseconds(0),
                                   const Environment& environment = {}) {
  return RunAndAct(
      folder, args,
      [&](pid_t pid) {
        for (const int s : signals) {
          kill(pid, s);
          std::this_thread::sleep_for(gap);
        }
      },
      environment);
}

// A render that finished before any progress line came (the rest of a
// resumed song can take less than the half second between two lines) hands
// back its own exit code 0; -3 is a run that ended otherwise unsignalled.
inline int RenderAndSignal(const fs::path& folder, const std::vector<std::string>& args, int signal, std::string& err) {
  const SignalledRun run = RunWithSignals(folder, args, {signal});
  err += run.err;
  const int code = run.status != -1 && WIFEXITED(run.status) ? WEXITSTATUS(run.status) : -1;
  return run.sent || code == 0 ? code : -3;
}

inline uint32_t U32At(const std::string& bytes, size_t at) {
  return static_cast<uint8_t>(bytes[at]) | (static_cast<uint8_t>(bytes[at + 1]) << 8) |
         (static_cast<uint8_t>(bytes[at + 2]) << 16) | (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24);
}

// A WAV file whose header describes exactly the samples behind it.
inline bool WavMatchesItsSize(const std::string& bytes) {
  return bytes.size() >= 44 && bytes.compare(0, 4, "RIFF") == 0 && bytes.compare(8, 4, "WAVE") == 0 &&
         U32At(bytes, 40) + 44 == bytes.size() && U32At(bytes, 4) == U32At(bytes, 40) + 36;
}

// "KMXD" at 0 and the record's tag where bytes 4 to 7 point.
inline bool LooksLikeStateFile(const std::string& bytes) {
  if (bytes.size() < 8 || bytes.compare(0, 4, "KMXD") != 0) return false;
  const uint32_t p = U32At(bytes, 4);
  return p >= 44 && p + 7 <= bytes.size() && bytes.compare(p, 7, "KMXDATA") == 0;
}

}  // namespace kmx2::e2e
