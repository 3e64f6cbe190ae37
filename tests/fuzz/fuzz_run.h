#pragma once
// What the render and resume fuzz targets share: a private folder that is the
// current directory while an input runs (every file the program makes lands
// there, under a plain name) and a whole program run on a fake host, whose
// keys end the render after a few rows.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/program_exit.h"
#include "control/program.h"
#include "control/run.h"
#include "platform/key_codes.h"
#include "resume/state_record.h"
#include "support/fake_host.h"
#include "support/temp_folder.h"

namespace kmx2::fuzz {

// Made once per process; emptied before each input. The current directory
// is the folder only while an input runs, so that libFuzzer's own paths
// (corpus, artifacts) keep their meaning.
class FuzzFolder {
 public:
  FuzzFolder() {
    if (!folder_.made()) std::abort();
  }

  void Enter() {
    previous_ = std::filesystem::current_path();
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path()))
      std::filesystem::remove_all(entry.path());
    std::filesystem::current_path(folder_.path());
  }
  void Leave() { std::filesystem::current_path(previous_); }

 private:
  testing::TempFolder folder_{testing::TempFolder::kStay};
  std::filesystem::path previous_;
};

inline void WriteFile(const std::string& name, const uint8_t* data, size_t size) {
  std::ofstream file(name, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

inline std::vector<uint8_t> ReadFile(const std::string& name) {
  std::ifstream file(name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// How a run is driven: Esc before row `rows` (counted from 0 over the whole
// run, the compensation pass's polls included) and then the menu choice;
// the blocks are mixed by `threads` threads (1: the calling thread alone).
struct Drive {
  bool interactive = false;
  int rows = 1;
  int choice = '2';
  int threads = 1;
};

// The mixing threads an input is run with, 1 to 4: the same blocks come out
// whatever the count, and every count gets its share of the inputs.
inline int ThreadsFor(unsigned value) { return 1 + static_cast<int>(value % 4); }

// The whole program on a fake host. The count of mixing threads is fixed per
// input, so that every run of an input takes the same path.
inline int RunKmx2(const std::vector<std::string>& args, const Drive& drive) {
  kmx2::testing::FakeHost host;
  host.terminal = drive.interactive;
  if (drive.interactive) host.AddKey(13);  // answers the first question with its preselection
  host.AddKeyAtPoll(drive.rows, kKeyEsc);
  host.AddKeyAtPoll(drive.rows, drive.choice);
  auto run = std::make_unique<kmx2::Run>(host);
  run->mixThreads = drive.threads;
  return kmx2::RunProgram(*run, args);
}

// A failure the harness itself finds: reported and ended like a sanitizer's.
[[noreturn]] inline void Fault(const std::string& what) {
  std::fprintf(stderr, "kmx2 fuzz fault: %s\n", what.c_str());
  std::abort();
}

// The run-time errors of the 6-byte arithmetic (division by zero, overflow,
// a value outside the 32-bit range): never the way a render may end.
inline bool IsArithmeticError(int code) { return code == 200 || code == 205 || code == 207; }

// Reads a state file's record as the resume does: the tag, the record's
// offset, the record. False when any of them is not sound.
inline bool ReadsAsStateFile(const std::vector<uint8_t>& file, kmx2::SavedState& saved) {
  if (file.size() < 8 || std::memcmp(file.data(), kmx2::kStateFileTag, 4) != 0) return false;
  const uint32_t offset = file[4] | (file[5] << 8) | (file[6] << 16) | (static_cast<uint32_t>(file[7]) << 24);
  if (offset >= file.size()) return false;
  try {
    const size_t length = std::min(file.size() - offset, kmx2::kMaxStateRecordBytes);
    return kmx2::DecodeStateRecord(file.data() + offset, length, saved) == kmx2::RecordVerdict::kSound;
  } catch (const kmx2::ProgramExit&) {
    return false;  // a record cut short
  }
}

// A finished WAV: "RIFF", and sizes in the header that match the file.
inline bool IsFinishedWav(const std::vector<uint8_t>& wav) {
  if (wav.size() < 44) return false;
  const auto le32 = [&wav](size_t at) {
    return static_cast<uint32_t>(wav[at] | (wav[at + 1] << 8) | (wav[at + 2] << 16) |
                                 (static_cast<uint32_t>(wav[at + 3]) << 24));
  };
  return std::string(wav.begin(), wav.begin() + 4) == "RIFF" && le32(40) + 44 == wav.size() &&
         le32(4) + 8 == wav.size();
}

}  // namespace kmx2::fuzz
