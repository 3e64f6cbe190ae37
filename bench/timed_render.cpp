// Times one whole render by another program and measures what it wrote.
//
//   kmx2_timed_render WAV COMMAND [ARGS...]
//
// Runs COMMAND (its standard output discarded, its errors shown), waits for
// it and prints
//
//   audio SECONDS  wall SECONDS  peak RSS KB
//
// where the audio length comes from the WAV file the command wrote (its
// format and data chunks, wherever they lie among other chunks), the wall
// time from a monotonic clock around the child's whole life, and the peak
// resident memory from the child's own resource usage. Exit code 1 when the
// command fails or the WAV file cannot be read.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

namespace {

uint32_t Little32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t Little16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Seconds of audio in a PCM WAV file, or nothing when it is not one.
std::optional<double> WavSeconds(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  const auto fileSize = static_cast<uint64_t>(in.tellg());
  in.seekg(0);
  unsigned char riff[12];
  if (!in.read(reinterpret_cast<char*>(riff), sizeof riff) || std::string(riff, riff + 4) != "RIFF" ||
      std::string(riff + 8, riff + 12) != "WAVE") {
    return std::nullopt;
  }
  uint32_t bytesPerSecond = 0;
  uint64_t at = 12;
  unsigned char header[8];
  while (at + 8 <= fileSize) {
    in.seekg(static_cast<std::streamoff>(at));
    if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return std::nullopt;
    const std::string tag(header, header + 4);
    const uint64_t size = Little32(header + 4);
    if (tag == "fmt ") {
      unsigned char fmt[16];
      if (size < sizeof fmt || !in.read(reinterpret_cast<char*>(fmt), sizeof fmt)) return std::nullopt;
      bytesPerSecond = Little32(fmt + 8);
      if (Little16(fmt + 12) == 0) return std::nullopt;  // no block alignment
    } else if (tag == "data") {
      if (bytesPerSecond == 0) return std::nullopt;
      // A writer that never came back to fill in the size leaves it too large.
      const uint64_t present = std::min<uint64_t>(size, fileSize - at - 8);
      return static_cast<double>(present) / bytesPerSecond;
    }
    at += 8 + size + (size & 1);  // chunks are padded to even sizes
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: kmx2_timed_render WAV COMMAND [ARGS...]\n");
    return 2;
  }
  const std::string wav = argv[1];
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) {
    std::perror("kmx2_timed_render: fork");
    return 1;
  }
  if (child == 0) {
    const int quiet = open("/dev/null", O_WRONLY);
    if (quiet >= 0) dup2(quiet, STDOUT_FILENO);
    execvp(argv[2], argv + 2);
    std::perror(argv[2]);
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  while (wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::perror("kmx2_timed_render: wait");
      return 1;
    }
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "kmx2_timed_render: %s ended with %s %d\n", argv[2],
                 WIFEXITED(status) ? "exit code" : "signal", WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
    return 1;
  }
  const std::optional<double> audio = WavSeconds(wav);
  if (!audio) {
    std::fprintf(stderr, "kmx2_timed_render: %s is not a readable WAV file\n", wav.c_str());
    return 1;
  }
  std::printf("audio %.3f  wall %.4f  peak RSS %ld KB\n", *audio, wall, usage.ru_maxrss);
  return 0;
}
