// Renders one generated module (bench_modules.h) through RunProgram on a
// host without screen, keys or bell, and prints how fast it went.
//
//   kmx2_bench SHAPE [THREADS] [KEEP.WAV]
//
// SHAPE is a track count from 1 to 32 for the steady notes (8 and 32 in
// bench/run) or "busy" for the 8 tracks full of effects; THREADS 0 follows
// the machine, 1 mixes on one core.
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "control/program.h"
#include "control/run.h"
#include "platform/dos_names.h"
#include "bench_modules.h"

namespace {

namespace fs = std::filesystem;

// The screen is off: nothing is presented, no key ever comes.
class QuietHost : public kmx2::Host {
 public:
  int ReadKeyCode() override { return 0; }
  bool WaitForKey(int) override { return false; }
  void ScreenChanged(const kmx2::ScreenMemory&, bool) override {}
  void Restore() override {}
  void Bell() override {}
  void TextLine(const std::string&) override {}
  void Message(const std::string& title, const std::string& text) override {
    std::fprintf(stderr, "%s %s\n", title.c_str(), text.c_str());
  }
  void ErrorLine(const std::string& line) override { std::fprintf(stderr, "%s\n", line.c_str()); }
  void Progress(const std::string&) override {}
  bool IsTerminal() const override { return false; }
  bool CanShowColour() const override { return false; }
  int64_t FreeSpace(int drive, const std::string& target) override { return kmx2::FreeSpaceOfDrive(drive, target); }
  double MonotonicSeconds() override {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }
  int PendingSignal() override { return 0; }
};

// FNV-1a of the file, to compare renders byte for byte; read in pieces so
// the benchmark's own memory stays that of the render.
uint64_t FileHash(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> piece(1 << 16);
  uint64_t h = 1469598103934665603ull;
  while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0) {
    for (std::streamsize i = 0; i < in.gcount(); ++i) h = (h ^ static_cast<uint8_t>(piece[i])) * 1099511628211ull;
  }
  return h;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: kmx2_bench TRACKS|busy [THREADS] [KEEP.WAV]\n");
    return 2;
  }
  const std::string shape = argv[1];
  const bool busy = shape == "busy";
  const int tracks = busy ? kmx2::bench::kBusyTracks : std::atoi(argv[1]);
  const int threads = argc > 2 ? std::atoi(argv[2]) : 0;
  if (tracks < 1 || tracks > 32 || threads < 0) {
    std::fprintf(stderr, "kmx2_bench: the shape is a track count 1..32 or busy, threads 0 or more\n");
    return 2;
  }

  char folderTemplate[] = "/tmp/kmx2_bench_XXXXXX";
  if (!mkdtemp(folderTemplate)) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path folder = folderTemplate;
  const fs::path keep = argc > 3 ? fs::absolute(argv[3]) : fs::path();
  (busy ? kmx2::bench::BusyModule() : kmx2::bench::SteadyModule(tracks)).Save(folder / "BENCH.DMF");
  const fs::path target = folder / "BENCH.WAV";
  // Names that begin with "/" are options to the program: work in the folder.
  const fs::path previous = fs::current_path();
  fs::current_path(folder);

  QuietHost host;
  auto run = std::make_unique<kmx2::Run>(host);
  run->mixThreads = threads;
  const auto start = std::chrono::steady_clock::now();
  const int code = kmx2::RunProgram(*run, {"/BATCH", "BENCH.DMF", "BENCH.WAV"});
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  int result = 0;
  if (code != 0) {
    std::fprintf(stderr, "kmx2_bench: the render ended with exit code %d\n", code);
    result = 1;
  } else {
    const double frames = static_cast<double>(fs::file_size(target) - 44) / 4.0;
    const double audioSeconds = frames / 44100.0;
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%s tracks %d  threads %d  audio %.1f s  wall %.3f s  %.1fx real time  %.1f M voice-frames/s  "
                "peak RSS %.1f MB  hash %016llx\n",
                busy ? "busy" : "steady", tracks, threads, audioSeconds, wall, audioSeconds / wall, frames * tracks / wall / 1e6,
                usage.ru_maxrss / 1024.0, static_cast<unsigned long long>(FileHash(target)));
    if (!keep.empty()) fs::copy_file(target, keep, fs::copy_options::overwrite_existing);
  }
  fs::current_path(previous);
  fs::remove_all(folder);
  return result;
}
